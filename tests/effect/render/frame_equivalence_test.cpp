// Whole frames through the block loop: the rectangle test settles pixels
// exactly as per-pixel evaluation would, and frames do not depend on the
// number of threads or the order in which tiles are shaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "effect/pattern/cell_field_lanes.h"
#include "effect/render/block_loop.h"
#include "test_support/shade_test_support.h"

namespace {

using shade_test::TestFrame;
using shade_test::TestImage;

// width and height are the size of the output image, while params are built for the
// full-resolution layer. The two agree unless downsample is below 1.
struct FrameCase {
  std::string name;
  ParamValues params;
  int32_t width, height;
  double downsample = 1.0;
  double pixel_aspect = 1.0;
  int32_t origin_x = 0, origin_y = 0;
};

// The defaults give the ordinary render: two threads, tiles in forward order, the rectangle test
// switched on and no counting.
struct RenderOptions {
  int threads = 2;
  bool reversed = false;
  bool every_pixel = false;
  // Borrowed from the caller, who keeps it alive for the whole render. RenderFrame does not reset
  // it, so each render that checks a count starts with its own counter at zero.
  std::atomic<uint64_t>* evaluated = nullptr;
};

// Builds a new TestFrame for each call, so two renders of one case share only the inputs. The
// image must already have the size given in the case. The error is returned, not asserted here, so
// that callers can attach the case name to a failure.
PF_Err RenderFrame(const FrameCase& fc, TestImage& image, const RenderOptions& o) {
  // The origin is set before TestFrame is constructed from the image, so anything derived from the
  // world there already sees the shift.
  image.world.origin_x = fc.origin_x;
  image.world.origin_y = fc.origin_y;
  TestFrame frame(fc.params, image, fc.downsample, 0.0, fc.pixel_aspect);
  frame.context.evaluate_every_pixel = o.every_pixel ? 1 : 0;
  frame.context.evaluated_pixels = o.evaluated;
  shade_test::g_fake_host.threads = o.threads;
  shade_test::g_fake_host.reversed = o.reversed;
  shade_test::FakeInData in;
  // This flag is global: a value left by an earlier render would otherwise carry over into this
  // one.
  g_allocation_failed.store(0);
  const PF_Err err = RunBlockLoop(&in.in, &frame.context);
  // The host mode is global too. Putting the default back keeps this call's thread count and tile
  // order from leaking into the next test.
  shade_test::g_fake_host = shade_test::FakeHostMode{};
  return err;
}

// A layer of w x h full-resolution pixels rendered at the given downsample.
FrameCase Case(const std::string& name, int32_t w, int32_t h, double pattern_size = 120.0) {
  FrameCase fc;
  fc.name = name;
  // These start as the layer size. Downsampled cases overwrite them afterwards, once the params
  // have been built from the full-resolution size.
  fc.width = w;
  fc.height = h;
  fc.params = shade_test::DefaultParams(w, h);
  fc.params.pattern_size = pattern_size;
  return fc;
}

std::vector<FrameCase> RectangleTestCases() {
  std::vector<FrameCase> cases;
  cases.push_back(Case("defaults", 320, 200, 400.0));
  cases.push_back(Case("smaller_pattern", 320, 200));
  {
    FrameCase fc = Case("rotated_37", 320, 200);
    fc.params.rotation_degrees = 37.0;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("rotated_minus_120_aspect", 320, 200);
    fc.params.rotation_degrees = -120.0;
    fc.pixel_aspect = 0.9;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("half_resolution", 640, 400);
    fc.downsample = 0.5;
    fc.width = 320;
    fc.height = 200;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("third_resolution_origin", 900, 600);
    fc.downsample = 1.0 / 3.0;
    fc.width = 300;
    fc.height = 200;
    fc.origin_x = 7;
    fc.origin_y = -5;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("wave_0", 320, 200);
    fc.params.wave_amount = 0.0;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("wave_400_small", 320, 200);
    fc.params.wave_amount = 400.0;
    fc.params.wave_size = 30.0;
    fc.params.evolution_degrees = 140.0;
    cases.push_back(fc);
  }
  // A dense pattern: 20-pixel tiles, whose 5 x 5 rectangles quarter into
  // rectangles too small for tests of their own; with a strong wave the
  // quarters' test boxes are not inside their parents' boxes.
  cases.push_back(Case("dense_40", 320, 200, 40.0));
  {
    FrameCase fc = Case("dense_40_wave", 320, 200, 40.0);
    fc.params.wave_amount = 400.0;
    fc.params.wave_size = 30.0;
    fc.params.rotation_degrees = 15.0;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("thin_lines", 320, 200);
    fc.params.line_width = 0.5;
    fc.params.line_width_random = 0.0;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("wide_lines", 320, 200);
    fc.params.line_width = 100.0;
    fc.params.line_width_random = 100.0;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("regular_cells", 320, 200);
    fc.params.cell_size_random = 0.0;
    fc.params.disperse = 0.0;
    fc.params.edge_curve = 100.0;
    fc.params.bubble_amount = 100.0;
    fc.params.bubble_size = 200.0;
    fc.params.random_seed = 9;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("very_random_cells", 320, 200);
    fc.params.cell_size_random = 200.0;
    fc.params.cell_size = 60.0;
    fc.params.edge_curve = 0.0;
    fc.params.bubble_amount = 0.0;
    fc.params.random_seed = 1234;
    cases.push_back(fc);
  }
  {
    FrameCase fc = Case("lines_only", 320, 200);
    fc.params.output_mode = kOutputLinesOnly;
    fc.params.rotation_degrees = 200.0;
    cases.push_back(fc);
  }
  return cases;
}

// Renders each case twice with the same threads and tile order, differing only in every_pixel. The
// counters show that the two paths really differed, since equal images alone would also result if
// the flag had no effect.
TEST(FrameEquivalence, RectangleTestIsExact) {
  for (const FrameCase& fc : RectangleTestCases()) {
    for (int32_t format : {kPixelFormat8Bit, kPixelFormatFloat}) {
      TestImage tested(fc.width, fc.height, format), every(fc.width, fc.height, format);
      // Atomic because the threads of one render share the counter.
      std::atomic<uint64_t> tested_count{0}, every_count{0};
      RenderOptions a;
      a.evaluated = &tested_count;
      RenderOptions b;
      b.every_pixel = true;
      b.evaluated = &every_count;
      ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, tested, a)) << fc.name;
      ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, every, b)) << fc.name;
      const int64_t differing = tested.DifferentPixels(every);
      // The cast comes first so that the product is formed in 64 bits.
      const uint64_t pixels = static_cast<uint64_t>(fc.width) * fc.height;
      std::printf("%-26s format %d: %lld differing pixels; evaluated %.3f of the pixels\n",
                  fc.name.c_str(), format, static_cast<long long>(differing),
                  static_cast<double>(tested_count.load()) / static_cast<double>(pixels));
      EXPECT_EQ(0, differing) << fc.name << " format " << format;
      // Equality means one evaluation per pixel, for example 320 * 200 = 64000. Skipped or
      // repeated pixels would change the total.
      EXPECT_EQ(pixels, every_count.load()) << fc.name;
      // The test settles a good share of every frame, and never evaluates more.
      EXPECT_LT(tested_count.load(), pixels) << fc.name;
      // A pixel missed by both renders would compare as equal, so writing is checked separately.
      for (int32_t y = 0; y < fc.height; ++y)
        for (int32_t x = 0; x < fc.width; ++x) ASSERT_FALSE(tested.PixelUntouched(x, y));
    }
  }
}

// The field's vector lanes: each way the processor has, the point-by-point
// one included, shades every frame to the same bits.
TEST(FrameEquivalence, EveryFieldLanesTargetGivesTheSameFrame) {
  // The target outlives a single render, so the current one is saved here and put back after the
  // loops for the tests that follow.
  const FieldLanesTarget before = CurrentFieldLanesTarget();
  int compared = 0;
  for (const FrameCase& fc : RectangleTestCases()) {
    for (int32_t format : {kPixelFormat8Bit, kPixelFormatFloat}) {
      // Selected again for each case and format, because the inner loop leaves the vector target
      // in force.
      ASSERT_TRUE(UseFieldLanesTarget(FieldLanesTarget::kScalar));
      TestImage scalar(fc.width, fc.height, format);
      ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, scalar, RenderOptions{})) << fc.name;
      for (FieldLanesTarget target : {FieldLanesTarget::kAvx2}) {
        // A refused target is skipped without failing. When it is accepted, the 13 cases in two
        // formats give 26 comparisons; otherwise compared stays at zero and the message below says
        // so.
        if (!UseFieldLanesTarget(target)) continue;  // not on this processor
        TestImage lanes(fc.width, fc.height, format);
        ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, lanes, RenderOptions{})) << fc.name;
        EXPECT_EQ(0, lanes.DifferentPixels(scalar)) << fc.name << " format " << format;
        ++compared;
      }
    }
  }
  UseFieldLanesTarget(before);
  std::printf("%d frames compared with the point-by-point field%s\n", compared,
              compared ? "" : " (this processor has no vector lanes for it)");
}

// The height map's shortened site lists, noise caches, block order and
// batches of pixels give exactly the heights of its plain evaluation, and
// write every pixel; "zoomed_out" has sub-cells smaller than a pixel, so
// no corner grid.
TEST(FrameEquivalence, HeightMapShortcutsAreExact) {
  for (const char* name : {"defaults", "rotated_small", "zoomed_out"}) {
    FrameCase fc = Case(name, 320, 200, name[0] == 'd' ? 400.0 : (name[0] == 'r' ? 90.0 : 20.0));
    fc.params.output_mode = kOutputHeightMap;
    if (name[0] == 'r') fc.params.rotation_degrees = 37.0;
    TestImage shortcut(fc.width, fc.height, kPixelFormatFloat);
    TestImage every(fc.width, fc.height, kPixelFormatFloat);
    RenderOptions plain;
    plain.every_pixel = true;
    ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, shortcut, RenderOptions{})) << name;
    ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, every, plain)) << name;
    EXPECT_EQ(0, shortcut.DifferentPixels(every)) << name;
    for (int32_t y = 0; y < fc.height; ++y)
      for (int32_t x = 0; x < fc.width; ++x) ASSERT_FALSE(shortcut.PixelUntouched(x, y)) << name;
  }
}

// The height map's lanes (neighbour terms, domes, sampling points): point by
// point and with AVX2 the same frame, the wave strong and the line width
// varying.
TEST(FrameEquivalence, HeightMapIsTheSameWithEveryFieldLanesTarget) {
  const FieldLanesTarget before = CurrentFieldLanesTarget();
  int compared = 0;
  for (const char* name : {"defaults", "rotated_small", "zoomed_out"}) {
    FrameCase fc = Case(name, 320, 200, name[0] == 'd' ? 400.0 : (name[0] == 'r' ? 90.0 : 20.0));
    fc.params.output_mode = kOutputHeightMap;
    fc.params.wave_amount = 300.0;
    fc.params.line_width_random = 100.0;
    if (name[0] == 'r') fc.params.rotation_degrees = 37.0;
    ASSERT_TRUE(UseFieldLanesTarget(FieldLanesTarget::kScalar));
    TestImage scalar(fc.width, fc.height, kPixelFormatFloat);
    ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, scalar, RenderOptions{})) << name;
    if (!UseFieldLanesTarget(FieldLanesTarget::kAvx2)) continue;  // not on this processor
    TestImage lanes(fc.width, fc.height, kPixelFormatFloat);
    ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, lanes, RenderOptions{})) << name;
    EXPECT_EQ(0, lanes.DifferentPixels(scalar)) << name;
    ++compared;
  }
  UseFieldLanesTarget(before);
  std::printf("%d height maps compared with the point-by-point form\n", compared);
}

TEST(FrameEquivalence, ThreadCountAndTileOrderDoNotChangeTheFrame) {
  for (int32_t mode : shade_test::kAllOutputModes) {
    FrameCase fc = Case("threads", 400, 260);
    fc.params.output_mode = mode;
    fc.params.rotation_degrees = 15.0;
    fc.params.pattern_size = 90.0;
    TestImage reference(fc.width, fc.height, kPixelFormatFloat);
    // One thread in forward order is the baseline against which every variant is compared.
    RenderOptions one;
    one.threads = 1;
    ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, reference, one));
    struct Variant {
      int threads;
      bool reversed;
    };
    // {1, true} changes only the order and {2, false} and {8, false} only the thread count, so a
    // failure shows which of them matters. {8, true} combines both.
    for (const Variant v : {Variant{2, false}, Variant{8, false}, Variant{1, true}, Variant{8, true}}) {
      TestImage image(fc.width, fc.height, kPixelFormatFloat);
      RenderOptions o;
      o.threads = v.threads;
      o.reversed = v.reversed;
      ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, image, o));
      const int64_t differing = image.DifferentPixels(reference);
      EXPECT_EQ(0, differing) << "mode " << mode << ", " << v.threads << " threads"
                              << (v.reversed ? ", reversed" : "");
    }
  }
}

// Several blocks and several batches: a pattern small against the output.
TEST(FrameEquivalence, ManyBlocksOnEightThreadsMatchOneThread) {
  FrameCase fc = Case("many_blocks", 700, 300, 12.0);
  // 16-bit images cover the format that the frame comparisons above leave out.
  TestImage a(fc.width, fc.height, kPixelFormat16Bit), b(fc.width, fc.height, kPixelFormat16Bit);
  RenderOptions one;
  one.threads = 1;
  RenderOptions eight;
  eight.threads = 8;
  eight.reversed = true;
  ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, a, one));
  ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, b, eight));
  EXPECT_EQ(0, a.DifferentPixels(b));
}

// Without lines every pixel has one known value. The full pattern is opaque cell colour; lines
// only has zero alpha but still carries the line colour in its colour channels.
TEST(FrameEquivalence, LineWidthZeroGivesPlainCellsOrFullTransparency) {
  for (int32_t mode : {kOutputFullPattern, kOutputLinesOnly}) {
    FrameCase fc = Case("no_lines", 240, 160);
    fc.params.line_width = 0.0;
    fc.params.output_mode = mode;
    for (int32_t format : shade_test::kAllPixelFormats) {
      TestImage image(fc.width, fc.height, format);
      ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, image, RenderOptions{}));
      const double full = shade_test::FullIntensity(format);
      const float* rgb = mode == kOutputFullPattern ? fc.params.cell_color : fc.params.line_color;
      for (int32_t y = 0; y < fc.height; ++y) {
        for (int32_t x = 0; x < fc.width; ++x) {
          // Channel 0 is alpha and channels 1 to 3 are the colour, hence c + 1 below.
          ASSERT_EQ(mode == kOutputFullPattern ? full : 0.0, image.Channel(x, y, 0));
          for (int c = 0; c < 3; ++c) {
            // Float keeps the colour as it is, while integer formats round to the nearest step:
            // with a full intensity of 255, a component of 0.5 gives 127.5 and then 128. The
            // comparison is exact, so the expectation rounds in float as well.
            const double expect =
                format == kPixelFormatFloat ? rgb[c] : std::floor(static_cast<float>(rgb[c] * full) + 0.5f);
            ASSERT_EQ(expect, image.Channel(x, y, c + 1)) << x << "," << y;
          }
        }
      }
    }
  }
}

// The default frame has lines, cells and (once they are built) bubbles: a
// picture, not a flat fill.
TEST(FrameEquivalence, DefaultFrameShowsCellsAndLines) {
  FrameCase fc = Case("defaults", 480, 270, 400.0);
  TestImage image(fc.width, fc.height, kPixelFormatFloat);
  ASSERT_EQ(PF_Err_NONE, RenderFrame(fc, image, RenderOptions{}));
  int64_t cell = 0, line = 0, between = 0;
  for (int32_t y = 0; y < fc.height; ++y) {
    for (int32_t x = 0; x < fc.width; ++x) {
      // One colour channel is enough to sort the pixels, provided the cell and line colours differ
      // in their first component. Exact comparison works because float output is not quantised.
      const double g = image.Channel(x, y, 1);
      if (g == fc.params.cell_color[0]) ++cell;
      else if (g == fc.params.line_color[0]) ++line;
      else ++between;
    }
  }
  const int64_t n = static_cast<int64_t>(fc.width) * fc.height;
  // Of 480 * 270 = 129600 pixels, more than 64800 must be pure cell colour, and more than 648 each
  // must be pure line colour and in between.
  EXPECT_GT(cell, n / 2);
  EXPECT_GT(line, n / 200);
  EXPECT_GT(between, n / 200);  // antialiased edges
}

}  // namespace
