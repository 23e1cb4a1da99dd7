// Colour and alpha of a shade value, then the store in 8, 16 or float bits.
// Everything after the conversion of the value is single precision, so the
// three depths agree with each other up to their own quantisation.
#include "effect/shade/pixel_writer.h"

#include <cstring>

namespace {

struct ColourAlpha {
  float alpha, red, green, blue;
};

ColourAlpha ShadeColour(const RenderContext& context, double value) {
  const RenderSettings& s = context.settings;
  // Zero is by far the most common value (cell interiors): the frame prepared
  // that pixel once. -0.0 compares equal; a NaN does not.
  if (value == 0.0)
    return {context.base_alpha, context.base_color[0], context.base_color[1],
            context.base_color[2]};
  const float e = static_cast<float>(value);
  if (s.output_mode == kOutputFullPattern) {
    if (e <= 0.0f) return {1.0f, s.cell_color[0], s.cell_color[1], s.cell_color[2]};
    const float t = 1.0f - e;
    // Above 1 the blend extrapolates past the line colour on purpose; the
    // integer stores clamp it, the float store keeps it.
    return {t + e, t * s.cell_color[0] + e * s.line_color[0],
            t * s.cell_color[1] + e * s.line_color[1], t * s.cell_color[2] + e * s.line_color[2]};
  }
  if (s.output_mode == kOutputHeightMap) return {1.0f, e, e, e};
  float alpha = 0.0f;
  if (!(e < 0.0f)) alpha = 1.0f < e ? 1.0f : e;  // NaN stays NaN
  return {alpha, s.line_color[0], s.line_color[1], s.line_color[2]};
}

// Clamp to [0, 1] and round to the format's full intensity; a NaN channel
// is stored as 0 (converting it to an integer would be undefined).
template <typename Channel>
Channel Quantise(float c, float full) {
  if (c != c) return 0;
  if (c < 0.0f) c = 0.0f;
  else if (1.0f < c) c = 1.0f;
  return static_cast<Channel>(c * full + 0.5f);
}

}  // namespace

void WriteOutputPixel(const RenderContext& context, int32_t x, int32_t y, double value) {
  const ColourAlpha p = ShadeColour(context, value);
  const PF_EffectWorld* world = context.output_world;
  char* row = static_cast<char*>(world->data) +
              static_cast<intptr_t>(y) * static_cast<intptr_t>(world->rowbytes);
  if (context.pixel_format == kPixelFormatFloat) {
    PF_PixelFloat* out = reinterpret_cast<PF_PixelFloat*>(row) + x;
    out->alpha = p.alpha;
    out->red = p.red;
    out->green = p.green;
    out->blue = p.blue;
  } else if (context.pixel_format == kPixelFormat16Bit) {
    PF_Pixel16* out = reinterpret_cast<PF_Pixel16*>(row) + x;
    // 16-bit full intensity is 32768, not 65535.
    out->alpha = Quantise<A_u_short>(p.alpha, 32768.0f);
    out->red = Quantise<A_u_short>(p.red, 32768.0f);
    out->green = Quantise<A_u_short>(p.green, 32768.0f);
    out->blue = Quantise<A_u_short>(p.blue, 32768.0f);
  } else {
    PF_Pixel8* out = reinterpret_cast<PF_Pixel8*>(row) + x;
    out->alpha = Quantise<A_u_char>(p.alpha, 255.0f);
    out->red = Quantise<A_u_char>(p.red, 255.0f);
    out->green = Quantise<A_u_char>(p.green, 255.0f);
    out->blue = Quantise<A_u_char>(p.blue, 255.0f);
  }
}

void WriteZeroRect(const RenderContext& context, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 <= x0 || y1 <= y0) return;
  WriteOutputPixel(context, x0, y0, 0.0);
  const PF_EffectWorld* world = context.output_world;
  const size_t bytes = context.pixel_format == kPixelFormatFloat   ? sizeof(PF_PixelFloat)
                       : context.pixel_format == kPixelFormat16Bit ? sizeof(PF_Pixel16)
                                                                   : sizeof(PF_Pixel8);
  char* const base = static_cast<char*>(world->data);
  const auto row_of = [&](int32_t y) {
    return base + static_cast<intptr_t>(y) * static_cast<intptr_t>(world->rowbytes) +
           static_cast<intptr_t>(x0) * static_cast<intptr_t>(bytes);
  };
  // The first row from its first pixel, then every other row from the first.
  char* const first = row_of(y0);
  const size_t row_bytes = static_cast<size_t>(x1 - x0) * bytes;
  for (size_t done = bytes; done < row_bytes;) {
    const size_t n = done < row_bytes - done ? done : row_bytes - done;
    std::memcpy(first + done, first, n);
    done += n;
  }
  for (int32_t y = y0 + 1; y < y1; ++y) std::memcpy(row_of(y), first, row_bytes);
}

void SetBaseColor(RenderContext* context) {
  const RenderSettings& s = context->settings;
  const float* rgb = s.cell_color;
  float alpha = 1.0f;
  if (s.output_mode == kOutputLinesOnly) {
    rgb = s.line_color;
    alpha = 0.0f;
  }
  if (s.output_mode == kOutputHeightMap) {
    static const float kBlack[3] = {0.0f, 0.0f, 0.0f};
    rgb = kBlack;
  }
  for (int c = 0; c < 3; ++c) context->base_color[c] = rgb[c];
  context->base_alpha = alpha;
}
