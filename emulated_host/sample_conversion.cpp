#include "emulated_host/sample_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace emulated_host {

namespace {

double LinearFromSrgbExact(double v) {
  const double a = std::fabs(v);
  const double linear = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
  return v < 0 ? -linear : linear;
}

// Tables for the integer depths, so a whole frame costs one look-up a value.
const float* LinearTable8() {
  static const std::vector<float> table = [] {
    std::vector<float> t(256);
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<float>(LinearFromSrgbExact(i / 255.0));
    return t;
  }();
  return table.data();
}

const float* LinearTable16() {
  static const std::vector<float> table = [] {
    std::vector<float> t(32769);
    for (int i = 0; i <= 32768; ++i)
      t[static_cast<size_t>(i)] = static_cast<float>(LinearFromSrgbExact(i / 32768.0));
    return t;
  }();
  return table.data();
}

// Float values in 0..1 through a fine table, interpolated: a power per
// value would cost a 1080p frame some 150 ms. With 65536 steps the
// interpolation stays within about two float steps of the curve.
constexpr int kFloatSteps = 65536;

const float* LinearTableFloat() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kFloatSteps + 1);
    for (int i = 0; i <= kFloatSteps; ++i)
      t[static_cast<size_t>(i)] = static_cast<float>(LinearFromSrgbExact(static_cast<double>(i) / kFloatSteps));
    return t;
  }();
  return table.data();
}

// A pixel's four channels as floats, red first, straight, in units of full
// intensity: the source of every float sample.
struct FloatPixel {
  float r, g, b, a;
};

FloatPixel AsFloat(const PF_Pixel8& p, bool decode) {
  if (decode) {
    const float* t = LinearTable8();
    return {t[p.red], t[p.green], t[p.blue], p.alpha / 255.0f};
  }
  return {p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f, p.alpha / 255.0f};
}

FloatPixel AsFloat(const PF_Pixel16& p, bool decode) {
  if (decode) {
    const float* t = LinearTable16();
    return {t[std::min<uint16_t>(p.red, 32768)], t[std::min<uint16_t>(p.green, 32768)],
            t[std::min<uint16_t>(p.blue, 32768)], p.alpha / 32768.0f};
  }
  return {p.red / 32768.0f, p.green / 32768.0f, p.blue / 32768.0f, p.alpha / 32768.0f};
}

FloatPixel AsFloat(const PF_PixelFloat& p, bool decode) {
  if (decode) return {LinearFromSrgb(p.red), LinearFromSrgb(p.green), LinearFromSrgb(p.blue), p.alpha};
  return {p.red, p.green, p.blue, p.alpha};
}

// Integer samples straight from the stored channels, without going through
// float, so 8-bit files hold exactly the effect's bytes.
void ToSample(A_u_char v, uint8_t* out) { *out = v; }
void ToSample(A_u_short v, uint8_t* out) { *out = Byte8FromHost16(v); }
void ToSample(PF_FpShort v, uint8_t* out) { *out = Byte8FromFloat(v); }
void ToSample(A_u_char v, uint16_t* out) { *out = static_cast<uint16_t>(v * 257); }
void ToSample(A_u_short v, uint16_t* out) { *out = Png16FromHost16(v); }
void ToSample(PF_FpShort v, uint16_t* out) { *out = Png16FromFloat(v); }

template <typename Pixel, typename Sample>
void Store(const Pixel& p, Sample* out, int channels) {
  ToSample(p.red, &out[0]);
  ToSample(p.green, &out[1]);
  ToSample(p.blue, &out[2]);
  if (channels == 4) ToSample(p.alpha, &out[3]);
}

template <typename Pixel>
void StoreFloat(const Pixel& p, float* out, const StripFormat& format) {
  const FloatPixel f = AsFloat(p, format.decode_srgb);
  const float k = format.premultiply ? f.a : 1.0f;
  out[0] = format.premultiply ? f.r * k : f.r;
  out[1] = format.premultiply ? f.g * k : f.g;
  out[2] = format.premultiply ? f.b * k : f.b;
  if (format.channels == 4) out[3] = f.a;
}

// A pixel laid over an opaque background: straight colour c over b is
// c * a + b * (1 - a), in each depth's own units (rounded to the nearest
// step for the integer depths, so that an opaque pixel keeps its value and
// a transparent one takes the background's exactly).
PF_Pixel8 Over(const PF_Pixel8& p, const PF_Pixel8& b) {
  const auto mix = [a = uint32_t{p.alpha}](uint32_t c, uint32_t under) {
    return static_cast<A_u_char>((c * a + under * (255u - a) + 127u) / 255u);
  };
  return PF_Pixel8{255, mix(p.red, b.red), mix(p.green, b.green), mix(p.blue, b.blue)};
}

PF_Pixel16 Over(const PF_Pixel16& p, const PF_Pixel8& b) {
  const uint32_t a = std::min<uint32_t>(p.alpha, 32768);
  const auto mix = [a](uint32_t c, uint32_t under8) {
    const uint32_t under = (under8 * 32768u + 127u) / 255u;
    return static_cast<A_u_short>((std::min<uint32_t>(c, 32768) * a + under * (32768u - a) + 16384u) / 32768u);
  };
  return PF_Pixel16{32768, mix(p.red, b.red), mix(p.green, b.green), mix(p.blue, b.blue)};
}

PF_PixelFloat Over(const PF_PixelFloat& p, const PF_Pixel8& b) {
  const float a = p.alpha > 0.0f ? (p.alpha < 1.0f ? p.alpha : 1.0f) : 0.0f;
  const auto mix = [a](float c, A_u_char under) { return c * a + (under / 255.0f) * (1.0f - a); };
  return PF_PixelFloat{1.0f, mix(p.red, b.red), mix(p.green, b.green), mix(p.blue, b.blue)};
}

// One row's covered run: n source pixels into samples of type Sample.
template <typename Pixel, typename Sample>
void ConvertRun(const Pixel* in, A_long n, Sample* out, const StripFormat& format) {
  const int c = format.channels;
  for (A_long x = 0; x < n; ++x) {
    const Pixel p = format.flatten ? Over(in[x], format.background) : in[x];
    if constexpr (std::is_same_v<Sample, float>) {
      StoreFloat(p, out + static_cast<size_t>(x) * c, format);
    } else {
      Store(p, out + static_cast<size_t>(x) * c, c);
    }
  }
}

template <typename Pixel>
void ConvertRunTo(const Pixel* in, A_long n, void* out, const StripFormat& format) {
  switch (format.type) {
    case SampleType::kUint8: ConvertRun(in, n, static_cast<uint8_t*>(out), format); break;
    case SampleType::kUint16: ConvertRun(in, n, static_cast<uint16_t*>(out), format); break;
    case SampleType::kHalf:
    case SampleType::kFloat: ConvertRun(in, n, static_cast<float*>(out), format); break;
  }
}

}  // namespace

int SampleBytes(SampleType type) {
  switch (type) {
    case SampleType::kUint8: return 1;
    case SampleType::kUint16: return 2;
    case SampleType::kHalf:
    case SampleType::kFloat: return 4;  // produced as float
  }
  return 1;
}

uint8_t Byte8FromHost16(uint16_t value) {
  const uint32_t v = std::min<uint32_t>(value, 32768);
  return static_cast<uint8_t>((v * 255u + 16384u) / 32768u);
}

uint8_t Byte8FromFloat(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

uint16_t Png16FromHost16(uint16_t value) {
  const uint32_t v = std::min<uint32_t>(value, 32768);
  return static_cast<uint16_t>((v * 65535u + 16384u) / 32768u);
}

uint16_t Png16FromFloat(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 65535;
  return static_cast<uint16_t>(value * 65535.0f + 0.5f);
}

float LinearFromSrgb(float encoded) {
  if (!(encoded >= 0.0f && encoded <= 1.0f)) return static_cast<float>(LinearFromSrgbExact(encoded));
  // The straight segment at the foot as it is: interpolating across its
  // joint with the power curve would bend it.
  if (encoded <= 0.04045f) return static_cast<float>(encoded / 12.92);
  const float* t = LinearTableFloat();
  const float x = encoded * kFloatSteps;
  const int i = std::min(static_cast<int>(x), kFloatSteps - 1);
  const float f = x - static_cast<float>(i);
  return t[i] + (t[i + 1] - t[i]) * f;
}

void ConvertRows(const OutputWorld& world, const PF_LRect& rect, A_long top, A_long rows, const StripFormat& format,
                 void* out) {
  const A_long width = rect.right - rect.left;
  const size_t pixel_bytes = static_cast<size_t>(SampleBytes(format.type)) * static_cast<size_t>(format.channels);
  const size_t row_bytes = pixel_bytes * static_cast<size_t>(width);
  const PF_EffectWorld& w = *world.world();
  // The columns the world covers, in layer pixels.
  const A_long x0 = std::max(rect.left, w.origin_x), x1 = std::min(rect.right, w.origin_x + w.width);
  for (A_long r = 0; r < rows; ++r) {
    uint8_t* dst = static_cast<uint8_t*>(out) + row_bytes * static_cast<size_t>(r);
    const A_long y = top + r - w.origin_y;  // the world's row
    if (!w.data || y < 0 || y >= w.height || x0 >= x1) {
      std::memset(dst, 0, row_bytes);
      continue;
    }
    std::memset(dst, 0, pixel_bytes * static_cast<size_t>(x0 - rect.left));
    std::memset(dst + pixel_bytes * static_cast<size_t>(x1 - rect.left), 0,
                pixel_bytes * static_cast<size_t>(rect.right - x1));
    void* run = dst + pixel_bytes * static_cast<size_t>(x0 - rect.left);
    const uint8_t* src = world.Row(y) + static_cast<size_t>(x0 - w.origin_x) * OutputWorld::BytesPerPixel(world.depth());
    switch (world.depth()) {
      case 8: ConvertRunTo(reinterpret_cast<const PF_Pixel8*>(src), x1 - x0, run, format); break;
      case 16: ConvertRunTo(reinterpret_cast<const PF_Pixel16*>(src), x1 - x0, run, format); break;
      default: ConvertRunTo(reinterpret_cast<const PF_PixelFloat*>(src), x1 - x0, run, format); break;
    }
  }
}

}  // namespace emulated_host
