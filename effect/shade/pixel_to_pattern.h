// From output-buffer positions to pattern space: output pixels to
// full-resolution layer pixels (origin and downsampling), around "Position",
// stretched by the pixel aspect, turned by "Rotation" and scaled to pattern
// units. The block loop's block box uses the same mapping.
#pragma once

#include <cstdint>

#include "effect/render/render_context.h"
#include "effect/shade/pattern_box.h"

// Shared tail of both forms, from a full-resolution layer position.
inline PatternPoint LayerToPattern(const RenderSettings& s, double X, double Y) {
  const double dx = (X - s.position_x) * s.pixel_aspect;
  const double dy = Y - s.position_y;
  return {(dx * s.rotation_cos + dy * s.rotation_sin) * s.pattern_per_pixel,
          (dy * s.rotation_cos - dx * s.rotation_sin) * s.pattern_per_pixel};
}

// (px, py): an output-buffer position, pixel edges being whole numbers.
inline PatternPoint PixelToPattern(const RenderContext& c, double px, double py) {
  return LayerToPattern(c.settings, (px + c.world_origin_x) * c.scale_x,
                        (py + c.world_origin_y) * c.scale_y);
}

// The centre of pixel (x, y): the half pixel is added after the origin.
inline PatternPoint PixelCentreToPattern(const RenderContext& c, int32_t x, int32_t y) {
  return LayerToPattern(c.settings, ((static_cast<double>(x) + c.world_origin_x) + 0.5) * c.scale_x,
                        ((static_cast<double>(y) + c.world_origin_y) + 0.5) * c.scale_y);
}
