// The block loop: walks the output in square blocks, builds each block's
// pattern over the host's worker threads and has it shaded tile by tile.
#pragma once

#include "platform/ae_effect.h"
#include "render/render_context.h"

// Returns 0 or the first non-zero code of an abort check, a pass fan-out or
// a shading batch.
PF_Err RunBlockLoop(PF_InData* in_data, RenderContext* context);
