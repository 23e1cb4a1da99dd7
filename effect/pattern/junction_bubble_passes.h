// The two passes of the junction-bubble stage and their argument records.
// The stage driver (RunJunctionBubbleStage) builds the records on its stack;
// tests drive the passes directly.
#pragma once

#include <cstdint>

#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"

// The centre of the junction and two rings of 6 and 12 points around it,
// 0.06 and 0.12 cell widths out, where the open gap is sampled.
constexpr int32_t kRingCount = 19;

// Offsets (x, y) in pattern units.
void BuildRingOffsets(const RenderSettings& settings, double offsets[kRingCount][2]);

// Work item i: interior cell i of the cell grid (two cells in from every
// edge). Writes the candidate slots scan_index[i] .. + link_count - 1 of
// bubble_candidates and bubble_keep.
struct BubbleScanArgs {
  const RenderSettings* settings;
  BandWorkspace* workspace;
  int32_t interior_columns;
  int32_t cell_columns;
  int32_t cell_i0, cell_j0, cell_rows;
  int32_t seed;
  int32_t site_i0, site_j0, site_columns;
  double bounds_min_x, bounds_max_x, bounds_min_y, bounds_max_y;
  int32_t ring_count;
  const double (*ring_offsets)[2];
};

// Work item i: bubble i. Writes only bubbles[i].grown_radius.
struct BubbleGrowArgs {
  const RenderSettings* settings;
  BandWorkspace* workspace;
  int32_t cell_i0, cell_j0, cell_columns, cell_rows;
  double radius_max;  // largest radius of the block's bubbles
};

void BubbleScanPass(const BubbleScanArgs* args, int32_t i);
void BubbleGrowPass(const BubbleGrowArgs* args, int32_t i);

// Bubble b as a round site of radius r, as the cell field sees it.
CellSite BubbleSite(const RenderSettings& settings, const BubbleRecord& bubble, double r);

// Size `sites` to the block's bubbles and make entry k bubble k as a round
// site, of its radius or, with `grown`, of its grown radius. Only the fields
// the cell field reads of a round site are written; the rest keep what they
// held.
void FillBubbleSites(const RenderSettings& settings, BandWorkspace* workspace,
                     GrowArray<CellSite>& sites, bool grown);
