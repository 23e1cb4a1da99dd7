// Line coverage of "Full Pattern" and "Lines Only", pixel by pixel: 0 deep
// inside a cell, 1 on a line, and between them a smooth step of the cell
// field one antialiasing width wide (wider where the field changes
// quickly). This is the whole rule; the line shading (line_shading.h) only
// leaves out pixels it can prove come out 0, and sites that cannot change
// the field.
#pragma once

#include <cstdint>

#include "effect/pattern/hash_noise.h"
#include "effect/pattern/records.h"
#include "effect/render/render_context.h"
#include "effect/render/work_buffers.h"
#include "effect/shade/wave.h"

// What one tile's pixels carry from one to the next. The noise lattice
// corners of the last samples: its pixels lie in few lattice squares, so
// most samples skip the hashing (same values). The count of evaluated
// pixels, added to the frame's counter once per tile: threads adding to one
// shared counter for every small rectangle would fight over its cache line.
struct CoverageWork {
  WaveNoiseCache wave;
  ValueNoiseCache line[3];
  uint64_t evaluated;
};

// Evaluates and writes every pixel of [x0, x1) x [y0, y1) with the given
// sites, which must give the tile's own field at each of them (the tile's
// list, or one shortened for the rectangle). Without a line, or without a
// site, every pixel is 0.
void CoverPixels(const RenderContext& context, TileScratch& tile, CellSite* const* sites,
                 int32_t count, CoverageWork& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
