// One block's box in pattern space and the three nested lattice grids sized
// around it. Computed by the block loop, read by every construction stage.
#pragma once

#include <cstdint>

struct BlockGeometry {
  double bounds_min_x, bounds_min_y, bounds_max_x, bounds_max_y;
  int32_t i0, j0, ni, nj;
  int32_t lattice_i0, lattice_j0, lattice_columns, lattice_rows;
  int32_t site_i0, site_j0, site_columns, site_rows;
  int32_t cell_i0, cell_j0, cell_columns, cell_rows;
};
