// An output buffer the host owns: a PF_EffectWorld over pixels held here, in
// 8-bit (PF_Pixel8), 16-bit (PF_Pixel16, full intensity 32768) or 32-bit
// float (PF_PixelFloat) channels, alpha first.
#pragma once

#include <cstdint>
#include <memory>

#include "emulated_host/pixel_memory.h"
#include "interfaces/after_effects/ae_effect.h"

namespace emulated_host {

struct WorldLayout {
  A_long width = 0;
  A_long height = 0;
  int depth = 8;                // bits per channel: 8, 16 or 32 (float)
  A_long row_padding_bytes = 0;  // extra bytes after each row, rounded up to a whole channel
  A_long origin_x = 0;          // where the world's top-left pixel lies in the layer
  A_long origin_y = 0;
  uint8_t fill_byte = 0;        // every byte starts as this, padding included
};

class OutputWorld {
 public:
  OutputWorld() = default;
  OutputWorld(const OutputWorld&) = delete;
  OutputWorld& operator=(const OutputWorld&) = delete;
  OutputWorld(OutputWorld&&) = default;  // the pixels move with their owner
  OutputWorld& operator=(OutputWorld&&) = default;

  // False for a depth other than 8, 16, 32, a negative size or a buffer
  // larger than memory allows; the world is then empty (data null). A
  // buffer of the same size is reused (a sequence renders into the same
  // worlds frame after frame).
  bool Allocate(const WorldLayout& layout);
  // The bytes a layout's pixels take (rows padded); -1 for an invalid one.
  static int64_t ByteSize(const WorldLayout& layout);

  PF_EffectWorld* world() { return &world_; }
  const PF_EffectWorld* world() const { return &world_; }
  int depth() const { return depth_; }
  A_long width() const { return world_.width; }
  A_long height() const { return world_.height; }
  // The world's format word as the World suite names it.
  PF_PixelFormat pixel_format() const;
  static int BytesPerPixel(int depth);

  const uint8_t* Row(A_long y) const { return bytes_.get() + static_cast<size_t>(y) * world_.rowbytes; }
  const PF_Pixel8& Pixel8(A_long x, A_long y) const {
    return reinterpret_cast<const PF_Pixel8*>(Row(y))[x];
  }
  const PF_Pixel16& Pixel16(A_long x, A_long y) const {
    return reinterpret_cast<const PF_Pixel16*>(Row(y))[x];
  }
  const PF_PixelFloat& PixelFloat(A_long x, A_long y) const {
    return reinterpret_cast<const PF_PixelFloat*>(Row(y))[x];
  }
  // Pixel (x, y) as four floats alpha, red, green, blue in 0..1 units of the
  // depth's full intensity (floats as stored).
  void PixelAsFloat(A_long x, A_long y, float argb[4]) const;

 private:
  PixelMemory bytes_;
  int64_t capacity_ = 0;
  PF_EffectWorld world_{};
  int depth_ = 8;
};

}  // namespace emulated_host
