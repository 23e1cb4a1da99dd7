// Output worlds: layout per depth, row padding, origin and flags.
#include "emulated_host/output_world.h"

#include <gtest/gtest.h>

#include "emulated_host/layer_image.h"

namespace emulated_host {
namespace {

TEST(OutputWorld, LayoutPerDepth) {
  // Four channels of one, two or four bytes give the 4, 8 and 16 bytes per pixel.
  const struct {
    int depth, pixel_bytes;
    PF_PixelFormat format;
    bool deep;
  } cases[] = {{8, 4, PF_PixelFormat_ARGB32, false},
               {16, 8, PF_PixelFormat_ARGB64, true},
               {32, 16, PF_PixelFormat_ARGB128, false}};
  for (const auto& c : cases) {
    OutputWorld w;
    WorldLayout layout;
    layout.width = 7;
    layout.height = 3;
    layout.depth = c.depth;
    ASSERT_TRUE(w.Allocate(layout));
    // Rows are tight when no padding is asked for: 28, 56 and 112 bytes for seven pixels.
    EXPECT_EQ(w.world()->rowbytes, 7 * c.pixel_bytes);
    EXPECT_EQ(w.pixel_format(), c.format);
    // The flag marks 16-bit worlds only, so a float world has to be told from an 8-bit one by its
    // pixel format.
    EXPECT_EQ((w.world()->world_flags & PF_WorldFlag_DEEP) != 0, c.deep) << c.depth;
    EXPECT_NE(w.world()->data, nullptr);
    EXPECT_EQ(w.world()->width, 7);
    EXPECT_EQ(w.world()->height, 3);
  }
}

TEST(OutputWorld, PaddingOriginAndFill) {
  OutputWorld w;
  WorldLayout layout;
  layout.width = 5;
  layout.height = 4;
  layout.depth = 32;
  layout.row_padding_bytes = 6;  // rounded up to whole floats: 8
  layout.origin_x = 100;
  layout.origin_y = -3;
  layout.fill_byte = 0xAB;
  ASSERT_TRUE(w.Allocate(layout));
  // 80 bytes of pixels and 8 of padding, 88 in all.
  EXPECT_EQ(w.world()->rowbytes, 5 * 16 + 8);
  EXPECT_EQ(w.world()->origin_x, 100);
  EXPECT_EQ(w.world()->origin_y, -3);
  // The very last byte of the last row, at offset 87, which lies in the padding.
  const uint8_t* last = w.Row(3) + w.world()->rowbytes - 1;
  EXPECT_EQ(*last, 0xAB);  // padding filled too
  EXPECT_EQ(w.Row(1) - w.Row(0), w.world()->rowbytes);
}

TEST(OutputWorld, RefusesBadLayouts) {
  OutputWorld w;
  WorldLayout layout;
  layout.width = 4;
  layout.height = 4;
  layout.depth = 12;
  EXPECT_FALSE(w.Allocate(layout));
  // A refused layout leaves no pixels behind.
  EXPECT_EQ(w.world()->data, nullptr);
  layout.depth = 8;
  layout.width = -1;
  EXPECT_FALSE(w.Allocate(layout));
  layout.width = 0;  // empty is fine: no pixels
  // Success with a null data pointer, so callers have to go by the return value and not by the
  // pointer to detect a failure.
  EXPECT_TRUE(w.Allocate(layout));
  EXPECT_EQ(w.world()->data, nullptr);
}

TEST(OutputWorld, PixelsReadAsFloatsInFullIntensityUnits) {
  OutputWorld w;
  WorldLayout layout;
  layout.width = 1;
  layout.height = 1;
  layout.depth = 16;
  ASSERT_TRUE(w.Allocate(layout));
  *static_cast<PF_Pixel16*>(w.world()->data) = PF_Pixel16{32768, 16384, 0, 32768};
  float argb[4];
  w.PixelAsFloat(0, 0, argb);
  // Full intensity at 16 bits is 32768 and not 65535, so 16384 is exactly one half and the floats
  // can be compared without a tolerance. Alpha comes first.
  EXPECT_EQ(argb[0], 1.0f);
  EXPECT_EQ(argb[1], 0.5f);
  EXPECT_EQ(argb[2], 0.0f);
  EXPECT_EQ(argb[3], 1.0f);
}

TEST(LayerImage, PlacesAPartialWorldAtItsOrigin) {
  OutputWorld part;
  WorldLayout layout;
  layout.width = 2;
  layout.height = 1;
  layout.origin_x = 3;
  layout.origin_y = 1;
  // Gives each pixel of the part an alpha of 255, so alpha alone shows where it landed in the
  // larger image.
  layout.fill_byte = 0xFF;
  ASSERT_TRUE(part.Allocate(layout));
  OutputWorld whole;
  ASSERT_TRUE(ComposeLayerImage(part, 6, 3, &whole));
  for (A_long y = 0; y < 3; ++y)
    for (A_long x = 0; x < 6; ++x) {
      // Two pixels wide from x = 3 gives columns 3 and 4, on row 1 only. Checking the rest for 0
      // catches a shift in either direction.
      const bool inside = y == 1 && (x == 3 || x == 4);
      EXPECT_EQ(whole.Pixel8(x, y).alpha, inside ? 255 : 0) << x << "," << y;
    }
}

TEST(LayerImage, ARegionTakesThePixelsAtItsPlaceAndZeroOutsideTheWorld) {
  // A 4x3 world at (2,1) whose pixel (x, y) has red 10x + y.
  OutputWorld part;
  WorldLayout layout;
  layout.width = 4;
  layout.height = 3;
  layout.origin_x = 2;
  layout.origin_y = 1;
  layout.row_padding_bytes = 8;
  ASSERT_TRUE(part.Allocate(layout));
  for (A_long y = 0; y < 3; ++y)
    for (A_long x = 0; x < 4; ++x) {
      // With 8 bytes of padding a row is 4 * 4 + 8 = 24 bytes, so rows are stepped in bytes before
      // the cast to pixels.
      auto* row = reinterpret_cast<PF_Pixel8*>(static_cast<uint8_t*>(part.world()->data) + y * part.world()->rowbytes);
      // The red value encodes layer coordinates, with the origin (2,1) added in. The largest is 10
      // * 5 + 3 = 53, which fits a byte.
      row[x] = PF_Pixel8{255, static_cast<A_u_char>(10 * (x + 2) + (y + 1)), 0, 0};
    }
  // The region (4,0)-(8,3) overlaps the world's columns 4 and 5, rows 1 and 2.
  OutputWorld region;
  ASSERT_TRUE(ComposeRegionImage(part, PF_LRect{4, 0, 8, 3}, &region));
  ASSERT_EQ(region.width(), 4);
  ASSERT_EQ(region.height(), 3);
  EXPECT_EQ(region.world()->origin_x, 4);
  EXPECT_EQ(region.world()->origin_y, 0);
  for (A_long y = 0; y < 3; ++y)
    for (A_long x = 0; x < 4; ++x) {
      const A_long lx = x + 4, ly = y;
      // The part covers x from 2 up to but not including 6, and y from 1 up to but not including
      // 4. Region pixel (1,1) is layer (5,1) and reads 51; region pixel (2,1) is layer (6,1), past
      // the right edge, and reads 0.
      const bool inside = lx >= 2 && lx < 6 && ly >= 1 && ly < 4;
      EXPECT_EQ(region.Pixel8(x, y).red, inside ? 10 * lx + ly : 0) << lx << "," << ly;
      EXPECT_EQ(region.Pixel8(x, y).alpha, inside ? 255 : 0) << lx << "," << ly;
    }
}

}  // namespace
}  // namespace emulated_host
