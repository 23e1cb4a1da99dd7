// The only writer of the output buffer: turns one shade value into a pixel
// of the output's own depth.
#pragma once

#include <cstdint>

#include "effect/render/render_context.h"

// The pixel of a zero shade value, which no pattern feature covers: set
// once a frame into the context's base colour and alpha, after the
// settings, since most pixels of a frame take it.
void SetBaseColor(RenderContext* context);

// value is a line coverage ("Full Pattern", "Lines Only") or a height
// ("Height Map"). (x, y) must lie inside the output buffer.
void WriteOutputPixel(const RenderContext& context, int32_t x, int32_t y, double value);

// Writes the pixel of a zero shade value to every pixel of [x0, x1) x
// [y0, y1): the same bytes WriteOutputPixel stores for 0, computed once and
// copied.
void WriteZeroRect(const RenderContext& context, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
