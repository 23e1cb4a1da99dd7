// Per-tile shading: the callback the host's worker threads run once per
// tile of the current block, and the steps of one tile.
#pragma once

#include <cstdint>

#include "interfaces/after_effects/ae_effect.h"
#include "effect/render/render_context.h"
#include "effect/render/work_buffers.h"

// refcon is the frame's RenderContext; shades tile tile_base + i. Always 0.
PF_Err ShadeTileCallback(void* refcon, A_long thread_index, A_long i, A_long iterations);

// Shades tile n of the current block (row-major over tiles_across) with the
// worker's half: gathers its site list, then shades its rectangle.
void ShadeTile(const RenderContext& context, int32_t n, TileScratch& tile_items);

// Line coverage or height map for [x0, x1) x [y0, y1), by output mode.
void ShadeRect(const RenderContext& context, TileScratch& tile_items, int32_t x0, int32_t y0,
               int32_t x1, int32_t y1);
