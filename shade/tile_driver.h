// Per-tile shading: the callback the host's worker threads run once per
// tile of the current block.
#pragma once

#include "platform/ae_effect.h"

// refcon is the frame's RenderContext; shades tile tile_base + i. Always 0.
PF_Err ShadeTileCallback(void* refcon, A_long thread_index, A_long i, A_long iterations);
