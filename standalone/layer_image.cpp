/*
 * Copies a rendered world into a newly allocated one of the given size and the same depth, placed
 * by its origin and cropped at the edges.
 */
#include "standalone/layer_image.h"

#include <algorithm>
#include <cstring>

namespace standalone {

bool ComposeLayerImage(const OutputWorld& src, A_long width, A_long height, OutputWorld* dst) {
  WorldLayout layout;
  layout.width = width;
  layout.height = height;
  layout.depth = src.depth();
  if (!dst->Allocate(layout)) return false;
  const PF_EffectWorld& s = *src.world();
  const int pixel = OutputWorld::BytesPerPixel(src.depth());
  // With origin_x -10, s.width 50 and width 100, x0 is 0 and x1 is 40, so the copy starts at
  // source column 10.
  const A_long x0 = std::max<A_long>(0, s.origin_x), x1 = std::min<A_long>(width, s.origin_x + s.width);
  const A_long y0 = std::max<A_long>(0, s.origin_y), y1 = std::min<A_long>(height, s.origin_y + s.height);
  // No overlap in x still counts as success; an empty y range just skips the loop.
  if (x0 >= x1 || !s.data) return true;
  uint8_t* out = static_cast<uint8_t*>(dst->world()->data);
  const A_long out_rowbytes = dst->world()->rowbytes;
  for (A_long y = y0; y < y1; ++y)
    std::memcpy(out + static_cast<size_t>(y) * out_rowbytes + static_cast<size_t>(x0) * pixel,
                src.Row(y - s.origin_y) + static_cast<size_t>(x0 - s.origin_x) * pixel,
                static_cast<size_t>(x1 - x0) * pixel);
  return true;
}

}  // namespace standalone
