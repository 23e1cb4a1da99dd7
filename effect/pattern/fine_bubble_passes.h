// The three passes of the fine-bubble stage and their argument records. The
// stage driver (RunFineBubbleStage) builds the records on its stack; tests
// drive the passes directly.
#pragma once

#include <cstdint>

#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"

// Work item i: fine-grid row origin_j + i. Writes x, y, active of it, and
// its random draw into priority (step 6 of the stage turns it into the
// priority; rand is not kept).
struct FineSeedArgs {
  const RenderSettings* settings;
  BandWorkspace* workspace;
  FineGrid* fine;
  int32_t fine_seed;  // seed XOR 0xA200
  double spacing;
  double spacing_y;
};

// Work item i: fine-grid row i. Writes edge_distance, line_half_width and
// radius_limit of it.
struct FineLimitArgs {
  const RenderSettings* settings;
  BandWorkspace* workspace;
  FineGrid* fine;
  double bounds_min_x, bounds_max_x, bounds_min_y, bounds_max_y;
  int32_t cell_i0, cell_j0, cell_columns, cell_rows;
  double grown_max;  // largest grown_radius of the block's junction bubbles
};

// Work item i: fine-grid row i. Reads the input radii of neighbour rows and
// writes the output radii of its own row; the two arrays never coincide.
struct FineSmoothArgs {
  const RenderSettings* settings;
  BandWorkspace* workspace;
  const FineGrid* fine;
  double window_min_x, window_max_x, window_min_y, window_max_y;
  double smooth_margin;
  int32_t reach_cells;
  const double* input;
  double* output;
  double fine_radius_max;
};

void FineSeedPass(const FineSeedArgs* args, int32_t i);
void FineLimitPass(const FineLimitArgs* args, int32_t i);
void FineSmoothPass(const FineSmoothArgs* args, int32_t i);
