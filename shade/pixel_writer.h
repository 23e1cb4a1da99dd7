// The only writer of the output buffer: turns one shade value into a pixel
// of the output's own depth.
#pragma once

#include <cstdint>

#include "render/render_context.h"

// value is a line coverage ("Full Pattern", "Lines Only") or a height
// ("Height Map"). (x, y) must lie inside the output buffer.
void WriteOutputPixel(const RenderContext& context, int32_t x, int32_t y, double value);
