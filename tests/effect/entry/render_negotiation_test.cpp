// Dynamic flags and smart pre-render through the module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/effect/entry/fake_host.h"
#include "tests/effect/entry/module_loader.h"

namespace {

using fake::FakeHost;
using fake::RunCommand;

constexpr int kEvolutionSpeed = 24;
constexpr int kOutput = 28;
// Must not contain PF_OutFlag_NON_PARAM_VARY itself, because the check in FlagAfterQuery masks
// that flag out before comparing with this value.
constexpr A_long kOtherBits = 0x02008020;  // every bit the query must leave alone

// ---- dynamic flags ------------------------------------------------------------------

// Runs the query twice, once with the flag set and once with it clear, and
// returns whether the flag ended set; both runs must agree and keep every
// other bit.
bool FlagAfterQuery(FakeHost& host) {
  bool results[2];
  for (int start = 0; start < 2; ++start) {
    // Starting from both states shows that the command really assigns the flag. One that could set
    // it but not clear it would pass the first run and fail the second.
    host.out_data.out_flags = kOtherBits | (start ? PF_OutFlag_NON_PARAM_VARY : 0);
    EXPECT_EQ(RunCommand(PF_Cmd_QUERY_DYNAMIC_FLAGS, &host.in_data, &host.out_data, nullptr),
              PF_Err_NONE);
    EXPECT_EQ(host.out_data.out_flags & ~PF_OutFlag_NON_PARAM_VARY, kOtherBits);
    results[start] = (host.out_data.out_flags & PF_OutFlag_NON_PARAM_VARY) != 0;
  }
  EXPECT_EQ(results[0], results[1]);
  // Checked after both runs, and the host keeps its call records across them. A test that counts
  // calls therefore sees those of two queries.
  EXPECT_EQ(host.Outstanding(), 0);
  EXPECT_EQ(host.bad_checkins, 0);
  return results[0];
}

TEST(DynamicFlags, StillEvolutionWithoutKeyframesLetsFramesBeReused) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  // A negative count is treated like zero: neither reports a keyframe.
  for (PF_KeyIndex keys : {0, -1}) {
    FakeHost host;
    host.SetFloat(kEvolutionSpeed, 0.0);
    host.keyframe_count = keys;
    EXPECT_FALSE(FlagAfterQuery(host)) << "key count " << keys;
    // Guards the index on the next line, which would read an empty vector if the count had not
    // been asked for.
    ASSERT_FALSE(host.keyframe_count_queries.empty());
    EXPECT_EQ(host.keyframe_count_queries[0], kEvolutionSpeed);
    // Two queries ran inside FlagAfterQuery, so this is one suite acquisition for each.
    EXPECT_EQ(host.acquired.size(), 2u);
    EXPECT_EQ(host.released, host.acquired);
    ASSERT_FALSE(host.checked_out.empty());
    EXPECT_EQ(host.checked_out[0], kEvolutionSpeed);
  }
}

TEST(DynamicFlags, ChecksOutAtTheCommandsTime) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  // Time, step and scale are all different, so passing them in the wrong order would show. The
  // flag that the query returns does not matter here.
  host.in_data.current_time = 1234;
  host.in_data.time_step = 7;
  host.in_data.time_scale = 600;
  FlagAfterQuery(host);
  ASSERT_FALSE(host.checkout_times.empty());
  EXPECT_EQ(host.checkout_times[0], 1234);
  EXPECT_EQ(host.checkout_steps[0], 7);
  EXPECT_EQ(host.checkout_scales[0], 600u);
}

TEST(DynamicFlags, AnyMovingSpeedMarksFramesAsVarying) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  // The tiny values of both signs rule out a tolerance around zero and a test for positive speeds
  // alone. NaN has to count as moving, although an ordered comparison with it is false.
  for (double speed : {0.001, -0.001, 1.0, std::numeric_limits<double>::quiet_NaN()}) {
    FakeHost host;
    host.SetFloat(kEvolutionSpeed, speed);
    EXPECT_TRUE(FlagAfterQuery(host)) << speed;
    // A speed other than zero settles the answer, so the suite is not acquired and the keyframes
    // are not counted.
    EXPECT_TRUE(host.keyframe_count_queries.empty());
    EXPECT_TRUE(host.acquired.empty());
  }
}

TEST(DynamicFlags, AnyKeyframeMarksFramesAsVarying) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  for (PF_KeyIndex keys : {1, 2, 5}) {
    FakeHost host;
    host.SetFloat(kEvolutionSpeed, 0.0);  // zero now, but animated
    host.keyframe_count = keys;
    EXPECT_TRUE(FlagAfterQuery(host)) << keys;
    // The early answer after finding a keyframe must still give back what was acquired.
    EXPECT_EQ(host.released, host.acquired);
  }
}

TEST(DynamicFlags, UnreadableSpeedMarksFramesAsVarying) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  host.SetFloat(kEvolutionSpeed, 0.0);
  // When the speed cannot be read, the query has to assume that frames vary; the opposite guess
  // would let stale frames be reused.
  host.checkout_fail_index = kEvolutionSpeed;
  EXPECT_TRUE(FlagAfterQuery(host));
  // A checkout that failed hands out nothing, so there is nothing to check in.
  EXPECT_TRUE(host.checked_in.empty());
  EXPECT_TRUE(host.acquired.empty());
}

TEST(DynamicFlags, MissingParamUtilsSuiteMarksFramesAsVarying) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  {
    FakeHost host;
    host.SetFloat(kEvolutionSpeed, 0.0);
    host.RemoveSuite(kPFParamUtilsSuite);
    EXPECT_TRUE(FlagAfterQuery(host));
    EXPECT_TRUE(host.released.empty());
  }
  {
    FakeHost host;
    host.SetFloat(kEvolutionSpeed, 0.0);
    host.suites[kPFParamUtilsSuite].null_table = true;
    EXPECT_TRUE(FlagAfterQuery(host));
    EXPECT_TRUE(host.released.empty());  // no table, nothing to release
  }
  {
    FakeHost host;
    host.SetFloat(kEvolutionSpeed, 0.0);
    // Without this pointer no suite can be acquired at all, and the query has to notice that
    // before using it.
    host.in_data.pica_basicP = nullptr;
    EXPECT_TRUE(FlagAfterQuery(host));
  }
}

TEST(DynamicFlags, KeyframeCountUnavailableMarksFramesAsVaryingAndReleases) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  {
    FakeHost host;
    host.SetFloat(kEvolutionSpeed, 0.0);
    // The suite itself is acquired here and only the function is missing, so the release is still
    // owed: one for each of the two queries.
    host.param_utils_suite.PF_GetKeyframeCount = nullptr;
    EXPECT_TRUE(FlagAfterQuery(host));
    EXPECT_EQ(host.released, host.acquired);
    EXPECT_EQ(host.released.size(), 2u);
  }
  {
    FakeHost host;
    host.SetFloat(kEvolutionSpeed, 0.0);
    host.keyframe_count = 0;
    // The count stays 0, which on its own would mean that frames can be reused. The error code
    // alone has to turn the answer round.
    host.keyframe_count_error = PF_Err_INVALID_INDEX;
    EXPECT_TRUE(FlagAfterQuery(host));
    EXPECT_EQ(host.released, host.acquired);
    ASSERT_FALSE(host.released.empty());
    // The release has to name the suite and version that were acquired.
    EXPECT_EQ(host.released[0], (fake::SuiteCall{"PF Param Utils Suite", 3}));
  }
}

// ---- smart pre-render ----------------------------------------------------------------

struct PreRenderCase {
  // Width and height are the layer at full resolution, dx and dy the downsample fractions. The
  // request and result are in scaled pixels, and w and h are the scaled size, rounded up: 1921 at
  // 1/2 is 960.5 and gives 961.
  A_long width, height;
  PF_RationalScale dx, dy;
  PF_LRect request;
  PF_LRect result;
  A_long w, h;
};

class PreRender : public ::testing::TestWithParam<PreRenderCase> {};

TEST_P(PreRender, ClipsTheRequestToTheScaledLayer) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  const PreRenderCase& c = GetParam();
  FakeHost host;
  host.in_data.width = c.width;
  host.in_data.height = c.height;
  host.in_data.downsample_x = c.dx;
  host.in_data.downsample_y = c.dy;
  host.pre_render_input.output_request.rect = c.request;
  // A non-zero fill makes writes visible: a field the command skips keeps the pattern, and one it
  // should leave alone can be compared with the copy below.
  std::memset(&host.pre_render_output, 0xCD, sizeof(host.pre_render_output));
  PF_PreRenderOutput before = host.pre_render_output;
  std::memset(&host.out_data, 0x5A, sizeof(host.out_data));
  PF_OutData out_before;
  // Copied byte by byte rather than assigned, so that padding bytes match too when memcmp compares
  // the whole structure afterwards.
  std::memcpy(&out_before, &host.out_data, sizeof(out_before));

  ASSERT_EQ(RunCommand(PF_Cmd_SMART_PRE_RENDER, &host.in_data, &host.out_data,
                       &host.pre_render_extra),
            PF_Err_NONE);

  const PF_PreRenderOutput& out = host.pre_render_output;
  // The right and bottom edges are cut to the layer but do not fall below left and top. A request
  // from 3000 to 3100 on a layer 1920 wide would end at 1920, so its right edge becomes 3000 and
  // the width is zero.
  EXPECT_EQ(out.result_rect.left, c.result.left);
  EXPECT_EQ(out.result_rect.top, c.result.top);
  EXPECT_EQ(out.result_rect.right, c.result.right);
  EXPECT_EQ(out.result_rect.bottom, c.result.bottom);
  // The maximum rectangle depends on the scaled layer alone and starts at the origin even when the
  // request lies elsewhere.
  EXPECT_EQ(out.max_result_rect.left, 0);
  EXPECT_EQ(out.max_result_rect.top, 0);
  EXPECT_EQ(out.max_result_rect.right, c.w);
  EXPECT_EQ(out.max_result_rect.bottom, c.h);
  // Nothing else is written.
  EXPECT_EQ(out.flags, before.flags);
  EXPECT_EQ(out.pre_render_data, before.pre_render_data);
  EXPECT_EQ(out.reserved, before.reserved);
  EXPECT_EQ(std::memcmp(&out_before, &host.out_data, sizeof(out_before)), 0);
  EXPECT_EQ(host.Outstanding(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreRender,
    ::testing::Values(
        // Whole layer at full resolution.
        PreRenderCase{1920, 1080, {1, 1}, {1, 1}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1920, 1080},
        // Oversized request is clipped.
        PreRenderCase{1920, 1080, {1, 1}, {1, 1}, {-10, -5, 5000, 5000}, {0, 0, 1920, 1080}, 1920, 1080},
        // Odd width at half resolution rounds up.
        PreRenderCase{1921, 1081, {1, 2}, {1, 2}, {0, 0, 2000, 2000}, {0, 0, 961, 541}, 961, 541},
        // Request wholly right of and below the layer: empty, anchored at its start.
        PreRenderCase{1920, 1080, {1, 1}, {1, 1}, {3000, 2000, 3100, 2100}, {3000, 2000, 3000, 2000}, 1920, 1080},
        // Inverted request collapses to an empty rectangle.
        PreRenderCase{100, 100, {1, 1}, {1, 1}, {50, 60, 10, 20}, {50, 60, 50, 60}, 100, 100},
        // A sub-rectangle passes unchanged; quarter resolution vertically.
        PreRenderCase{400, 400, {1, 1}, {1, 4}, {10, 10, 20, 20}, {10, 10, 20, 20}, 400, 100},
        // A zero denominator counts as full resolution.
        PreRenderCase{640, 480, {1, 0}, {3, 0}, {0, 0, 1000, 1000}, {0, 0, 640, 480}, 640, 480}));

// Each pair holds the output popup's value and whether the result is expected to be solid.
class Solid : public ::testing::TestWithParam<std::pair<A_long, bool>> {};

TEST_P(Solid, OnlyLinesOnlyLeavesTransparentPixels) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  host.SetPopup(kOutput, GetParam().first);
  // Starts at the opposite of the expected value, so the test fails if the command leaves the
  // field untouched.
  host.pre_render_output.solid = !GetParam().second;
  ASSERT_EQ(RunCommand(PF_Cmd_SMART_PRE_RENDER, &host.in_data, &host.out_data,
                       &host.pre_render_extra),
            PF_Err_NONE);
  EXPECT_EQ(host.pre_render_output.solid != 0, GetParam().second);
  // The output choice is the single parameter pre-render reads; the rectangles come from the layer
  // size, the downsample factors and the request.
  EXPECT_EQ(host.checked_out, std::vector<int>{kOutput});
  EXPECT_EQ(host.checked_in, std::vector<int>{kOutput});
}

INSTANTIATE_TEST_SUITE_P(Outputs, Solid,
                         ::testing::Values(std::make_pair(1, true), std::make_pair(2, false),
                                           std::make_pair(3, true)));

TEST(PreRenderFailure, UnreadableOutputIsNotSolidButRectanglesAreWritten) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  host.in_data.width = 300;
  host.in_data.height = 200;
  host.pre_render_input.output_request.rect = {0, 0, 300, 200};
  // Starts as solid, so the 0 expected below has to be written by the failure path.
  host.pre_render_output.solid = 1;
  host.checkout_fail_index = kOutput;
  ASSERT_EQ(RunCommand(PF_Cmd_SMART_PRE_RENDER, &host.in_data, &host.out_data,
                       &host.pre_render_extra),
            PF_Err_NONE);
  // Not solid is the cautious answer when the output choice is unknown, as a wrong claim of solid
  // would hide transparent pixels. The failed checkout does not become the command's result, and
  // the host still gets usable rectangles.
  EXPECT_EQ(host.pre_render_output.solid, 0);
  EXPECT_EQ(host.pre_render_output.max_result_rect.right, 300);
  EXPECT_EQ(host.pre_render_output.result_rect.bottom, 200);
  EXPECT_TRUE(host.checked_in.empty());
}

}  // namespace
