#include "effect/shade/neighbour_cells.h"

double WidenedRadius(const double* profile, int32_t j) {
  double m = profile[RingIndex(j - 3)];
  for (int32_t k = j - 2; k <= j + 3; ++k) {
    const double r = profile[RingIndex(k)];
    if (r > m) m = r;
  }
  return m;
}

NeighbourCells& NeighbourCellsOf(const BandWorkspace& source, const CellSite& w, NeighbourCells& cache) {
  // A list entry is a copy of the grid's cell at its (col, row), so the
  // lattice cell and the centre tell the cell (and its profile) apart.
  if (cache.valid && cache.source == &source && cache.col == w.col && cache.row == w.row &&
      cache.x == w.x && cache.y == w.y)
    return cache;
  int32_t count = 0;
  for (int32_t dr = -2; dr <= 2; ++dr) {
    for (int32_t dc = -2; dc <= 2; ++dc) {
      if (dr == 0 && dc == 0) continue;
      const int32_t i = w.col + dc - source.cell_i0, j = w.row + dr - source.cell_j0;
      if (i < 0 || i >= source.cell_columns || j < 0 || j >= source.cell_rows) continue;
      const uint64_t k = static_cast<uint64_t>(j) * static_cast<uint64_t>(source.cell_columns) +
                         static_cast<uint64_t>(i);
      if (k >= source.cells.size) continue;
      const CellSite& n = source.cells.data[k];
      if (!n.removed) cache.around[count++] = &n;
    }
  }
  cache.count = count;
  cache.widened_ready = 0;
  cache.source = &source;
  cache.col = w.col;
  cache.row = w.row;
  cache.x = w.x;
  cache.y = w.y;
  cache.valid = 1;
  return cache;
}

const double* WidenedOutline(const CellSite& w, NeighbourCells& cells) {
  if (!cells.widened_ready) {
    for (int32_t j = 0; j < kOutlineDirections; ++j) cells.widened[j] = WidenedRadius(w.profile, j);
    cells.widened_ready = 1;
  }
  return cells.widened;
}
