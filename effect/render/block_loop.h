// The block loop: walks the output in square blocks, builds each block's
// pattern over the host's worker threads and has it shaded tile by tile.
#pragma once

#include "effect/pattern/block_geometry.h"
#include "effect/pattern/pass_runner.h"
#include "interfaces/after_effects/ae_effect.h"
#include "effect/render/render_context.h"

// Returns 0 or the first non-zero code of an abort check, a pass fan-out or
// a shading batch.
PF_Err RunBlockLoop(PF_InData* in_data, RenderContext* context);

// Observation points for tests and benchmarks; the effect never sets them.
struct BlockLoopHooks {
  // Called after each block's construction, before its shading, with the
  // block fields of the context already set.
  void (*block_built)(void* user, const RenderContext& context, const BlockGeometry& block);
  void* user;
};
PF_Err RunBlockLoop(PF_InData* in_data, RenderContext* context, const BlockLoopHooks* hooks);

// The fan-out the construction passes run through: nothing for n < 1, the
// pass itself on the calling thread for n = 1, the host's iterate_generic
// otherwise.
PassRunner MakeHostPassRunner(PF_InData* in_data);

// Edge of a block in output pixels: whole tiles, about 48 lattice columns.
int32_t BlockSizeFor(const RenderSettings& settings, int32_t tile_size);
// Tiles per shading batch: 8 per processor, between 64 and 512.
int32_t TilesPerBatch();
