// Line coverage of "Full Pattern" and "Lines Only": 0 inside a cell, 1 on a
// line. Whole rectangles that lie provably inside one cell are settled by a
// bound test without evaluating the field; the rest is quartered down to
// 4 x 4 pixels (2 x 2 where a line only passes near) and evaluated pixel by
// pixel.
#pragma once

#include <cstdint>

#include "effect/render/render_context.h"
#include "effect/render/work_buffers.h"

// Writes every pixel of [x0, x1) x [y0, y1) once through WriteOutputPixel.
void ShadeLineRect(const RenderContext& context, TileScratch& tile, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1);
