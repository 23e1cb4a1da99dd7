// Placeholder until the block loop lands: a frame with no blocks.
#include "render/block_loop.h"

PF_Err RunBlockLoop(PF_InData*, RenderContext*) { return PF_Err_NONE; }
