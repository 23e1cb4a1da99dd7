// The render command's options: what each takes, the plan it makes, and
// messages that name the option and its valid range.
#include "command/cli/command_options.h"

#include <gtest/gtest.h>

namespace standalone {
namespace {

RenderOptions Options(std::initializer_list<std::pair<std::string RenderOptions::*, const char*>> set) {
  RenderOptions o;
  for (const auto& [field, value] : set) o.*field = value;
  return o;
}

TEST(CommandOptions, TheFormatSetsTheDefaultDepthAndTheStream) {
  using O = RenderOptions;
  const struct {
    RenderOptions options;
    ImageFormat format;
    int depth;
    bool to_stdout;
  } cases[] = {
      {Options({{&O::output, "a.png"}}), ImageFormat::kPng, 8, false},
      {Options({{&O::output, "a.EXR"}}), ImageFormat::kExr, 32, false},
      {Options({{&O::output, "a.exr"}, {&O::depth, "16"}}), ImageFormat::kExr, 16, false},
      {Options({{&O::output, "a.tiff"}}), ImageFormat::kTiff, 8, false},
      {Options({{&O::output, "-"}, {&O::frames, "0-4"}}), ImageFormat::kPng, 8, true},
      {Options({{&O::output, "-"}, {&O::format, "exr"}}), ImageFormat::kExr, 32, true},
  };
  for (const auto& c : cases) {
    RenderPlan plan;
    std::string error;
    ASSERT_TRUE(MakeRenderPlan(c.options, &plan, &error)) << c.options.output << ": " << error;
    EXPECT_EQ(plan.format, c.format) << c.options.output;
    EXPECT_EQ(plan.depth, c.depth) << c.options.output;
    EXPECT_EQ(plan.to_stdout, c.to_stdout) << c.options.output;
  }
}

TEST(CommandOptions, PlansSequencesLoopsAndGeometry) {
  RenderPlan plan;
  std::string error;
  ASSERT_TRUE(MakeRenderPlan(Options({{&RenderOptions::output, "f_####.png"},
                                      {&RenderOptions::frames, "10-19"},
                                      {&RenderOptions::fps, "29.97"},
                                      {&RenderOptions::size, "1921x1080"},
                                      {&RenderOptions::resolution, "half"},
                                      {&RenderOptions::pixel_aspect, "10/11"},
                                      {&RenderOptions::region, "0,0,961,540"}}),
                             &plan, &error))
      << error;
  EXPECT_TRUE(plan.has_frames);
  EXPECT_EQ(plan.first, 10);
  EXPECT_EQ(plan.last, 19);
  EXPECT_EQ(plan.fps.num, 2997);
  EXPECT_EQ(plan.fps.den, 100);
  EXPECT_EQ(plan.downsample, 2);
  EXPECT_EQ(plan.OutputWidth(), 961);  // rounded up, as the effect sizes its output
  EXPECT_EQ(plan.pixel_aspect.num, 10);
  EXPECT_EQ(plan.pixel_aspect.den, 11u);
  ASSERT_TRUE(plan.region.has_value());
  EXPECT_EQ(plan.region->right, 961);

  ASSERT_TRUE(MakeRenderPlan(Options({{&RenderOptions::output, "l_%03d.exr"}, {&RenderOptions::loop, "48"}}),
                             &plan, &error))
      << error;
  EXPECT_EQ(plan.loop_frames, 48);
  EXPECT_EQ(plan.first, 0);
  EXPECT_EQ(plan.last, 47);

  // Part of a loop, including the frame one past its end.
  ASSERT_TRUE(MakeRenderPlan(Options({{&RenderOptions::output, "one.png"},
                                      {&RenderOptions::loop, "48"},
                                      {&RenderOptions::frames, "48"}}),
                             &plan, &error))
      << error;
  EXPECT_EQ(plan.first, 48);
  EXPECT_EQ(plan.FrameCount(), 1);

  ASSERT_TRUE(MakeRenderPlan(Options({{&RenderOptions::time, "2.5"}}), &plan, &error)) << error;
  EXPECT_FALSE(plan.has_frames);
  EXPECT_EQ(plan.time.num, 5);
  EXPECT_EQ(plan.time.den, 2);
}

TEST(CommandOptions, BadValuesNameTheOptionAndItsRange) {
  using O = RenderOptions;
  const struct {
    RenderOptions options;
    const char* must_say;
  } cases[] = {
      {Options({{&O::output, "f_####.png"}, {&O::frames, "5-2"}}), "--frames takes A-B (or a single frame A) with whole numbers 0 <= A <= B <= 9999999, not \"5-2\""},
      {Options({{&O::output, "f_####.png"}, {&O::frames, "-3-4"}}), "--frames takes A-B"},
      {Options({{&O::output, "f_####.png"}, {&O::frames, "1-x"}}), "--frames takes A-B"},
      {Options({{&O::output, "f_####.png"}, {&O::frames, "0-9"}, {&O::fps, "0"}}), "--fps takes frames per second from 0.01 to 1000"},
      {Options({{&O::output, "f_####.png"}, {&O::frames, "0-9"}, {&O::fps, "5000"}}), "--fps takes"},
      {Options({{&O::output, "f_####.png"}, {&O::frames, "0-9"}, {&O::fps, "-24"}}), "--fps takes"},
      {Options({{&O::output, "f_####.png"}, {&O::loop, "0"}}), "--loop takes a whole number of frames from 1 to 100000, not \"0\""},
      {Options({{&O::resolution, "double"}}), "--resolution takes full, half, third or quarter, not \"double\""},
      {Options({{&O::pixel_aspect, "0/1"}}), "--pixel-aspect takes N/D with whole numbers from 1 to 10000 and a ratio from 0.1 to 10"},
      {Options({{&O::pixel_aspect, "100/1"}}), "--pixel-aspect takes"},
      {Options({{&O::pixel_aspect, "wide"}}), "--pixel-aspect takes"},
      {Options({{&O::size, "960x540"}, {&O::region, "0,0,0,10"}}), "--region takes X,Y,W,H in whole pixels inside the 960x540 output: X from 0 to 959, Y from 0 to 539, W from 1 to 960 - X, H from 1 to 540 - Y; not \"0,0,0,10\""},
      {Options({{&O::size, "960x540"}, {&O::region, "900,0,100,10"}}), "--region takes"},
      {Options({{&O::size, "960x540"}, {&O::region, "1,2,3"}}), "--region takes"},
      {Options({{&O::size, "960x540"}, {&O::region, "1,2,3,4,5"}}), "--region takes"},
      {Options({{&O::size, "960x540"}, {&O::region, "-1,0,10,10"}}), "--region takes"},
      {Options({{&O::size, "960x540"}, {&O::resolution, "half"}, {&O::region, "0,0,481,10"}}), "inside the 480x270 output"},
      {Options({{&O::output, "f_####.png"}, {&O::frames, "0-9"}, {&O::time, "2"}}), "--time sets the time of a single frame"},
      {Options({{&O::output, "f_####.png"}, {&O::loop, "48"}, {&O::fps, "24"}}), "--fps does not go with --loop"},
      {Options({{&O::fps, "24"}}), "--fps needs --frames"},
      {Options({{&O::output, "still.png"}, {&O::frames, "0-9"}}), "-o needs #### or %04d where the frame number goes when rendering 10 frames"},
      {Options({{&O::output, "f_%5d.png"}}), "-o takes %d or %0Nd"},
      {Options({{&O::output, "f.gif"}}), "-o takes a file name ending in the extension of an image format: PNG (.png)"},
      {Options({{&O::output, "f.png"}, {&O::format, "exr"}}), "--format exr does not match the extension of -o"},
      {Options({{&O::output, "-"}, {&O::format, "bmp"}}), "--format takes png, exr, tiff, jpeg, webp or dpx"},
      {Options({{&O::output, "f.png"}, {&O::compression, "piz"}}), "--compression for PNG takes a level from 0"},
      {Options({{&O::output, "f.exr"}, {&O::compression, "7"}}), "--compression for OpenEXR takes one of none, rle"},
      {Options({{&O::output, "f.exr"}, {&O::exr_colors, "srgb"}}), "--exr-colors takes linear"},
      {Options({{&O::output, "f.tif"}, {&O::exr_colors, "linear"}}), "--exr-colors applies to OpenEXR files"},
      {Options({{&O::depth, "12"}}), "--depth takes 8, 16 or 32"},
      {Options({{&O::time, "2e9"}}), "--time takes seconds from -1000000 to 1000000"},
  };
  for (const auto& c : cases) {
    RenderPlan plan;
    std::string error;
    EXPECT_FALSE(MakeRenderPlan(c.options, &plan, &error)) << c.must_say;
    EXPECT_NE(error.find(c.must_say), std::string::npos) << "expected: " << c.must_say << "\ngot: " << error;
  }
}

}  // namespace
}  // namespace standalone
