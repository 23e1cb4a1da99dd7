// What the neighbour distance of a point inside cell w needs of w and of
// the grid around it, apart from the point: the cells around w in scan
// order and w's widened outline. The exact samples of a sub-cell mostly lie
// in one cell, so the last cell's are kept and reused.
#pragma once

#include <cstdint>

#include "effect/pattern/outline_directions.h"
#include "effect/pattern/records.h"
#include "effect/render/work_buffers.h"
#include "effect/shade/neighbour_terms.h"

struct NeighbourCells {
  // The cell they were made for: the grid, its lattice cell and centre.
  uint8_t valid;
  const BandWorkspace* source;
  int32_t col, row;
  double x, y;
  // The cells around it that exist (not removed), rows -2 .. 2 outer,
  // columns -2 .. 2 inner, itself left out.
  int32_t count;
  const CellSite* around[kMaxNeighbourTerms];
  // WidenedRadius in every direction, once asked for (widened_ready).
  uint8_t widened_ready;
  double widened[kOutlineDirections];
};

// The largest of the seven profile radii around direction j: the widened
// outline the own term uses, so a sharp dent does not pinch the dome.
double WidenedRadius(const double* profile, int32_t j);

// cache made for w of source's grid, unless it already is (w being a cell
// of that grid or a copy of one).
NeighbourCells& NeighbourCellsOf(const BandWorkspace& source, const CellSite& w, NeighbourCells& cache);

// The widened outline of the cell cells were made for (w), worked out on
// first use.
const double* WidenedOutline(const CellSite& w, NeighbourCells& cells);
