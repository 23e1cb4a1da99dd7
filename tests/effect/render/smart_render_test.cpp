// The values a frame derives before its block loop: conversions of the
// parameter values, time, downsampling, pixel aspect, pixel depth, tile size
// and base colour, seen through the render's test hook.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "effect/entry/param_table.h"
#include "effect/platform/win_services.h"
#include "effect/render/render_settings.h"
#include "effect/render/smart_render.h"
#include "effect/render/work_buffers.h"
#include "tests/effect/entry/fake_host.h"
#include "test_support/default_params.h"

namespace {

using fake::FakeHost;

// A copy that outlives the render. Its pointers to the work blocks are stale by the time a test
// reads it, so they may be compared with null but not followed.
RenderContext g_seen;
int g_probe_calls = 0;
bool g_blocks_prepared = false;  // seen while the blocks were still alive

// Called from inside the render, before the block loop. Anything that needs the work blocks
// themselves has to be checked here, because they are gone when SmartRender returns.
void Probe(const RenderContext& context) {
  g_seen = context;
  ++g_probe_calls;
  g_blocks_prepared = context.workspace && context.scratch;
  // Without both blocks the loops below would follow a null pointer.
  if (!g_blocks_prepared) return;
  for (const ThreadScratchSlot& slot : context.scratch->slots) {
    // Each slot's tile items must point at the cache in that same slot. A pointer to another
    // slot's cache would let two workers share it. Nothing may be marked busy before the first
    // tile.
    if (slot.tile_items.cache != &slot.block_cache || slot.busy != 0) g_blocks_prepared = false;
  }
  for (int32_t busy : context.workspace->pass_scratch_busy) {
    if (busy != 0) g_blocks_prepared = false;
  }
}

// Shared by all render tests here: it installs the probe, puts process-wide state back to a known
// start, and offers one checked render.
class SmartRenderValues : public ::testing::Test {
 protected:
  void SetUp() override {
    g_probe_calls = 0;
    g_smart_render_probe = &Probe;
    g_allocation_failed.store(0);
    // A count of 0 turns the forced failure off; a count of n makes the nth heap request from then
    // on fail.
    PlatformHeapFailNth(0);
    unsetenv("NERILUNE_EVALUATE_EVERY_PIXEL");
  }
  // Undone here as well as in SetUp, so a test that stops halfway leaves no hook, flag or forced
  // failure behind for tests outside this fixture.
  void TearDown() override {
    g_smart_render_probe = nullptr;
    g_allocation_failed.store(0);
    PlatformHeapFailNth(0);
    unsetenv("NERILUNE_EVALUATE_EVERY_PIXEL");
  }
  // Renders and returns the context the block loop received.
  const RenderContext& RenderSeen(FakeHost& host) {
    EXPECT_EQ(SmartRender(&host.in_data, &host.out_data, &host.render_extra), PF_Err_NONE);
    // Exactly one probe call is expected, so a test that renders in a loop must set the counter
    // back to 0 before each turn. The returned reference is to g_seen, which the next render
    // overwrites.
    EXPECT_EQ(g_probe_calls, 1);
    EXPECT_EQ(host.Outstanding(), 0);
    return g_seen;
  }
};

// The defaults as the render should read them.
ParamValues DefaultValues() { return DefaultParamValues(50, 50); }

// Compares with exact equality, since both sides come from the same derivation and should differ
// only if the inputs did. The macro puts the field's name in the failure message.
void ExpectSameSettings(const RenderSettings& got, const RenderSettings& want) {
#define SAME(field) EXPECT_EQ(got.field, want.field) << #field
  SAME(pattern_size); SAME(cell_size_pct); SAME(cell_size_random_pct); SAME(disperse_pct);
  SAME(edge_curve_pct); SAME(line_width_pct); SAME(line_width_random_pct);
  SAME(bubble_amount_pct); SAME(bubble_size_pct); SAME(wave_amount_pct); SAME(wave_size_pct);
  SAME(evolution_degrees); SAME(position_x); SAME(position_y); SAME(rotation_degrees);
  SAME(random_seed); SAME(output_mode); SAME(pixel_aspect); SAME(pixel_scale); SAME(cell_scale);
  SAME(pattern_per_pixel); SAME(seed); SAME(line_thickness); SAME(bubble_strength);
  SAME(wave_displacement); SAME(pattern_per_output_pixel); SAME(antialias_width);
  for (int c = 0; c < 3; ++c) {
    SAME(line_color[c]);
    SAME(cell_color[c]);
  }
#undef SAME
}

TEST_F(SmartRenderValues, DefaultParametersFeedTheSettings) {
  FakeHost host;
  host.in_data.current_time = 12;  // half a second
  host.in_data.time_scale = 24;
  const RenderContext& ctx = RenderSeen(host);
  RenderSettings want;
  // The time argument is 12 / 24 = 0.5 seconds. At 36 degrees per second that is the 18 degrees
  // expected below.
  DeriveRenderSettings(DefaultValues(), 1.0, 1.0, 1.0, 0.5, &want);
  ExpectSameSettings(ctx.settings, want);
  EXPECT_EQ(ctx.settings.evolution_degrees, 18.0);
}

TEST_F(SmartRenderValues, OutputGeometryComesFromTheWorld) {
  FakeHost host;
  host.MakeWorld(13, 7, 0);
  host.world.origin_x = 5;
  host.world.origin_y = -3;
  const RenderContext& ctx = RenderSeen(host);
  // The context keeps a pointer to the host's own world, not a copy, so drawing goes straight into
  // the host's pixels.
  EXPECT_EQ(ctx.output_world, &host.world);
  EXPECT_EQ(ctx.output_width, 13);
  EXPECT_EQ(ctx.output_height, 7);
  EXPECT_EQ(ctx.world_origin_x, 5.0);
  EXPECT_EQ(ctx.world_origin_y, -3.0);
  EXPECT_NE(ctx.workspace, nullptr);
  EXPECT_NE(ctx.scratch, nullptr);
  EXPECT_TRUE(g_blocks_prepared);
  // The probe sees the context before any block has been set up, so the block fields still hold
  // their starting values.
  EXPECT_EQ(ctx.block_x0, 0);
  EXPECT_EQ(ctx.tile_base, 0);
  EXPECT_EQ(ctx.evaluated_pixels, nullptr);
}

TEST_F(SmartRenderValues, ParameterConversions) {
  FakeHost host;
  // Points arrive as 16.16 fixed-point numbers: 0x18000 / 65536 = 1.5.
  host.SetPoint(kParamPosition, 0x00018000, -0x00010000);  // 1.5, -1
  host.SetAngle(kParamRotation, 45.5);
  host.SetSlider(kParamRandomSeed, 1234);
  host.SetAngle(kParamEvolution, -90.25);
  // With a speed of 0, time adds nothing and the evolution angle can be checked exactly.
  host.SetFloat(kParamEvolutionSpeed, 0.0);
  host.SetColor(kParamCellColor, 0, 128, 255);
  host.SetColor(kParamLineColor, 1, 2, 254);
  host.SetFloat(kParamWaveSize, 5.0);  // below its valid range: passed on as is
  const RenderContext& ctx = RenderSeen(host);
  const RenderSettings& s = ctx.settings;
  EXPECT_EQ(s.position_x, 1.5);
  EXPECT_EQ(s.position_y, -1.0);
  EXPECT_EQ(s.rotation_degrees, 45.5);
  EXPECT_EQ(s.random_seed, 1234);
  EXPECT_EQ(s.seed, static_cast<int32_t>(1234u * 7919u + 17u));
  EXPECT_EQ(s.evolution_degrees, -90.25);
  EXPECT_EQ(s.cell_color[0], 0.0f);
  EXPECT_EQ(s.cell_color[1], 128 / 255.0f);
  EXPECT_EQ(s.cell_color[2], 1.0f);
  EXPECT_EQ(s.line_color[0], 1 / 255.0f);
  EXPECT_EQ(s.line_color[1], 2 / 255.0f);
  EXPECT_EQ(s.line_color[2], 254 / 255.0f);
  // The raw percentage is passed through; the limit is applied only when the wave frequency is
  // derived.
  EXPECT_EQ(s.wave_size_pct, 5.0);
}

TEST_F(SmartRenderValues, ColourAlphaIsIgnored) {
  FakeHost host;
  // The pixel's first member is alpha, so red is 51 and 51 / 255 gives 0.2. The alpha of 0 must
  // not make the base transparent.
  host.values[kParamCellColor].u.cd.value = PF_Pixel{0, 51, 102, 153};
  const RenderContext& ctx = RenderSeen(host);
  EXPECT_EQ(ctx.settings.cell_color[0], 0.2f);
  EXPECT_EQ(ctx.base_alpha, 1.0f);
}

// ---- time ------------------------------------------------------------------------------

struct TimeCase {
  // The time is signed and the scale unsigned. They have to be converted before dividing, or a
  // negative time would wrap to a huge positive one.
  A_long current_time;
  A_u_long time_scale;
  double speed, evolution, expected_degrees;
};
class Time : public SmartRenderValues, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(Time, EvolutionTurnsWithTime) {
  const TimeCase& c = GetParam();
  FakeHost host;
  host.in_data.current_time = c.current_time;
  host.in_data.time_scale = c.time_scale;
  host.SetFloat(kParamEvolutionSpeed, c.speed);
  host.SetAngle(kParamEvolution, c.evolution);
  // The expected angle is evolution + speed x seconds x 36. For -24 / 24 that is 30 - 36 = -6.
  EXPECT_EQ(RenderSeen(host).settings.evolution_degrees, c.expected_degrees);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Time,
    ::testing::Values(TimeCase{240, 24, 1.0, 30.0, 390.0},   // 10 s: one full turn added
                      TimeCase{240, 0, 1.0, 30.0, 30.0},     // no time scale: time 0
                      TimeCase{-24, 24, 1.0, 30.0, -6.0},    // before the start
                      TimeCase{600, 600, 10.0, 0.0, 360.0},  // speed 10: a turn a second
                      TimeCase{0, 24, -2.0, 45.0, 45.0}));

// ---- downsampling and pixel aspect ----------------------------------------------------------

struct ScaleCase {
  // The factors are the host's fractions, 1/2 for half resolution, and the scales are their
  // reciprocals: full-resolution pixels per output pixel.
  PF_RationalScale dx, dy;
  double scale_x, scale_y;
};
class Downsample : public SmartRenderValues, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(Downsample, GivesScaleAndFullResolutionPosition) {
  const ScaleCase& c = GetParam();
  FakeHost host;
  host.in_data.downsample_x = c.dx;
  host.in_data.downsample_y = c.dy;
  host.SetPoint(kParamPosition, 10 << 16, 20 << 16);
  const RenderContext& ctx = RenderSeen(host);
  EXPECT_EQ(ctx.scale_x, c.scale_x);
  EXPECT_EQ(ctx.scale_y, c.scale_y);
  // The settings' single pixel scale follows the horizontal factor, even when the vertical one
  // differs.
  EXPECT_EQ(ctx.settings.pixel_scale, c.scale_x);
  // The host gives the position in downsampled pixels, so 10 at half resolution is 20 at full. The
  // expectation divides by the reciprocal, so that a scale such as 1/3 rounds the same way.
  EXPECT_EQ(ctx.settings.position_x, 10.0 / (1.0 / c.scale_x));
  EXPECT_EQ(ctx.settings.position_y, 20.0 / (1.0 / c.scale_y));
}

// Each axis falls back to 1 by itself: in the zero-numerator case x becomes 1 while y keeps its 3.
// A scale is used only if its numerator and denominator are positive.
INSTANTIATE_TEST_SUITE_P(
    Cases, Downsample,
    ::testing::Values(ScaleCase{{1, 2}, {1, 2}, 2.0, 2.0}, ScaleCase{{1, 1}, {1, 4}, 1.0, 4.0},
                      ScaleCase{{1, 0}, {5, 0}, 1.0, 1.0},     // zero denominators
                      ScaleCase{{-1, 2}, {-3, 1}, 1.0, 1.0},   // negative numerators
                      ScaleCase{{0, 3}, {1, 3}, 1.0, 3.0},     // zero numerator
                      ScaleCase{{3, 1}, {1, 1}, 1.0 / 3.0, 1.0}));

TEST_F(SmartRenderValues, PixelAspectFallsBackToSquare) {
  const struct {
    PF_RationalScale ratio;
    double aspect;
  } cases[] = {{{10, 11}, 10.0 / 11.0}, {{2, 1}, 2.0}, {{1, 0}, 1.0}, {{-2, 1}, 1.0}, {{0, 5}, 1.0}};
  for (const auto& c : cases) {
    // The fixture clears the counter once per test, but this test renders once per ratio.
    g_probe_calls = 0;
    FakeHost host;
    host.in_data.pixel_aspect_ratio = c.ratio;
    EXPECT_EQ(RenderSeen(host).settings.pixel_aspect, c.aspect) << c.ratio.num << "/" << c.ratio.den;
  }
}

// ---- pixel depth --------------------------------------------------------------------------

enum class WorldSuiteSetup { kNormal, kAbsent, kNullTable, kNoFunction, kQueryFails, kNoBasicSuite };

// deep_flag is the world's own flag and reported is what the world suite would answer. The last
// field says whether the render must have released the suite.
struct DepthCase {
  bool deep_flag;
  WorldSuiteSetup setup;
  PF_PixelFormat reported;
  int32_t expected;
  bool released;
};
class PixelDepth : public SmartRenderValues, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(PixelDepth, FollowsTheWorldSuiteWithTheDeepFlagAsFallback) {
  const DepthCase& c = GetParam();
  FakeHost host;
  // Pixels laid out for the depth the render will use, whatever the flag says.
  host.MakeWorld(8, 6, c.expected);
  // Set after the world is made, so the flag can contradict the real pixel layout. This shows
  // which of the two sources the render trusted.
  host.world.world_flags = c.deep_flag ? (host.world.world_flags | PF_WorldFlag_DEEP)
                                       : (host.world.world_flags & ~PF_WorldFlag_DEEP);
  host.pixel_format = c.reported;
  // Each setup breaks the suite lookup at one different step, from the missing basic suite to a
  // query that returns an error.
  switch (c.setup) {
    case WorldSuiteSetup::kNormal: break;
    case WorldSuiteSetup::kAbsent: host.RemoveSuite(kPFWorldSuite); break;
    case WorldSuiteSetup::kNullTable: host.suites[kPFWorldSuite].null_table = true; break;
    case WorldSuiteSetup::kNoFunction: host.world_suite.PF_GetPixelFormat = nullptr; break;
    case WorldSuiteSetup::kQueryFails: host.pixel_format_error = PF_Err_BAD_CALLBACK_PARAM; break;
    case WorldSuiteSetup::kNoBasicSuite: host.in_data.pica_basicP = nullptr; break;
  }
  EXPECT_EQ(RenderSeen(host).pixel_format, c.expected);
  // Every suite that was obtained must be given back once, also when its function is missing or
  // the query fails. Where no table was handed over, there is nothing to release.
  EXPECT_EQ(host.CountReleased(kPFWorldSuite), c.released ? 1 : 0);
  for (const fake::SuiteCall& call : host.released) EXPECT_EQ(call.version, 2);
}

constexpr PF_PixelFormat kUnknownFormat = 0x12345678;

// A known format from the suite overrides the flag. In all other cases the flag chooses between 16
// and 8 bits, so float is reached only through the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelDepth,
    ::testing::Values(
        DepthCase{true, WorldSuiteSetup::kNormal, PF_PixelFormat_ARGB32, kPixelFormat8Bit, true},  // "argb" wins
        DepthCase{false, WorldSuiteSetup::kNormal, PF_PixelFormat_ARGB32, kPixelFormat8Bit, true},
        DepthCase{false, WorldSuiteSetup::kNormal, PF_PixelFormat_ARGB64, kPixelFormat16Bit, true},
        DepthCase{true, WorldSuiteSetup::kNormal, PF_PixelFormat_ARGB128, kPixelFormatFloat, true},
        DepthCase{false, WorldSuiteSetup::kNormal, PF_PixelFormat_ARGB128, kPixelFormatFloat, true},
        DepthCase{true, WorldSuiteSetup::kNormal, kUnknownFormat, kPixelFormat16Bit, true},
        DepthCase{false, WorldSuiteSetup::kNormal, PF_PixelFormat_INVALID, kPixelFormat8Bit, true},
        DepthCase{true, WorldSuiteSetup::kQueryFails, PF_PixelFormat_ARGB128, kPixelFormat16Bit, true},
        DepthCase{true, WorldSuiteSetup::kNoFunction, PF_PixelFormat_ARGB128, kPixelFormat16Bit, true},
        DepthCase{true, WorldSuiteSetup::kAbsent, PF_PixelFormat_ARGB128, kPixelFormat16Bit, false},
        DepthCase{false, WorldSuiteSetup::kAbsent, PF_PixelFormat_ARGB128, kPixelFormat8Bit, false},
        DepthCase{true, WorldSuiteSetup::kNullTable, PF_PixelFormat_ARGB128, kPixelFormat16Bit, false},
        DepthCase{true, WorldSuiteSetup::kNoBasicSuite, PF_PixelFormat_ARGB128, kPixelFormat16Bit, false}));

// ---- output mode and base colour -------------------------------------------------------------

struct ModeCase {
  // Popup choices count from 1, so 0 and anything above 3 lie outside the menu; those give the
  // full pattern.
  A_long popup;  // what the host sends
  int32_t mode;
};
class OutputModes : public SmartRenderValues, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OutputModes, FoldToThreeModesWithTheirBaseColour) {
  FakeHost host;
  host.SetPopup(kParamOutput, GetParam().popup);
  host.SetColor(kParamCellColor, 51, 102, 153);
  host.SetColor(kParamLineColor, 255, 204, 0);
  const RenderContext& ctx = RenderSeen(host);
  ASSERT_EQ(ctx.settings.output_mode, GetParam().mode);
  // Starts from the full pattern's expectation, the opaque cell colour, and the other two modes
  // replace it.
  const float* want = ctx.settings.cell_color;
  float alpha = 1.0f;
  const float black[3] = {0.0f, 0.0f, 0.0f};
  if (GetParam().mode == kOutputLinesOnly) {
    want = ctx.settings.line_color;
    // Lines only starts from the line colour at zero alpha. The colour is there already, so only
    // the alpha has to rise where a line is drawn.
    alpha = 0.0f;
  } else if (GetParam().mode == kOutputHeightMap) {
    want = black;
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(ctx.base_color[c], want[c]) << c;
  EXPECT_EQ(ctx.base_alpha, alpha);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputModes,
                         ::testing::Values(ModeCase{1, kOutputFullPattern}, ModeCase{2, kOutputLinesOnly},
                                           ModeCase{3, kOutputHeightMap}, ModeCase{0, kOutputFullPattern},
                                           ModeCase{4, kOutputFullPattern}, ModeCase{-1, kOutputFullPattern},
                                           ModeCase{100, kOutputFullPattern}));

// ---- tile size --------------------------------------------------------------------------------

struct TileCase {
  // Only the horizontal factor varies, as the tile size follows the pixel scale, which is taken
  // from x.
  double pattern_size;
  PF_RationalScale dx;
  int32_t tile;
};
class TileSize : public SmartRenderValues, public ::testing::WithParamInterface<TileCase> {};

// The size is pattern size x cell scale / pixel scale x 0.5, rounded down and held between 16 and
// 128. At 99 this gives 49.5, so 49; at 100 and half resolution it gives 25.
TEST_P(TileSize, IsHalfACellInOutputPixelsClamped) {
  FakeHost host;
  host.SetFloat(kParamDisperse, 0.0);  // cell scale exactly 1
  host.SetFloat(kParamPatternSize, GetParam().pattern_size);
  host.in_data.downsample_x = GetParam().dx;
  EXPECT_EQ(RenderSeen(host).tile_size, GetParam().tile);
}

// The limits must apply before the conversion to an integer, because converting NaN or infinity is
// undefined. NaN ends at the minimum and infinity at the maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileSize,
    ::testing::Values(TileCase{100, {1, 1}, 50}, TileCase{99, {1, 1}, 49},
                      TileCase{100, {1, 2}, 25},    // half resolution: half the pixels
                      TileCase{31.9, {1, 1}, 16},   // 15.95 rises to the minimum
                      TileCase{257, {1, 1}, 128},   // 128.5 falls to the maximum
                      TileCase{5000, {1, 1}, 128},
                      TileCase{1, {1, 1}, 16},      // no floor at 2 here
                      TileCase{100, {1000, 1}, 128},  // pixel scale floored at 0.01
                      TileCase{std::numeric_limits<double>::quiet_NaN(), {1, 1}, 16},
                      TileCase{std::numeric_limits<double>::infinity(), {1, 1}, 128}));

TEST_F(SmartRenderValues, TileSizeUsesTheCellScale) {
  FakeHost host;  // "Disperse" 100: R = sqrt(0.8)
  host.SetFloat(kParamPatternSize, 100);
  // 100 x 0.894 x 0.5 is 44.7, so the tile is 44 pixels, against 50 with no disperse.
  EXPECT_EQ(RenderSeen(host).tile_size, static_cast<int32_t>(std::floor(100 * std::sqrt(0.8) * 0.5)));
}

// ---- internal switch ------------------------------------------------------------------------

TEST_F(SmartRenderValues, EvaluateEveryPixelSwitchIsNeverSetByTheProduct) {
  // The product has no setting outside its parameters: not even an
  // environment variable turns the switch or the counter on.
  for (const char* value : {static_cast<const char*>(nullptr), "1", "0", "yes"}) {
    // The null entry stands for the variable not being set at all. The last argument makes each
    // value replace the one before.
    if (value) setenv("NERILUNE_EVALUATE_EVERY_PIXEL", value, 1);
    else unsetenv("NERILUNE_EVALUATE_EVERY_PIXEL");
    g_probe_calls = 0;
    FakeHost host;
    const RenderContext& seen = RenderSeen(host);
    EXPECT_EQ(seen.evaluate_every_pixel, 0) << (value ? value : "unset");
    EXPECT_EQ(seen.evaluated_pixels, nullptr) << (value ? value : "unset");
  }
}

// ---- allocation-failure flag ------------------------------------------------------------------

// The process-wide flag may have been set by another frame rendering at the
// same time: a frame reports only the failures recorded in its own
// workspace, and leaves the flag to the frame that had them.
TEST_F(SmartRenderValues, AnotherFramesRecordedFailureDoesNotFailThisFrame) {
  // Stands in for a failure recorded by another frame. This frame must succeed regardless, and the
  // flag must still be 1 afterwards.
  g_allocation_failed.store(1);
  {
    FakeHost host;
    EXPECT_EQ(SmartRender(&host.in_data, &host.out_data, &host.render_extra), PF_Err_NONE);
    EXPECT_EQ(host.Outstanding(), 0);
  }
  EXPECT_EQ(g_allocation_failed.load(), 1);
}

// A frame whose own growth fails reports it once, and resets the flag.
TEST_F(SmartRenderValues, AFramesOwnGrowthFailureIsReportedOnce) {
  {
    FakeHost host;
    PlatformHeapFailNth(3);  // after the two work blocks: the first growth
    // An allocation that fails in the middle of shading has to reach the host as an error, not
    // leave a frame that looks finished.
    EXPECT_EQ(SmartRender(&host.in_data, &host.out_data, &host.render_extra), PF_Err_OUT_OF_MEMORY);
    PlatformHeapFailNth(0);
    // Even the failed frame must hand back everything it took from the host.
    EXPECT_EQ(host.Outstanding(), 0);
  }
  EXPECT_EQ(g_allocation_failed.load(), 0);
  FakeHost next;
  // A second frame in the same process must succeed, as nothing of the earlier failure may linger.
  EXPECT_EQ(SmartRender(&next.in_data, &next.out_data, &next.render_extra), PF_Err_NONE);
}

TEST_F(SmartRenderValues, AnAbortedFrameReturnsItsAbortEvenAfterAFailedGrowth) {
  FakeHost host;
  // Both things go wrong in this frame: the host cancels and a growth fails. The cancel code wins
  // over the out-of-memory error.
  host.abort_code = PF_Interrupt_CANCEL;
  PlatformHeapFailNth(3);
  EXPECT_EQ(SmartRender(&host.in_data, &host.out_data, &host.render_extra), PF_Interrupt_CANCEL);
  PlatformHeapFailNth(0);
  EXPECT_EQ(host.Outstanding(), 0);
}

TEST_F(SmartRenderValues, FramesThatStopEarlyLeaveTheFlagAlone) {
  // The flag serves as a marker: a frame that returns before its block loop must neither clear it
  // nor report it.
  g_allocation_failed.store(1);
  {
    FakeHost host;  // a check-out fails
    host.checkout_fail_index = kParamWaveSize;
    EXPECT_EQ(SmartRender(&host.in_data, &host.out_data, &host.render_extra), PF_Err_INVALID_INDEX);
  }
  {
    FakeHost host;  // nothing to draw
    // An empty world counts as success, with no drawing.
    host.MakeWorld(0, 0, 0);
    EXPECT_EQ(SmartRender(&host.in_data, &host.out_data, &host.render_extra), PF_Err_NONE);
  }
  {
    FakeHost host;  // a work block cannot be had
    // The first heap request is a work block, so the render stops before shading, unlike a failure
    // at the third request.
    PlatformHeapFailNth(1);
    EXPECT_EQ(SmartRender(&host.in_data, &host.out_data, &host.render_extra), PF_Err_OUT_OF_MEMORY);
    PlatformHeapFailNth(0);
  }
  EXPECT_EQ(g_allocation_failed.load(), 1);
  // Confirms that all three frames ended before the probe, so the unchanged flag comes from the
  // early returns.
  EXPECT_EQ(g_probe_calls, 0);  // none of them reached the block loop
}

}  // namespace
