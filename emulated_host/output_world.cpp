/*
 * Lays out, allocates and reads the pixel buffer behind a PF_EffectWorld. Allocate works out the
 * row size, gets or reuses the buffer, fills it and only then publishes address, size and origin,
 * so a failed call leaves the world record zeroed. The pixel readers rely on that record and check
 * no bounds: they need a successful Allocate and coordinates inside the world.
 */
#include "emulated_host/output_world.h"

#include <cstring>
#include <limits>

namespace emulated_host {

// Four channels of depth / 8 bytes each; 0 marks an unsupported depth, which RowBytes turns into
// -1.
int OutputWorld::BytesPerPixel(int depth) {
  switch (depth) {
    case 8: return 4;
    case 16: return 8;
    case 32: return 16;
    default: return 0;
  }
}

namespace {

// Rows stay aligned to whole channels so every pixel can be read in place.
int64_t RowBytes(const WorldLayout& layout) {
  const int pixel_bytes = OutputWorld::BytesPerPixel(layout.depth);
  if (pixel_bytes == 0 || layout.width < 0 || layout.height < 0 || layout.row_padding_bytes < 0) return -1;
  const int64_t channel = pixel_bytes / 4;
  // Example: at depth 16 a channel is 2 bytes, so 5 bytes of padding become 6, and a row of 10
  // pixels takes 10 * 8 + 6 = 86 bytes.
  const int64_t padding = (layout.row_padding_bytes + channel - 1) / channel * channel;
  return int64_t{layout.width} * pixel_bytes + padding;
}

}  // namespace

int64_t OutputWorld::ByteSize(const WorldLayout& layout) {
  const int64_t rowbytes = RowBytes(layout);
  return rowbytes < 0 ? -1 : rowbytes * layout.height;
}

bool OutputWorld::Allocate(const WorldLayout& layout) {
  world_ = PF_EffectWorld{};
  depth_ = layout.depth;
  const int64_t rowbytes = RowBytes(layout);
  // The world record holds the row size as an A_long, so a longer row is refused here, before the
  // cast further down could cut it.
  if (rowbytes < 0 || rowbytes > std::numeric_limits<A_long>::max()) {
    bytes_.reset();
    capacity_ = 0;
    return false;
  }
  const int64_t total = rowbytes * layout.height;
  // capacity_ is the exact size of the buffer, not an upper limit: a smaller image gets a new
  // buffer too.
  if (total != capacity_ || !bytes_) {  // (a moved-from world has no buffer)
    bytes_.reset();  // the old pixels go before the new ones come
    capacity_ = 0;
    // A world without pixels succeeds, with a null data pointer.
    if (total > 0) {
      bytes_ = AllocatePixelMemory(static_cast<size_t>(total));
      if (!bytes_) return false;
    }
    capacity_ = total;
  }
  if (total > 0) std::memset(bytes_.get(), layout.fill_byte, static_cast<size_t>(total));
  world_.world_flags = PF_WorldFlag_WRITEABLE | (layout.depth == 16 ? PF_WorldFlag_DEEP : 0);
  world_.data = bytes_.get();
  world_.rowbytes = static_cast<A_long>(rowbytes);
  world_.width = layout.width;
  world_.height = layout.height;
  world_.extent_hint = PF_Rect{0, 0, layout.width, layout.height};
  world_.pix_aspect_ratio = PF_RationalScale{1, 1};
  world_.origin_x = layout.origin_x;
  world_.origin_y = layout.origin_y;
  return true;
}

PF_PixelFormat OutputWorld::pixel_format() const {
  switch (depth_) {
    case 8: return PF_PixelFormat_ARGB32;
    case 16: return PF_PixelFormat_ARGB64;
    case 32: return PF_PixelFormat_ARGB128;
    default: return PF_PixelFormat_INVALID;
  }
}

// Integer depths are divided by their full intensity, so 16384 at depth 16 gives 0.5; stored
// floats pass unchanged and may lie outside 0..1.
void OutputWorld::PixelAsFloat(A_long x, A_long y, float argb[4]) const {
  if (depth_ == 8) {
    const PF_Pixel8& p = Pixel8(x, y);
    argb[0] = p.alpha / 255.0f;
    argb[1] = p.red / 255.0f;
    argb[2] = p.green / 255.0f;
    argb[3] = p.blue / 255.0f;
  } else if (depth_ == 16) {
    const PF_Pixel16& p = Pixel16(x, y);
    argb[0] = p.alpha / 32768.0f;
    argb[1] = p.red / 32768.0f;
    argb[2] = p.green / 32768.0f;
    argb[3] = p.blue / 32768.0f;
  } else {
    const PF_PixelFloat& p = PixelFloat(x, y);
    argb[0] = p.alpha;
    argb[1] = p.red;
    argb[2] = p.green;
    argb[3] = p.blue;
  }
}

}  // namespace emulated_host
