// The banner row: where the banner lands for rows of different sizes, what
// is handed to the drawing suites, and that every suite acquired is
// released whatever fails.
#include "effect/ui/banner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/effect/ui/fake_drawing_host.h"
#include "effect/ui/banner_artwork.h"

namespace {

// Sends made-up events to BannerEvent and reads the outcome from FakeDrawingHost: the log of
// calls, the last transform and origin, the painted canvas and the suites still held. Each test
// builds its own host, changes its switches before the event and inspects it afterwards. Expected
// log entries are built with the same key format the fake writes, so the two can be compared as
// strings. The converted artwork belongs to the process and not to the host, so it carries over
// from one test to the next.
std::string Key(const char* name, int32_t version) { return FakeDrawingHost::SuiteKey(name, version); }

// All four are expected in this order even when an earlier one is refused.
const std::vector<std::string> kAcquireOrder = {
    "acquire " + Key(kPFEffectCustomUISuite, 2), "acquire " + Key(kDRAWBOT_DrawSuite, 1),
    "acquire " + Key(kDRAWBOT_SupplierSuite, 1), "acquire " + Key(kDRAWBOT_SurfaceSuite, 2)};
// The exact reverse of the acquire order.
const std::vector<std::string> kReleaseOrder = {
    "release " + Key(kDRAWBOT_SurfaceSuite, 2), "release " + Key(kDRAWBOT_SupplierSuite, 1),
    "release " + Key(kDRAWBOT_DrawSuite, 1), "release " + Key(kPFEffectCustomUISuite, 2)};

// Keeps the order of the log, so the result can be compared with the order lists above; no match
// gives an empty vector. The match is case-sensitive, so "release " does not pick up
// ReleaseObject.
std::vector<std::string> CallsStartingWith(const FakeDrawingHost& host, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : host.calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

// ---- placement ------------------------------------------------------------

struct PlacementCase {
  // Becomes the test's name suffix, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  // Origin and size; DrawEvent turns them into right and bottom edges.
  int32_t left, top, width, height;
  // Row units per artwork pixel: 240 / 480 = 0.5 for the designed row.
  float scale;
  PF_Rect painted;  // where the banner shows in row units
};

class BannerPlacement : public testing::TestWithParam<PlacementCase> {};

// Checks the same placement twice: as the matrix handed to Transform, and as pixels on the canvas
// after the fake has applied that matrix and the origin.
TEST_P(BannerPlacement, BannerLandsFlushLeftCentredAndNoLargerThanTheRow) {
  const PlacementCase& c = GetParam();
  FakeDrawingHost host;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(c.left, c.top, c.width, c.height);
  ASSERT_EQ(BannerEvent(host.in_data(), nullptr, &extra), PF_Err_NONE);

  EXPECT_EQ(extra.evt_out_flags, PF_EO_HANDLED_EVENT);
  EXPECT_FLOAT_EQ(host.last_transform.mat[0][0], c.scale);
  EXPECT_FLOAT_EQ(host.last_transform.mat[1][1], c.scale);
  EXPECT_EQ(host.last_transform.mat[2][2], 1.0f);
  // The zeros include the translation entries mat[2][0] and mat[2][1]: the position comes from the
  // origin given to DrawImage, not from the matrix.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (i != j) {
        EXPECT_EQ(host.last_transform.mat[i][j], 0.0f) << i << "," << j;
      }
    }
  }

  // Right and bottom are exclusive. The canvas is 400 x 200 and clips, so a new case has to fit
  // inside it.
  const PF_Rect r = host.PaintedBounds();
  EXPECT_EQ(r.left, c.painted.left);
  EXPECT_EQ(r.top, c.painted.top);
  EXPECT_EQ(r.right, c.painted.right);
  EXPECT_EQ(r.bottom, c.painted.bottom);

  // The painted pixels are the artwork itself: the canvas pixel at the
  // centre of the banner shows the artwork pixel under it.
  const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // Goes back from the canvas pixel's centre to the artwork. For the Exact row cx is 130 and cy is
  // 50, so ax = 120.5 / 0.5 = 241 and ay = 30.5 / 0.5 = 61.
  const int32_t ax = static_cast<int32_t>((cx + 0.5 - r.left) / c.scale);
  const int32_t ay = static_cast<int32_t>((cy + 0.5 - r.top) / c.scale);
  const uint8_t* px = host.Pixel(cx, cy);
  // The artwork has three bytes per pixel and no row padding: pixel (241, 61) starts at (61 * 480
  // + 241) * 3 = 88563.
  const uint8_t* art = &kBannerArtwork[(static_cast<size_t>(ay) * kBannerArtworkWidth + ax) * 3];
  // Red and blue change places, because the canvas is BGRA and the artwork RGB.
  EXPECT_EQ(px[0], art[2]);
  EXPECT_EQ(px[1], art[1]);
  EXPECT_EQ(px[2], art[0]);
  EXPECT_EQ(px[3], 255);
}

// The scale is the smallest of 0.5, width / 480 and height / 120. Larger gives 0.625 and 0.667, so
// 0.5 holds and the 20 spare units are split into 10 above and 10 below. Narrower gives 200 / 480,
// a height of 50 and a gap of 5.
INSTANTIATE_TEST_SUITE_P(
    Rows, BannerPlacement,
    testing::Values(
        // The designed row: the banner fills it exactly.
        PlacementCase{"Exact", 10, 20, 240, 60, 0.5f, {10, 20, 250, 80}},
        // A larger row: full size, flush left, 10 units below the top.
        PlacementCase{"Larger", 10, 20, 300, 80, 0.5f, {10, 30, 250, 90}},
        // A narrower row: scaled evenly to 200 x 50, 5 units below the top.
        PlacementCase{"Narrower", 10, 20, 200, 60, 200.0f / 480.0f, {10, 25, 210, 75}},
        // A lower row: scaled to 160 x 40, flush with the top.
        PlacementCase{"Lower", 0, 0, 240, 40, 40.0f / 120.0f, {0, 0, 160, 40}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(Banner, OriginIsGivenInTheScaledSpace) {
  FakeDrawingHost host;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(30, 7, 240, 60);
  BannerEvent(host.in_data(), nullptr, &extra);
  // The matrix scales the origin as well, so the row's corner is divided by the scale first: 30 /
  // 0.5 = 60 and 7 / 0.5 = 14.
  EXPECT_EQ(host.last_origin.x, 60.0f);
  EXPECT_EQ(host.last_origin.y, 14.0f);
  EXPECT_EQ(host.last_alpha, 1.0f);
}

// ---- what the suites see ------------------------------------------------------

TEST(Banner, HandsTheConvertedBgraBufferToTheSupplier) {
  FakeDrawingHost host;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  BannerEvent(host.in_data(), nullptr, &extra);
  ASSERT_EQ(host.images.size(), 1u);
  const FakeDrawingHost::ImageRecord& img = host.images[0];
  EXPECT_EQ(img.width, 480);
  EXPECT_EQ(img.height, 120);
  // 480 pixels of 4 bytes, without padding.
  EXPECT_EQ(img.row_bytes, 1920);
  EXPECT_EQ(img.layout, kDRAWBOT_PixelLayout_32BGRA_Straight);
  ASSERT_EQ(img.data, BannerPixels());
  ASSERT_TRUE(BannerIsConverted());
  // Counted rather than expected byte by byte, so a wrong conversion gives one failure instead of
  // up to 230400.
  size_t mismatches = 0;
  for (size_t i = 0; i < size_t{480} * 120; ++i) {
    mismatches += img.data[4 * i + 0] != kBannerArtwork[3 * i + 2];
    mismatches += img.data[4 * i + 1] != kBannerArtwork[3 * i + 1];
    mismatches += img.data[4 * i + 2] != kBannerArtwork[3 * i + 0];
    mismatches += img.data[4 * i + 3] != 255;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(host.images_released, 1);
}

TEST(Banner, DrawsInsideOneStateOfTheSurfaceAndBalancesEverySuite) {
  FakeDrawingHost host;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  BannerEvent(host.in_data(), nullptr, &extra);
  // ReleaseObject has to come before the suites are released, because it is a function of the
  // supplier suite. The state is popped before that, right after the draw.
  const std::vector<std::string> expected = {
      kAcquireOrder[0], kAcquireOrder[1], kAcquireOrder[2], kAcquireOrder[3],
      "GetDrawingReference", "GetSupplier", "GetSurface", "NewImageFromBuffer",
      "PushStateStack", "SetInterpolationPolicy", "Transform", "DrawImage", "PopStateStack",
      "ReleaseObject",
      kReleaseOrder[0], kReleaseOrder[1], kReleaseOrder[2], kReleaseOrder[3]};
  EXPECT_EQ(host.calls, expected);
  EXPECT_EQ(host.interpolation, kDRAWBOT_InterpolationPolicy_High);
  EXPECT_TRUE(host.held.empty());
}

// ---- events that are not the banner's ---------------------------------------------

struct IgnoredCase {
  const char* name;
  PF_EventType type;
  PF_ParamIndex index;
  A_long area;
  int32_t width, height;
};

class BannerIgnores : public testing::TestWithParam<IgnoredCase> {};

// The untouched flags and the empty call log together show that the event was turned away before
// any suite was acquired.
TEST_P(BannerIgnores, EventTouchesNothing) {
  const IgnoredCase& c = GetParam();
  FakeDrawingHost host;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(5, 5, c.width, c.height, c.index, c.area);
  // DrawEvent fills in a draw event, so the type is replaced afterwards.
  extra.e_type = c.type;
  extra.evt_out_flags = 0x40;  // whatever the host put there stays
  EXPECT_EQ(BannerEvent(host.in_data(), nullptr, &extra), PF_Err_NONE);
  EXPECT_EQ(extra.evt_out_flags, 0x40);
  EXPECT_TRUE(host.calls.empty());
}

// Each row differs from a drawable event (draw, index 1, control area, 240 x 60) in one field, so
// a failure points at the check for that field.
INSTANTIATE_TEST_SUITE_P(
    Events, BannerIgnores,
    testing::Values(IgnoredCase{"OtherIndex", PF_Event_DRAW, 2, PF_EA_CONTROL, 240, 60},
                    IgnoredCase{"IndexZero", PF_Event_DRAW, 0, PF_EA_CONTROL, 240, 60},
                    IgnoredCase{"TitleArea", PF_Event_DRAW, 1, PF_EA_PARAM_TITLE, 240, 60},
                    IgnoredCase{"Click", PF_Event_DO_CLICK, 1, PF_EA_CONTROL, 240, 60},
                    IgnoredCase{"Cursor", PF_Event_ADJUST_CURSOR, 1, PF_EA_CONTROL, 240, 60},
                    IgnoredCase{"ZeroWidth", PF_Event_DRAW, 1, PF_EA_CONTROL, 0, 60},
                    IgnoredCase{"ZeroHeight", PF_Event_DRAW, 1, PF_EA_CONTROL, 240, 0},
                    IgnoredCase{"NegativeWidth", PF_Event_DRAW, 1, PF_EA_CONTROL, -240, 60}),
    [](const testing::TestParamInfo<IgnoredCase>& info) { return std::string(info.param.name); });

TEST(Banner, NoExtraIsIgnored) {
  FakeDrawingHost host;
  EXPECT_EQ(BannerEvent(host.in_data(), nullptr, nullptr), PF_Err_NONE);
  EXPECT_TRUE(host.calls.empty());
}

TEST(Banner, ExtremeEdgesDoNotOverflow) {
  FakeDrawingHost host;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  // Set directly because DrawEvent takes a width, and this one, 4294967295, does not fit in 32
  // signed bits. Wrapped around it would be -1 and the row would be ignored.
  extra.effect_win.current_frame = PF_Rect{INT32_MIN, 0, INT32_MAX, 60};
  EXPECT_EQ(BannerEvent(host.in_data(), nullptr, &extra), PF_Err_NONE);
  // The height decides: 60 / 120 = 0.5. Without a draw the recorded matrix would still be zero.
  EXPECT_FLOAT_EQ(host.last_transform.mat[0][0], 0.5f);
  EXPECT_TRUE(host.held.empty());
}

TEST(Banner, WithoutInDataNothingIsAcquired) {
  FakeDrawingHost host;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  EXPECT_EQ(BannerEvent(nullptr, nullptr, &extra), PF_Err_NONE);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(extra.evt_out_flags, 0);
  // Run on its own, this test shows that a drawable row converts the artwork even without in_data;
  // after other tests the buffer is already filled.
  EXPECT_TRUE(BannerIsConverted());
}

TEST(Banner, WithoutBasicSuiteNothingIsDrawn) {
  FakeDrawingHost host;
  host.in_data()->pica_basicP = nullptr;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  EXPECT_EQ(BannerEvent(host.in_data(), nullptr, &extra), PF_Err_NONE);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(extra.evt_out_flags, 0);
}

// ---- a missing suite --------------------------------------------------------------

struct MissingSuiteCase {
  const char* name;
  const char* suite;
  int32_t version;
  // Decides which of the host's two sets the suite's key goes into, and whether a release is
  // expected.
  bool acquire_fails;  // else it succeeds without a table
};

class BannerMissingSuite : public testing::TestWithParam<MissingSuiteCase> {};

TEST_P(BannerMissingSuite, OthersAreStillTriedAndAllReleasedNothingDrawn) {
  const MissingSuiteCase& c = GetParam();
  FakeDrawingHost host;
  const std::string key = Key(c.suite, c.version);
  if (c.acquire_fails) host.withheld_suites.insert(key);
  else host.null_suites.insert(key);
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  EXPECT_EQ(BannerEvent(host.in_data(), nullptr, &extra), PF_Err_NONE);
  EXPECT_EQ(CallsStartingWith(host, "acquire "), kAcquireOrder);
  // Every acquire that succeeded is released, in order, even one that
  // came without a table; a refused acquire is not.
  std::vector<std::string> released;
  // Drops the refused suite from the expected releases and keeps the rest in order.
  for (const std::string& r : kReleaseOrder)
    if (!c.acquire_fails || r != "release " + key) released.push_back(r);
  EXPECT_EQ(CallsStartingWith(host, "release "), released);
  EXPECT_TRUE(host.held.empty());
  EXPECT_EQ(host.draws, 0);
  EXPECT_TRUE(host.images.empty());
  EXPECT_EQ(extra.evt_out_flags, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Suites, BannerMissingSuite,
    testing::Values(MissingSuiteCase{"CustomUiFails", kPFEffectCustomUISuite, 2, true},
                    MissingSuiteCase{"DrawFails", kDRAWBOT_DrawSuite, 1, true},
                    MissingSuiteCase{"SupplierFails", kDRAWBOT_SupplierSuite, 1, true},
                    MissingSuiteCase{"SurfaceFails", kDRAWBOT_SurfaceSuite, 2, true},
                    MissingSuiteCase{"CustomUiNoTable", kPFEffectCustomUISuite, 2, false},
                    MissingSuiteCase{"SurfaceNoTable", kDRAWBOT_SurfaceSuite, 2, false}),
    [](const testing::TestParamInfo<MissingSuiteCase>& info) { return std::string(info.param.name); });

// ---- a failing drawing step ----------------------------------------------------------

struct FailureCase {
  const char* name;
  // A pointer to member, so the table can name the switch to turn on before any host exists.
  bool FakeDrawingHost::*flag;
  bool handled;  // an image was made
};

class BannerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(BannerFailure, DrawingStopsShortSuitesBalancedHandledOnlyWithAnImage) {
  const FailureCase& c = GetParam();
  FakeDrawingHost host;
  host.*(c.flag) = true;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  EXPECT_EQ(BannerEvent(host.in_data(), nullptr, &extra), PF_Err_NONE);
  // A failed push still counts as handled, since the image had been made by then.
  EXPECT_EQ(extra.evt_out_flags, c.handled ? PF_EO_HANDLED_EVENT : 0);
  EXPECT_EQ(host.draws, 0);
  // PaintedBounds is all zero for an empty canvas, so a right edge of 0 means no pixel was
  // painted.
  EXPECT_EQ(host.PaintedBounds().right, 0);
  // With null_image the creation call succeeds but gives no image, so there is nothing to release.
  EXPECT_EQ(host.images_released, c.handled ? 1 : 0);
  EXPECT_EQ(CallsStartingWith(host, "release "), kReleaseOrder);
  EXPECT_TRUE(host.held.empty());
}

// Listed in the order in which the drawing code reaches these steps.
INSTANTIATE_TEST_SUITE_P(
    Steps, BannerFailure,
    testing::Values(FailureCase{"DrawingReferenceFails", &FakeDrawingHost::fail_drawing_reference, false},
                    FailureCase{"NoDrawingReference", &FakeDrawingHost::null_drawing_reference, false},
                    FailureCase{"SupplierFails", &FakeDrawingHost::fail_supplier, false},
                    FailureCase{"SurfaceFails", &FakeDrawingHost::fail_surface, false},
                    FailureCase{"NewImageFails", &FakeDrawingHost::fail_new_image, false},
                    FailureCase{"NoImage", &FakeDrawingHost::null_image, false},
                    FailureCase{"PushStateFails", &FakeDrawingHost::fail_push, true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(Banner, FailedPushSkipsTheStateCallsButReleasesTheImage) {
  FakeDrawingHost host;
  host.fail_push = true;
  PF_EventExtra extra = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  BannerEvent(host.in_data(), nullptr, &extra);
  EXPECT_TRUE(CallsStartingWith(host, "Transform").empty());
  EXPECT_TRUE(CallsStartingWith(host, "SetInterpolationPolicy").empty());
  // A pop without a successful push would take a state the banner never saved.
  EXPECT_TRUE(CallsStartingWith(host, "PopStateStack").empty());
  EXPECT_EQ(CallsStartingWith(host, "ReleaseObject").size(), 1u);
}

}  // namespace
