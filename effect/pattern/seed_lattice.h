// Seeds of the cells: one jittered (and optionally warped) seed per cell of a
// hexagonal lattice, two relaxation steps that push crowding seeds apart, and
// the copy of the relaxed seeds into the site arrays with each site's key,
// size and additive weight. Every pass works on one grid row per work item
// and writes only that row, so any number of threads gives the same arrays.
#pragma once

#include <cstdint>

#include "effect/pattern/lattice_spacing.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"

// Work item i: lattice row lattice_j0 + i. Writes seed_x, seed_y and
// seed_dropped of that row.
struct SeedLatticeArgs {
  const RenderSettings* settings;
  BandWorkspace* workspace;
  int32_t lattice_columns, lattice_i0, lattice_j0;
  int32_t seed;
};

// Work item i: array row step + i, columns step .. lattice_columns - step - 1.
// Reads only the copies (and the drop marks), writes seed_x, seed_y.
struct RelaxArgs {
  const RenderSettings* settings;
  BandWorkspace* workspace;
  int32_t step;
  int32_t lattice_columns;
  const GrowArray<uint8_t>* seed_dropped;
  const GrowArray<double>* seed_prev_x;
  const GrowArray<double>* seed_prev_y;
};

// Work item i: site row site_j0 + i. Reads seed_x, seed_y, writes the seven
// site arrays of that row.
struct SiteGridArgs {
  const RenderSettings* settings;
  BandWorkspace* workspace;
  int32_t site_columns, site_i0, site_j0;
  int32_t lattice_j0, lattice_columns, lattice_i0;
  int32_t seed;
};

void SeedLatticePass(const SeedLatticeArgs* args, int32_t i);
void RelaxPass(const RelaxArgs* args, int32_t i);
void SiteGridPass(const SiteGridArgs* args, int32_t i);
