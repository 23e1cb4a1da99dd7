// The effect's pixels (alpha first, 8-bit, 16-bit with full intensity 32768,
// or float, straight alpha) as a file's samples (red first, a few rows at a
// time): the writer converts a frame strip by strip, so writing never needs
// a second copy of the whole frame.
#pragma once

#include <cstdint>

#include "command/output/image_format.h"
#include "emulated_host/output_world.h"

namespace emulated_host {

// The sample types are those of the command's file formats, whose writers
// the conversion serves.
using nerilune_command::SampleType;

struct StripFormat {
  SampleType type = SampleType::kUint8;  // kHalf is produced as float; the library narrows it
  int channels = 4;                      // 4: RGBA; 3: RGB (alpha dropped)
  bool decode_srgb = false;              // colour to linear light (alpha untouched)
  bool premultiply = false;              // colour times alpha, as OpenEXR files hold it
  // Straight colour composited over this opaque colour (the effect's
  // values, before any decoding), alpha then full: for pictures without alpha.
  bool flatten = false;
  PF_Pixel8 background{255, 0, 0, 0};
};

// The size of one converted sample.
int SampleBytes(SampleType type);

// Rows top .. top + rows - 1 of the picture rect (layer pixels at the render
// scale) into out, packed: rect width x channels samples a row. What the
// world does not cover (the effect may render less than asked) is zero.
void ConvertRows(const OutputWorld& world, const PF_LRect& rect, A_long top, A_long rows, const StripFormat& format,
                 void* out);

// One channel's conversions (values beyond full intensity clamp; NaN gives 0).
uint8_t Byte8FromHost16(uint16_t value);
uint8_t Byte8FromFloat(float value);
uint16_t Png16FromHost16(uint16_t value);
uint16_t Png16FromFloat(float value);
// The sRGB transfer undone: an sRGB-encoded value to linear light, mirrored
// for negative values; float values above 1 continue the curve.
float LinearFromSrgb(float encoded);

}  // namespace emulated_host
