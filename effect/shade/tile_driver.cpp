// The tile driver: slot claim, tile rectangle, gather box and dispatch.
#include "effect/shade/tile_driver.h"

#include "effect/render/slot_claim.h"
#include "effect/shade/gather_sites.h"
#include "effect/shade/height_map.h"
#include "effect/shade/line_shading.h"
#include "effect/shade/pixel_to_pattern.h"

void ShadeRect(const RenderContext& context, TileScratch& tile_items, int32_t x0, int32_t y0,
               int32_t x1, int32_t y1) {
  if (context.settings.output_mode == kOutputHeightMap)
    ShadeHeightRect(context, tile_items, x0, y0, x1, y1);
  else
    ShadeLineRect(context, tile_items, x0, y0, x1, y1);
}

void ShadeTile(const RenderContext& context, int32_t n, TileScratch& tile_items) {
  const int32_t T = context.tile_size;
  const int32_t row = n / context.tiles_across, col = n % context.tiles_across;
  const int32_t x0 = context.block_x0 + col * T, y0 = context.block_y0 + row * T;
  const int32_t x1 = x0 + T < context.block_x1 ? x0 + T : context.block_x1;
  const int32_t y1 = y0 + T < context.block_y1 ? y0 + T : context.block_y1;

  // Everything that can reach the tile: its pixel-edge box in pattern space,
  // grown by the farthest the wave moves a sample.
  const PatternPoint corners[4] = {PixelToPattern(context, x0, y0), PixelToPattern(context, x1, y0),
                                   PixelToPattern(context, x0, y1), PixelToPattern(context, x1, y1)};
  const double m = context.settings.wave_displacement * context.settings.inv_cell_scale;
  const PatternBox box = GrownBy(BoxAround(corners), m);
  GatherSites(context.settings, box, context.workspace, tile_items);
  ShadeRect(context, tile_items, x0, y0, x1, y1);
}

PF_Err ShadeTileCallback(void* refcon, A_long /*thread_index*/, A_long i, A_long /*iterations*/) {
  const RenderContext& context = *static_cast<const RenderContext*>(refcon);
  const int64_t n = static_cast<int64_t>(i) + context.tile_base;
  const int64_t total = static_cast<int64_t>(context.tiles_across) * context.tiles_down;
  if (n < 0 || n >= total) return PF_Err_NONE;
  // This worker's growths count against this render (work_buffers.h).
  const AllocationRecordScope scope(&context.workspace->allocation_failed);

  // One scan over the 64 slots; a slot is this thread's from the acquiring
  // exchange to the releasing store.
  ThreadScratch* scratch = context.scratch;
  for (int k = 0; k < kScratchSlots; ++k) {
    ThreadScratchSlot& slot = scratch->slots[k];
    if (ClaimSlot(&slot.busy)) {
      ShadeTile(context, static_cast<int32_t>(n), slot.tile_items);
      FreeSlot(&slot.busy);
      return PF_Err_NONE;
    }
  }
  // More than 64 workers at once: this one shades with a private slot on its
  // own stack and frees what it grew.
  ThreadScratchSlot own;
  PrepareScratchSlot(&own);
  ShadeTile(context, static_cast<int32_t>(n), own.tile_items);
  ReleaseStackSlot(&own);
  return PF_Err_NONE;
}
