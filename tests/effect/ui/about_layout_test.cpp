// The About box's arithmetic: host colours to COLORREF, placement over the
// owner inside the work area, and the buttons' look per DPI and state.
#include "effect/ui/about_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// ---- colours ---------------------------------------------------------------

TEST(AboutColors, SixteenBitChannelsRoundToEightBits) {
  struct Case {
    uint16_t in;
    uint8_t out;
  };
  for (const Case c : {Case{0, 0}, Case{128, 0}, Case{129, 1}, Case{0x2020, 0x20},
                       Case{0x8000, 128}, Case{0xFEFF, 254}, Case{0xFFFF, 255}}) {
    EXPECT_EQ(AppChannelTo8(c.in), c.out) << c.in;
  }
  // Every 8-bit value survives the host's 8-to-16-bit widening (v * 257).
  for (int v = 0; v < 256; ++v) EXPECT_EQ(AppChannelTo8(static_cast<uint16_t>(v * 257)), v);
}

TEST(AboutColors, ColorRefIsRedGreenBlueFromTheLowByte) {
  EXPECT_EQ(AppColorToColorRef(PF_App_Color{0x2020, 0x2020, 0x2020}), 0x202020u);
  EXPECT_EQ(AppColorToColorRef(PF_App_Color{0xFFFF, 0, 0}), 0x0000FFu);
  EXPECT_EQ(AppColorToColorRef(PF_App_Color{0, 0xFFFF, 0}), 0x00FF00u);
  EXPECT_EQ(AppColorToColorRef(PF_App_Color{0, 0, 0xFFFF}), 0xFF0000u);
}

struct FakeAppColors {
  static inline PF_Err answer = PF_Err_NONE;
  static inline PF_App_ColorType asked = -1;
  static inline bool was_zeroed = false;
  static PF_Err GetColor(PF_App_ColorType type, PF_App_Color* color) {
    asked = type;
    was_zeroed = color->red == 0 && color->green == 0 && color->blue == 0;
    *color = PF_App_Color{0x1111, 0x2222, 0x3333};
    return answer;
  }
};

TEST(AboutColors, HostColorIsAskedWithAZeroedRecordAndConverted) {
  PF_AppSuite1 app{};
  app.PF_AppGetColor = &FakeAppColors::GetColor;
  FakeAppColors::answer = PF_Err_NONE;
  EXPECT_EQ(HostPanelColor(&app, PF_App_Color_PANEL_BACKGROUND, kAboutFallbackBackground),
            0x332211u);
  EXPECT_EQ(FakeAppColors::asked, 1000);
  EXPECT_TRUE(FakeAppColors::was_zeroed);
  EXPECT_EQ(HostPanelColor(&app, PF_App_Color_TEXT, kAboutFallbackText), 0x332211u);
  EXPECT_EQ(FakeAppColors::asked, 2);
}

TEST(AboutColors, FallbacksWhenTheHostCannotSay) {
  PF_AppSuite1 app{};
  EXPECT_EQ(HostPanelColor(nullptr, PF_App_Color_PANEL_BACKGROUND, kAboutFallbackBackground),
            0x202020u);
  EXPECT_EQ(HostPanelColor(&app, PF_App_Color_TEXT, kAboutFallbackText), 0xC3C3C3u);
  app.PF_AppGetColor = &FakeAppColors::GetColor;
  FakeAppColors::answer = PF_Err_BAD_CALLBACK_PARAM;
  EXPECT_EQ(HostPanelColor(&app, PF_App_Color_TEXT, kAboutFallbackText), 0xC3C3C3u);
  FakeAppColors::answer = PF_Err_NONE;
}

// ---- placement -----------------------------------------------------------------

struct PlacementCase {
  const char* name;
  AboutRect dialog, owner, work;
  AboutPoint expected;
};

class AboutPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(AboutPlacement, CentredOnOwnerInsideWorkArea) {
  const PlacementCase& c = GetParam();
  const AboutPoint p = PlaceAboutDialog(c.dialog, c.owner, c.work);
  EXPECT_EQ(p.x, c.expected.x);
  EXPECT_EQ(p.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutPlacement,
    testing::Values(
        // 400 x 200 dialog over a 1000 x 800 owner in the middle of the screen.
        PlacementCase{"Centred", {0, 0, 400, 200}, {100, 100, 1100, 900}, {0, 0, 1920, 1040},
                      {400, 400}},
        // Odd sums truncate toward zero.
        PlacementCase{"OddSum", {0, 0, 400, 201}, {101, 100, 1100, 900}, {0, 0, 1920, 1040},
                      {400, 399}},
        // Negative sums too (a monitor left of the primary one).
        PlacementCase{"NegativeOdd", {0, 0, 400, 200}, {-1101, 0, -100, 800}, {-1920, 0, 0, 1040},
                      {-800, 300}},
        // An owner straddling the work area's right edge: the right edge
        // of the dialog stays at the work area's right edge.
        PlacementCase{"StraddlesRight", {0, 0, 400, 200}, {1700, 100, 2300, 900},
                      {0, 0, 1920, 1040}, {1520, 400}},
        // Straddling the bottom edge.
        PlacementCase{"StraddlesBottom", {0, 0, 400, 200}, {100, 900, 1100, 1300},
                      {0, 0, 1920, 1040}, {400, 840}},
        // An owner off the left and top: the near edges hold.
        PlacementCase{"OffTopLeft", {0, 0, 400, 200}, {-900, -500, 100, 100}, {0, 0, 1920, 1040},
                      {0, 0}},
        // A dialog wider and taller than the work area sits at its left and top.
        PlacementCase{"LargerThanWorkArea", {0, 0, 800, 700}, {0, 0, 600, 600},
                      {10, 20, 610, 620}, {10, 20}},
        // ... also when centring alone would keep it inside on the left.
        PlacementCase{"LargerThanWorkAreaOwnerRight", {0, 0, 800, 700}, {500, 500, 2000, 1500},
                      {10, 20, 610, 620}, {10, 20}},
        // A work area that does not start at zero (taskbar on the left).
        PlacementCase{"ShiftedWorkArea", {50, 50, 450, 250}, {0, 0, 300, 300},
                      {60, 0, 1920, 1080}, {60, 50}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(AboutPlacement, ExtremeCoordinatesDoNotOverflow) {
  const AboutPoint p = PlaceAboutDialog({0, 0, 400, 200}, {INT32_MAX - 10, INT32_MAX - 10,
                                                           INT32_MAX, INT32_MAX},
                                        {0, 0, INT32_MAX, INT32_MAX});
  EXPECT_EQ(p.x, INT32_MAX - 400);
  EXPECT_EQ(p.y, INT32_MAX - 200);
}

// ---- buttons -------------------------------------------------------------------------

TEST(AboutButtons, MulDivRoundsHalvesAwayFromZero) {
  EXPECT_EQ(MulDivRound(1, 144, 96), 2);  // 1.5
  EXPECT_EQ(MulDivRound(1, 120, 96), 1);  // 1.25
  EXPECT_EQ(MulDivRound(-11, 10, 8), -14);  // -13.75
  EXPECT_EQ(MulDivRound(-12, 10, 8), -15);  // -15
  EXPECT_EQ(MulDivRound(-3, 1, 2), -2);     // -1.5
  EXPECT_EQ(MulDivRound(3, 1, -2), -2);
  EXPECT_EQ(MulDivRound(5, 7, 0), -1);
}

TEST(AboutButtons, FrameScalesWithDpi) {
  struct Case {
    int32_t dpi;
    ButtonFrame frame;
  };
  for (const Case c : {Case{96, {1, 0, 8}}, Case{144, {2, 1, 12}}, Case{120, {1, 0, 10}},
                       Case{192, {2, 1, 16}}, Case{288, {3, 1, 24}}, Case{0, {1, 0, 8}},
                       Case{-5, {1, 0, 8}}}) {
    const ButtonFrame f = ButtonFrameForDpi(c.dpi);
    EXPECT_EQ(f.pen, c.frame.pen) << c.dpi;
    EXPECT_EQ(f.inset, c.frame.inset) << c.dpi;
    EXPECT_EQ(f.corner, c.frame.corner) << c.dpi;
  }
}

TEST(AboutButtons, ColoursFollowTheItemState) {
  EXPECT_EQ(ButtonFillColor(0), 0x0E0E0Eu);
  EXPECT_EQ(ButtonFillColor(kItemSelected), 0x1A1A1Au);
  EXPECT_EQ(ButtonFillColor(kItemSelected | kItemFocus), 0x1A1A1Au);
  // A visible focus lightens the outline; a hidden focus rectangle does not.
  EXPECT_EQ(ButtonOutlineColor(kItemFocus), 0x696969u);
  EXPECT_EQ(ButtonOutlineColor(kItemFocus | kItemSelected), 0x696969u);
  EXPECT_EQ(ButtonOutlineColor(kItemFocus | kItemNoFocusRect), 0x363636u);
  EXPECT_EQ(ButtonOutlineColor(0), 0x363636u);
  EXPECT_EQ(ButtonOutlineColor(kItemNoFocusRect), 0x363636u);
  EXPECT_EQ(ButtonTextColor(0), 0xC3C3C3u);
  EXPECT_EQ(ButtonTextColor(kItemDisabled), 0x737373u);
}

}  // namespace
