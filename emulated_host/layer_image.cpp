/*
 * Cuts a rectangle of the layer out of a source world into a newly laid-out destination. The
 * whole-layer call is the same work with a rectangle starting at 0,0: it allocates a zero-filled
 * world, then copies only the part of each row where source and rectangle overlap. src and dst
 * must be different worlds, because the allocation wipes dst before src is read.
 */
#include "emulated_host/layer_image.h"

#include <algorithm>
#include <cstring>

namespace emulated_host {

bool ComposeLayerImage(const OutputWorld& src, A_long width, A_long height, OutputWorld* dst) {
  return ComposeRegionImage(src, PF_LRect{0, 0, width, height}, dst);
}

bool ComposeRegionImage(const OutputWorld& src, const PF_LRect& rect, OutputWorld* dst) {
  WorldLayout layout;
  layout.width = std::max<A_long>(0, rect.right - rect.left);
  layout.height = std::max<A_long>(0, rect.bottom - rect.top);
  layout.depth = src.depth();
  layout.origin_x = rect.left;
  layout.origin_y = rect.top;
  if (!dst->Allocate(layout)) return false;
  const PF_EffectWorld& s = *src.world();
  const int pixel = OutputWorld::BytesPerPixel(src.depth());
  // The overlap of the source world and the rectangle, in layer pixels.
  const A_long x0 = std::max(rect.left, s.origin_x), x1 = std::min(rect.right, s.origin_x + s.width);
  const A_long y0 = std::max(rect.top, s.origin_y), y1 = std::min(rect.bottom, s.origin_y + s.height);
  // No overlap is still a success: dst keeps the zero bytes from Allocate.
  if (x0 >= x1 || y0 >= y1 || !s.data) return true;
  uint8_t* out = static_cast<uint8_t*>(dst->world()->data);
  const A_long out_rowbytes = dst->world()->rowbytes;
  // Example: a source 100 wide at origin 10 and a rectangle from 0 to 60 share columns 10 to 59,
  // so 50 pixels go from source column 0 to dst column 10.
  for (A_long y = y0; y < y1; ++y)
    std::memcpy(out + static_cast<size_t>(y - rect.top) * out_rowbytes + static_cast<size_t>(x0 - rect.left) * pixel,
                src.Row(y - s.origin_y) + static_cast<size_t>(x0 - s.origin_x) * pixel,
                static_cast<size_t>(x1 - x0) * pixel);
  return true;
}

}  // namespace emulated_host
