// Cell outlines: each site of the cell grid becomes a CellSite with 48
// boundary radii, and the junctions around it become CellLink entries.
#pragma once

#include <cstdint>

#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"

struct CellBuildArgs {
  const RenderSettings* settings;
  BandWorkspace* workspace;
  int32_t cell_columns, cell_i0, cell_j0;
  int32_t site_j0, site_columns, site_i0;
  int32_t seed;
};

// Work item i: the cell (cell_i0 + i mod cell_columns, cell_j0 + i div cell_columns).
void CellBuildPass(const CellBuildArgs* args, int32_t i);
