// The writer: colour and alpha by output mode, then the store in each depth.
#include "effect/shade/pixel_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support/shade_test_support.h"

namespace {

using shade_test::TestImage;

// Checks how a pattern value becomes a stored pixel in 8-bit, 16-bit and float images.
// WriterContext points a zeroed context at a TestImage, and SetBaseColor prepares the pixel that
// stands for value 0 before the writer runs. The table cases go through WriteOutputPixel and are
// read back channel by channel as alpha, red, green, blue. The other tests pin the zero shortcut
// to the general rule, the 16-bit ceiling, upward row order, and WriteZeroRect to single writes of
// 0.
struct Colours {
  float cell[3];
  float line[3];
};

// A context with just what the writer reads.
RenderContext WriterContext(int32_t mode, const Colours& c, TestImage& image) {
  RenderContext ctx;
  // Clearing the whole struct gives the fields not set below a defined value; the cast tells the
  // compiler that raw clearing of this type is intended.
  std::memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
  ctx.settings.output_mode = mode;
  for (int k = 0; k < 3; ++k) {
    ctx.settings.cell_color[k] = c.cell[k];
    ctx.settings.line_color[k] = c.line[k];
  }
  // The context keeps a pointer into the image, so the image has to outlive the returned context.
  ctx.output_world = &image.world;
  ctx.pixel_format = image.format;
  // Has to come after the mode and both colours are in place, because the base pixel is derived
  // from them.
  SetBaseColor(&ctx);
  return ctx;
}

// One input with its expected pixel in three depths. The integer columns are written out rather
// than computed from the float ones, so rounding and clamping are pinned too.
struct WriterCase {
  const char* name;
  int32_t mode;
  double value;
  Colours colours;
  float expect_float[4];  // alpha, red, green, blue
  int expect8[4];
  int expect16[4];
};

// Marks a float channel that must come out as NaN; ExpectFloatChannel tests for it separately.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Integer channels round to nearest: 0.2 gives 51 of 255, and 0.2 * 32768 = 6553.6 gives 6554. In
// full_above_one red is -0.12 + 1.6 = 1.48, stored as 255 or 32768, while green is -0.3 + 0.16 =
// -0.14, stored as 0. A NaN channel is stored as 0 in the integer depths. In lines-only mode the
// value drives alpha alone, limited to 0..1, and the line colour is not multiplied by it.
const WriterCase kCases[] = {
    {"full_half_grey", kOutputFullPattern, 0.5, {{0, 0, 0}, {1, 1, 1}}, {1, 0.5f, 0.5f, 0.5f},
     {255, 128, 128, 128}, {32768, 16384, 16384, 16384}},
    {"full_zero_is_cell", kOutputFullPattern, 0.0, {{0.2f, 0.4f, 0.6f}, {1, 1, 1}}, {1, 0.2f, 0.4f, 0.6f},
     {255, 51, 102, 153}, {32768, 6554, 13107, 19661}},
    {"full_negative_is_cell", kOutputFullPattern, -0.3, {{0.2f, 0.4f, 0.6f}, {1, 1, 1}}, {1, 0.2f, 0.4f, 0.6f},
     {255, 51, 102, 153}, {32768, 6554, 13107, 19661}},
    {"full_one_is_line", kOutputFullPattern, 1.0, {{0.2f, 0.4f, 0.6f}, {1, 0, 0.5f}}, {1, 1, 0, 0.5f},
     {255, 255, 0, 128}, {32768, 32768, 0, 16384}},
    // Past 1 the blend extrapolates: clamped in 8 and 16 bits, kept in float.
    {"full_above_one", kOutputFullPattern, 1.6, {{0.2f, 0.5f, 0.9f}, {1.0f, 0.1f, 0.0f}},
     {1.0f, -0.6f * 0.2f + 1.6f * 1.0f, -0.6f * 0.5f + 1.6f * 0.1f, -0.6f * 0.9f + 1.6f * 0.0f},
     {255, 255, 0, 0}, {32768, 32768, 0, 0}},
    {"full_nan", kOutputFullPattern, std::nan(""), {{0.2f, 0.4f, 0.6f}, {1, 1, 1}}, {kNaN, kNaN, kNaN, kNaN},
     {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"lines_negative", kOutputLinesOnly, -0.2, {{0, 0, 0}, {1, 0.5f, 0.25f}}, {0, 1, 0.5f, 0.25f},
     {0, 255, 128, 64}, {0, 32768, 16384, 8192}},
    {"lines_quarter", kOutputLinesOnly, 0.25, {{0, 0, 0}, {1, 0.5f, 0.25f}}, {0.25f, 1, 0.5f, 0.25f},
     {64, 255, 128, 64}, {8192, 32768, 16384, 8192}},
    {"lines_three", kOutputLinesOnly, 3.0, {{0, 0, 0}, {1, 0.5f, 0.25f}}, {1, 1, 0.5f, 0.25f},
     {255, 255, 128, 64}, {32768, 32768, 16384, 8192}},
    {"lines_zero_transparent", kOutputLinesOnly, 0.0, {{0.3f, 0.3f, 0.3f}, {1, 0.5f, 0.25f}}, {0, 1, 0.5f, 0.25f},
     {0, 255, 128, 64}, {0, 32768, 16384, 8192}},
    {"lines_nan", kOutputLinesOnly, std::nan(""), {{0, 0, 0}, {1, 0.5f, 0.25f}}, {kNaN, 1, 0.5f, 0.25f},
     {0, 255, 128, 64}, {0, 32768, 16384, 8192}},
    {"height_above_one", kOutputHeightMap, 1.3, {{0.2f, 0.4f, 0.6f}, {1, 0, 0}}, {1, 1.3f, 1.3f, 1.3f},
     {255, 255, 255, 255}, {32768, 32768, 32768, 32768}},
    {"height_half", kOutputHeightMap, 0.5, {{0.2f, 0.4f, 0.6f}, {1, 0, 0}}, {1, 0.5f, 0.5f, 0.5f},
     {255, 128, 128, 128}, {32768, 16384, 16384, 16384}},
    {"height_zero_black", kOutputHeightMap, 0.0, {{0.2f, 0.4f, 0.6f}, {1, 0, 0}}, {1, 0, 0, 0},
     {255, 0, 0, 0}, {32768, 0, 0, 0}},
    {"height_nan", kOutputHeightMap, std::nan(""), {{0.2f, 0.4f, 0.6f}, {1, 0, 0}}, {1, kNaN, kNaN, kNaN},
     {255, 0, 0, 0}, {32768, 0, 0, 0}},
};

// NaN compares unequal to itself, so an expected NaN needs its own branch; other values may differ
// by the few float steps that EXPECT_FLOAT_EQ allows.
void ExpectFloatChannel(float expected, double actual, const char* name, int c) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << name << " channel " << c;
  } else {
    EXPECT_FLOAT_EQ(expected, static_cast<float>(actual)) << name << " channel " << c;
  }
}

TEST(PixelWriter, TableInAllThreeDepths) {
  for (const WriterCase& wc : kCases) {
    for (int32_t format : shade_test::kAllPixelFormats) {
      // Each case and depth gets a fresh image, so the untouched checks cannot be upset by an
      // earlier write. The 12 is the row padding in bytes.
      TestImage image(3, 2, format, 12);
      const RenderContext ctx = WriterContext(wc.mode, wc.colours, image);
      // Column 2 of row 1 is the last pixel of the 3 x 2 image, so a swapped x and y or a wrong
      // row step would miss it.
      WriteOutputPixel(ctx, 2, 1, wc.value);
      for (int c = 0; c < 4; ++c) {
        const double got = image.Channel(2, 1, c);
        if (format == kPixelFormatFloat) {
          ExpectFloatChannel(wc.expect_float[c], got, wc.name, c);
        } else if (format == kPixelFormat16Bit) {
          EXPECT_EQ(wc.expect16[c], got) << wc.name << " channel " << c;
        } else {
          EXPECT_EQ(wc.expect8[c], got) << wc.name << " channel " << c;
        }
      }
      // Only the addressed pixel is written.
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
          if (x != 2 || y != 1) {
            EXPECT_TRUE(image.PixelUntouched(x, y)) << wc.name;
          }
        }
      }
      // The last byte of the buffer belongs to the padding of the last row and must still hold the
      // fill value 0xCD.
      EXPECT_EQ(0xCD, image.bytes.back()) << "row padding overwritten: " << wc.name;
    }
  }
}

// -0.0 compares equal to 0.0 but has another sign bit, so a writer that looked at the bits could
// treat the two differently. Both must give identical pixels, with the alpha taken from
// base_alpha.
TEST(PixelWriter, NegativeZeroTakesTheBasePixelInEveryMode) {
  const Colours colours = {{0.1f, 0.7f, 0.3f}, {0.9f, 0.2f, 0.4f}};
  for (int32_t mode : shade_test::kAllOutputModes) {
    for (int32_t format : shade_test::kAllPixelFormats) {
      TestImage a(1, 1, format), b(1, 1, format);
      const RenderContext ca = WriterContext(mode, colours, a);
      const RenderContext cb = WriterContext(mode, colours, b);
      WriteOutputPixel(ca, 0, 0, 0.0);
      WriteOutputPixel(cb, 0, 0, -0.0);
      EXPECT_TRUE(a.SamePixels(b)) << "mode " << mode << " format " << format;
      // Scales base_alpha, a 0..1 fraction, to the stored range of the depth, for example 1.0 to
      // 32768 in 16 bits.
      const double full = shade_test::FullIntensity(format);
      EXPECT_EQ(ca.base_alpha * full, b.Channel(0, 0, 0)) << "mode " << mode;
    }
  }
}

// The base pixel is a shortcut only: a value just above zero in the
// same mode lands next to it, and the base equals the rule at zero.
TEST(PixelWriter, BasePixelMatchesTheRuleAtZero) {
  const Colours colours = {{0.1f, 0.7f, 0.3f}, {0.9f, 0.2f, 0.4f}};
  for (int32_t mode : shade_test::kAllOutputModes) {
    TestImage zero(1, 1, kPixelFormatFloat), tiny(1, 1, kPixelFormatFloat);
    const RenderContext cz = WriterContext(mode, colours, zero);
    const RenderContext ct = WriterContext(mode, colours, tiny);
    WriteOutputPixel(cz, 0, 0, 0.0);
    // Still above zero, so it does not compare equal to 0 and goes through the general rule, whose
    // result must meet the base pixel within 1e-6.
    WriteOutputPixel(ct, 0, 0, 1e-30);  // rounds to a float zero-ish e
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(zero.Channel(0, 0, c), tiny.Channel(0, 0, c), 1e-6) << "mode " << mode;
  }
}

// A 16-bit channel can hold up to 65535, yet full intensity is 32768, so an overshoot would be
// stored without any error. The values include huge magnitudes, infinity and NaN, and the colours
// sit at 0 and 1 so that blends past 1 leave the range.
TEST(PixelWriter, SixteenBitsNeverAboveFullIntensity) {
  const Colours colours = {{1, 0, 1}, {0, 1, 1}};
  const double values[] = {-1e300, -5, -1, -0.5, 0, 0.25, 0.9999, 1, 1.0001, 1.5, 2, 7, 1e9, 1e300,
                           std::numeric_limits<double>::infinity(), std::nan("")};
  for (int32_t mode : shade_test::kAllOutputModes) {
    TestImage image(16, 1, kPixelFormat16Bit);
    const RenderContext ctx = WriterContext(mode, colours, image);
    for (int32_t x = 0; x < 16; ++x) WriteOutputPixel(ctx, x, 0, values[x]);
    for (int32_t x = 0; x < 16; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_LE(image.Channel(x, 0, c), 32768.0) << "mode " << mode;
  }
}

// rowbytes is signed: a bottom-up buffer has its first row last in memory.
TEST(PixelWriter, NegativeRowBytesAddressesRowsUpward) {
  std::vector<uint8_t> bytes(2 * 4, 0);
  PF_EffectWorld world;
  std::memset(&world, 0, sizeof(world));
  world.width = 1;
  world.height = 2;
  world.rowbytes = -4;
  // With rowbytes -4, row 1 starts at byte 4 - 4 = 0, the start of the buffer.
  world.data = bytes.data() + 4;  // row 0 is the second row in memory
  RenderContext ctx;
  std::memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
  ctx.settings.output_mode = kOutputHeightMap;
  ctx.output_world = &world;
  ctx.pixel_format = kPixelFormat8Bit;
  // Set by hand because this context is built without SetBaseColor.
  ctx.base_alpha = 1.0f;
  WriteOutputPixel(ctx, 0, 1, 1.0);
  EXPECT_EQ(255, bytes[0]);  // alpha of row 1
  EXPECT_EQ(255, bytes[1]);
  EXPECT_EQ(0, bytes[4]);    // row 0 untouched
}

// A settled rectangle: the same bytes as writing 0 pixel by pixel, nothing
// outside the rectangle touched, in every depth and mode, rows padded or
// addressed upward.
TEST(PixelWriter, ZeroRectEqualsZeroPixelByPixel) {
  const Colours colours{{0.2f, 0.4f, 0.6f}, {1.0f, 0.5f, 0.0f}};
  for (int32_t format : shade_test::kAllPixelFormats) {
    for (int32_t mode : shade_test::kAllOutputModes) {
      TestImage by_pixel(9, 7, format, 12), by_rect(9, 7, format, 12);
      const RenderContext a = WriterContext(mode, colours, by_pixel);
      const RenderContext b = WriterContext(mode, colours, by_rect);
      for (int32_t y = 1; y < 6; ++y)
        for (int32_t x = 2; x < 7; ++x) WriteOutputPixel(a, x, y, 0.0);
      // The right and bottom limits are exclusive: columns 2 to 6 and rows 1 to 5, the same pixels
      // as the loop above.
      WriteZeroRect(b, 2, 1, 7, 6);
      // Left and right are both 3, so the width is 0 although the rows 3 to 5 are not empty.
      WriteZeroRect(b, 3, 3, 3, 6);  // empty: writes nothing
      EXPECT_TRUE(by_rect.SamePixels(by_pixel)) << "format " << format << " mode " << mode;
      // One probe just past each side: left, right, above and below.
      EXPECT_TRUE(by_rect.PixelUntouched(1, 1) && by_rect.PixelUntouched(7, 5) &&
                  by_rect.PixelUntouched(2, 0) && by_rect.PixelUntouched(6, 6));
    }
  }
  // Upward rows: row 0 last in memory.
  std::vector<uint8_t> bytes(3 * 8, 0xCD);
  PF_EffectWorld world;
  std::memset(&world, 0, sizeof(world));
  world.width = 2;
  world.height = 3;
  world.rowbytes = -8;
  // Row 0 starts at byte 16, row 1 at 8 and row 2 at 0.
  world.data = bytes.data() + 16;
  RenderContext ctx;
  std::memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
  ctx.output_world = &world;
  // Base alpha and red are set directly, so the expected pixel is 255, 255, 0, 0 whatever
  // SetBaseColor would derive.
  ctx.base_alpha = 1.0f;
  ctx.base_color[0] = 1.0f;
  // Column 1 lies 4 bytes into a row, so the rectangle covers bytes 20 to 23 and 12 to 15.
  WriteZeroRect(ctx, 1, 0, 2, 2);  // column 1 of rows 0 and 1
  const uint8_t written[4] = {255, 255, 0, 0};
  EXPECT_EQ(0, std::memcmp(bytes.data() + 16 + 4, written, 4));  // row 0
  EXPECT_EQ(0, std::memcmp(bytes.data() + 8 + 4, written, 4));   // row 1
  EXPECT_EQ(0xCD, bytes[4]);                                     // row 2 untouched
  EXPECT_EQ(0xCD, bytes[16]);                                    // column 0 untouched
}

}  // namespace
