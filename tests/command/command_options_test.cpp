// The render command's options: what each takes, the plan it makes, and
// messages that name the option and its valid range. The words go through
// the command's own option readers (render_args.h), as on the command line.
#include "command/cli/command_options.h"

#include <gtest/gtest.h>

#include "tests/command/render_args.h"

namespace nerilune_command {
namespace {

using Args = std::vector<std::string>;

// A row without --depth shows the default its format brings, 8 for PNG and TIFF and 32 for EXR,
// while the --depth 16 row shows that a written depth wins. The name a.EXR checks that the case of
// the extension does not matter. The name "-" has no extension to go by, so the plan is PNG unless
// --format says otherwise.
TEST(CommandOptions, TheFormatSetsTheDefaultDepthAndTheStream) {
  const struct {
    Args args;
    ImageFormat format;
    int depth;
    bool to_stdout;
  } cases[] = {
      {{"-o", "a.png"}, ImageFormat::kPng, 8, false},
      {{"-o", "a.EXR"}, ImageFormat::kExr, 32, false},
      {{"-o", "a.exr", "--depth", "16"}, ImageFormat::kExr, 16, false},
      {{"-o", "a.tiff"}, ImageFormat::kTiff, 8, false},
      {{"-o", "-", "--frames", "0-4"}, ImageFormat::kPng, 8, true},
      {{"-o", "-", "--format", "exr"}, ImageFormat::kExr, 32, true},
  };
  for (const auto& c : cases) {
    RenderPlan plan;
    std::string error;
    // The messages print args[1], so each row has to begin with -o and its file name. A failed
    // ASSERT leaves the whole test, so the rows after it are not tried.
    ASSERT_TRUE(PlanFromArgs(c.args, &plan, &error)) << c.args[1] << ": " << error;
    EXPECT_EQ(plan.format, c.format) << c.args[1];
    EXPECT_EQ(plan.depth, c.depth) << c.args[1];
    EXPECT_EQ(plan.to_stdout, c.to_stdout) << c.args[1];
  }
}

TEST(CommandOptions, PlansSequencesLoopsAndGeometry) {
  RenderPlan plan;
  std::string error;
  ASSERT_TRUE(PlanFromArgs({"-o", "f_####.png", "--frames", "10-19", "--fps", "29.97", "--size", "1921x1080",
                            "--resolution", "half", "--pixel-aspect", "10/11", "--region", "0,0,961,540"},
                           &plan, &error))
      << error;
  EXPECT_TRUE(plan.has_frames);
  EXPECT_EQ(plan.first, 10);
  EXPECT_EQ(plan.last, 19);
  // The rate is held as an exact fraction: 29.97 becomes 2997/100, not the broadcast rate
  // 30000/1001.
  EXPECT_EQ(plan.fps.num, 2997);
  EXPECT_EQ(plan.fps.den, 100);
  EXPECT_EQ(plan.downsample, 2);
  // Half of 1921 is 960.5, which gives 961. The region 961 wide and 540 high therefore fills the
  // output exactly, and would be refused if the width were rounded down to 960.
  EXPECT_EQ(plan.OutputWidth(), 961);  // rounded up, as the effect sizes its output
  EXPECT_EQ(plan.pixel_aspect.num, 10);
  EXPECT_EQ(plan.pixel_aspect.den, 11u);
  // This has to be an ASSERT, since the next line dereferences the optional. The right edge is X +
  // W, here 0 + 961.
  ASSERT_TRUE(plan.region.has_value());
  EXPECT_EQ(plan.region->right, 961);

  // The same plan is passed again, so these checks also need values from the call before, such as
  // frames 10 to 19, to be gone from it.
  ASSERT_TRUE(PlanFromArgs({"-o", "l_%03d.exr", "--loop", "48"}, &plan, &error)) << error;
  // Without --frames a loop is planned whole, from frame 0 to 48 - 1 = 47.
  EXPECT_EQ(plan.loop_frames, 48);
  EXPECT_EQ(plan.first, 0);
  EXPECT_EQ(plan.last, 47);

  // Part of a loop, including the frame one past its end.
  ASSERT_TRUE(PlanFromArgs({"-o", "one.png", "--loop", "48", "--frames", "48"}, &plan, &error)) << error;
  // The count includes both ends, 48 - 48 + 1 = 1, so a name without a place for the frame number
  // is accepted.
  EXPECT_EQ(plan.first, 48);
  EXPECT_EQ(plan.FrameCount(), 1);

  // No -o is given here, and the plan is still made. The time is kept as a fraction in lowest
  // terms: 2.5 becomes 5/2.
  ASSERT_TRUE(PlanFromArgs({"--time", "2.5"}, &plan, &error)) << error;
  EXPECT_FALSE(plan.has_frames);
  EXPECT_EQ(plan.time.num, 5);
  EXPECT_EQ(plan.time.den, 2);
}

// The options are read in the order the command adds them, not the order
// they are written in: a region written before --size lies inside that size.
TEST(CommandOptions, ARegionWrittenFirstIsReadInsideTheSizeAndScale) {
  RenderPlan plan;
  std::string error;
  // Half of 960x540 is 480x270, so a region 480 wide just fits. Measured against the full size,
  // the 481 tried below would pass too.
  ASSERT_TRUE(PlanFromArgs({"--region", "0,0,480,270", "--resolution", "half", "--size", "960x540"}, &plan, &error))
      << error;
  ASSERT_TRUE(plan.region.has_value());
  EXPECT_EQ(plan.region->right, 480);
  // One pixel too wide: 0 + 481 goes past the scaled width of 480.
  EXPECT_FALSE(PlanFromArgs({"--region", "0,0,481,10", "--resolution", "half", "--size", "960x540"}, &plan, &error));
  EXPECT_NE(error.find("inside the 480x270 output"), std::string::npos) << error;
}

// An empty word leaves an option out, as if it were not written.
TEST(CommandOptions, AnEmptyWordLeavesAnOptionOut) {
  RenderPlan plan;
  std::string error;
  // Receives the options as they were read, before defaults fill the plan, so an option left out
  // can be told from one whose value equals its default.
  RenderOptions read;
  ASSERT_TRUE(PlanFromArgs({"-o", "a.png", "--depth", "", "--frames", "", "--fps", "", "--loop", "", "--time", "",
                            "--threads", "", "--format", "", "--exr-colors", "", "--background", "", "--region", ""},
                           &plan, &error, &read))
      << error;
  EXPECT_FALSE(read.depth || read.frames || read.fps || read.loop || read.time || read.threads || read.format ||
               read.exr_colors || read.background || read.region);
  // With the depth left out, the PNG default applies.
  EXPECT_EQ(plan.depth, 8);
  EXPECT_FALSE(plan.has_frames);
}

TEST(CommandOptions, BadValuesNameTheOptionAndItsRange) {
  const struct {
    Args args;
    // Part of the expected message, not all of it. One row for an option usually spells out the
    // range, and its other rows stop at the option's name, so rewording a message means changing
    // few rows.
    const char* must_say;
  } cases[] = {
      {{"-o", "f_####.png", "--frames", "5-2"}, "--frames takes A-B (or a single frame A) with whole numbers 0 <= A <= B <= 9999999, not \"5-2\""},
      {{"-o", "f_####.png", "--frames", "-3-4"}, "--frames takes A-B"},
      {{"-o", "f_####.png", "--frames", "1-x"}, "--frames takes A-B"},
      {{"-o", "f_####.png", "--frames", "0-9", "--fps", "0"}, "--fps takes frames per second from 0.01 to 1000"},
      {{"-o", "f_####.png", "--frames", "0-9", "--fps", "5000"}, "--fps takes"},
      {{"-o", "f_####.png", "--frames", "0-9", "--fps", "-24"}, "--fps takes"},
      {{"-o", "f_####.png", "--loop", "0"}, "--loop takes a whole number of frames from 1 to 100000, not \"0\""},
      {{"--resolution", "double"}, "--resolution takes full, half, third or quarter, not \"double\""},
      {{"--pixel-aspect", "0/1"}, "--pixel-aspect takes N/D with whole numbers from 1 to 10000 and a ratio from 0.1 to 10"},
      {{"--pixel-aspect", "100/1"}, "--pixel-aspect takes"},
      {{"--pixel-aspect", "wide"}, "--pixel-aspect takes"},
      {{"--size", "960x540", "--region", "0,0,0,10"}, "--region takes X,Y,W,H in whole pixels inside the 960x540 output: X from 0 to 959, Y from 0 to 539, W from 1 to 960 - X, H from 1 to 540 - Y; not \"0,0,0,10\""},
      {{"--size", "960x540", "--region", "900,0,100,10"}, "--region takes"},
      {{"--size", "960x540", "--region", "1,2,3"}, "--region takes"},
      {{"--size", "960x540", "--region", "1,2,3,4,5"}, "--region takes"},
      {{"--size", "960x540", "--region", "-1,0,10,10"}, "--region takes"},
      {{"--size", "960x540", "--resolution", "half", "--region", "0,0,481,10"}, "inside the 480x270 output"},
      {{"-o", "f_####.png", "--frames", "0-9", "--time", "2"}, "--time sets the time of a single frame"},
      {{"-o", "f_####.png", "--loop", "48", "--fps", "24"}, "--fps does not go with --loop"},
      {{"--fps", "24"}, "--fps needs --frames"},
      {{"-o", "still.png", "--frames", "0-9"}, "-o needs #### or %04d where the frame number goes when rendering 10 frames"},
      {{"-o", "f_%5d.png"}, "-o takes %d or %0Nd"},
      {{"-o", "f.gif"}, "-o takes a file name ending in the extension of an image format: PNG (.png)"},
      {{"-o", "f.png", "--format", "exr"}, "--format exr does not match the extension of -o"},
      {{"-o", "-", "--format", "bmp"}, "--format takes png, exr, tiff, jpeg, webp or dpx"},
      {{"-o", "f.png", "--compression", "piz"}, "--compression for PNG takes a level from 0"},
      {{"-o", "f.exr", "--compression", "7"}, "--compression for OpenEXR takes one of none, rle"},
      {{"-o", "f.exr", "--exr-colors", "srgb"}, "--exr-colors takes linear"},
      {{"-o", "f.tif", "--exr-colors", "linear"}, "--exr-colors applies to OpenEXR files"},
      {{"--depth", "12"}, "--depth takes 8, 16 or 32"},
      {{"--time", "2e9"}, "--time takes seconds from -1000000 to 1000000"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so that a message left by an earlier row cannot satisfy the search
    // below.
    RenderPlan plan;
    std::string error;
    // EXPECT, not ASSERT, so that one wrongly accepted row does not hide the results of the rest.
    EXPECT_FALSE(PlanFromArgs(c.args, &plan, &error)) << c.must_say;
    EXPECT_NE(error.find(c.must_say), std::string::npos) << "expected: " << c.must_say << "\ngot: " << error;
  }
}

}  // namespace
}  // namespace nerilune_command
