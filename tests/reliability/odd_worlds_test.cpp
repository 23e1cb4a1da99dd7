// Output worlds of odd shapes: a single pixel, a single column, a single
// row, 4097 pixels wide, each at every depth, with and without row padding,
// placed anywhere in the layer. Every pixel is written, the padding is never
// touched, and every pixel equals the pixel at the same place in a render of
// the whole layer around it (a world is only a window on the pattern).
#include <gtest/gtest.h>

#include <string>

#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

#ifdef NERILUNE_MODULE_PATH

struct Shape {
  const char* name;
  A_long width, height;  // the world
  A_long left, top;      // where it lies in the layer
  double pattern_size;
};

const Shape kShapes[] = {
    {"1x1", 1, 1, 37, 21, 24.0},
    {"1x300", 1, 300, 5, 3, 24.0},
    {"300x1", 300, 1, 2, 40, 24.0},
    {"4097x2", 4097, 2, 0, 7, 50.0},  // several blocks across
    {"17x5 at the layer's origin", 17, 5, 0, 0, 24.0},
};

class OddWorlds : public ModuleTest {
 protected:
  // Renders the request rectangle of the frame; checks result, balance and
  // that the padding bytes still hold the fill.
  void Render(const emulated_host::FrameSpec& frame, emulated_host::OutputWorld* world, const std::string& what) {
    ASSERT_EQ(RenderBalanced(frame, world, what), PF_Err_NONE) << what;
    const size_t row = static_cast<size_t>(world->width()) * emulated_host::OutputWorld::BytesPerPixel(world->depth());
    for (A_long y = 0; y < world->height(); ++y) {
      const uint8_t* r = world->Row(y);
      for (size_t b = row; b < static_cast<size_t>(world->world()->rowbytes); ++b)
        ASSERT_EQ(r[b], frame.fill_byte) << what << ": padding written in row " << y;
    }
  }
};

TEST_F(OddWorlds, EveryPixelWrittenPaddingUntouchedSameAsTheWholeLayer) {
  for (const Shape& s : kShapes) {
    SetFloat(host_, 2, s.pattern_size);
    for (int depth : {8, 16, 32}) {
      // The whole layer around the world, without padding.
      emulated_host::FrameSpec layer = SmallFrame(depth, s.left + s.width + 3, s.top + s.height + 2);
      emulated_host::OutputWorld whole;
      Render(layer, &whole, std::string(s.name) + " layer");
      const int bpp = emulated_host::OutputWorld::BytesPerPixel(depth);
      for (A_long padding : {0, 5, 24}) {
        const std::string what = std::string(s.name) + " depth " + std::to_string(depth) + " padding " +
                                 std::to_string(padding);
        emulated_host::FrameSpec frame = layer;
        frame.row_padding_bytes = padding;
        frame.request = PF_LRect{s.left, s.top, s.left + s.width, s.top + s.height};
        emulated_host::OutputWorld world;
        Render(frame, &world, what);
        ASSERT_EQ(world.width(), s.width) << what;
        ASSERT_EQ(world.height(), s.height) << what;
        std::string why;
        EXPECT_TRUE(PixelsDefined(world, &why)) << what << ": " << why;
        if (depth == 8) {
          // Any byte is an 8-bit value: a second render over another fill
          // shows a pixel that was never written.
          frame.fill_byte = 0x00;
          emulated_host::OutputWorld other;
          Render(frame, &other, what + " (second fill)");
          EXPECT_TRUE(PixelBytes(other) == PixelBytes(world)) << what << ": a pixel was not written";
        }
        size_t differing = 0;
        for (A_long y = 0; y < s.height; ++y)
          for (A_long x = 0; x < s.width; ++x)
            if (std::memcmp(world.Row(y) + static_cast<size_t>(x) * bpp,
                            whole.Row(s.top + y) + static_cast<size_t>(s.left + x) * bpp, bpp) != 0)
              ++differing;
        EXPECT_EQ(differing, 0u) << what << ": pixels differ from the whole layer's";
      }
    }
  }
}

#else
TEST(OddWorlds, NeedsTheBuiltModule) { GTEST_SKIP() << "the effect module is not part of this build"; }
#endif

}  // namespace
}  // namespace reliability
