// "Height Map": grey domes, 0 on the lines and between cells, rising toward
// each cell's inside up to a ceiling that grows with the cell's size. Every
// pixel is evaluated, through a per-thread cache of 0.25 x 0.25 pattern
// blocks with a 17 x 17 corner grid for interpolating deep inside cells.
#pragma once

#include <cstdint>

#include "effect/pattern/records.h"
#include "effect/render/render_context.h"
#include "effect/render/work_buffers.h"
#include "effect/shade/neighbour_cells.h"
#include "effect/shade/wave.h"

// Writes every pixel of [x0, x1) x [y0, y1) once, visiting the pixels block
// by block when that is cheap to arrange; under the context's every-pixel
// switch row by row, without the shortcuts that change no result.
void ShadeHeightRect(const RenderContext& context, TileScratch& tile, int32_t x0, int32_t y0,
                     int32_t x1, int32_t y1);

// When cheap to arrange, the order in which to visit the n = w x h pixels of a
// rectangle so that pixels of one cache block come together (left in
// tile.pixel_order); false when they are to be visited row by row.
bool SortPixelsByBlock(const RenderContext& context, TileScratch& tile, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1);

// Height of the centre of pixel (x, y) through the tile's block cache.
double CachedHeight(const RenderContext& context, TileScratch& tile, int32_t x, int32_t y);

// What HeightAt used, for the corner grid: the winning site's index (-1 if
// none), the neighbour distance c, the field value b and the distance d to
// the site's centre.
struct HeightSample {
  int32_t site;
  double neighbour;
  double field;
  double distance;
};

// What a height sample may use to go faster without changing its result:
// a list shortened to the sites that can matter at the point (null: the
// half's whole list) and the noise caches of nearby samples (null: none).
struct HeightShortcuts {
  CellSite* const* sites = nullptr;
  int32_t count = 0;
  WaveNoiseCache* wave = nullptr;
  ValueNoiseCache* line = nullptr;  // one per octave of the line width
  NeighbourCells* cells = nullptr;  // the neighbour distance's last cell
};

// Height at pattern point (u, v), displaced by the wave, against the list
// of half: the dome of the cell the point lies in. sample (optional)
// receives what was used.
double HeightAt(const RenderSettings& settings, TileScratch& half, double u, double v,
                HeightSample* sample, const HeightShortcuts& shortcuts = {});

// The dome: a smooth minimum e of |b| and c against the distance d to the
// centre, scaled by the cell's size.
double DomeHeight(const RenderSettings& settings, double b, double c, double d, const CellSite& w);

// The distance term c of a point (u, v) (already displaced) inside the
// shaped cell w, from the 24 cells around it in the workspace's cell grid.
// d is the point's distance to w's centre, off the local half line width;
// cells (null: none) keeps what the last cell's distances needed.
double NeighbourDistance(const BandWorkspace& source, const CellSite& w, double u, double v,
                         double d, double off, NeighbourCells* cells = nullptr);
