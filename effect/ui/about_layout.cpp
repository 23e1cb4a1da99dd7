/*
 * Pure functions that turn host colours, window rectangles, DPI and button states into the numbers
 * used to place and paint a dialog; they share no state and need no call order. A host colour
 * passes from the suite call through a 16-to-8-bit reduction into one packed value, and the pen
 * and corner sizes go through a common rounding division. Input that cannot be used gives a fixed
 * substitute, such as the fallback colour or 96 DPI.
 */
#include "effect/ui/about_layout.h"

#include <algorithm>
#include <cstring>

uint8_t AppChannelTo8(uint16_t c) { return static_cast<uint8_t>((uint32_t{c} + 128) / 257); }

uint32_t AppColorToColorRef(const PF_App_Color& color) {
  return uint32_t{AppChannelTo8(color.red)} | uint32_t{AppChannelTo8(color.green)} << 8 |
         uint32_t{AppChannelTo8(color.blue)} << 16;
}

uint32_t HostPanelColor(const PF_AppSuite1* app, PF_App_ColorType type, uint32_t fallback) {
  if (!app || !app->PF_AppGetColor) return fallback;
  PF_App_Color color;
  // Zeroed first, so a channel the call leaves unwritten reads as 0, not as an indeterminate
  // value.
  std::memset(&color, 0, sizeof(color));
  if (app->PF_AppGetColor(type, &color) != PF_Err_NONE) return fallback;
  return AppColorToColorRef(color);
}

namespace {

// One axis: centred on the owner (truncated toward zero), then clamped so
// the near edge stays inside the work area first and the far edge second.
// In 64 bits so that no pair of screen coordinates can overflow.
int32_t PlaceAlongAxis(int64_t size, int64_t owner_near, int64_t owner_far, int64_t work_near,
                       int64_t work_far) {
  const int64_t centred = (owner_near + owner_far - size) / 2;
  if (centred < work_near) return static_cast<int32_t>(work_near);
  // The inner max matters when the dialog is larger than the work area: size 1200 in 0..1000 gives
  // a far limit of -200, which is raised to 0.
  return static_cast<int32_t>(std::min(centred, std::max(work_far - size, work_near)));
}

}  // namespace

AboutPoint PlaceAboutDialog(const AboutRect& dialog, const AboutRect& owner,
                            const AboutRect& work_area) {
  const int64_t w = int64_t{dialog.right} - dialog.left;
  const int64_t h = int64_t{dialog.bottom} - dialog.top;
  return AboutPoint{PlaceAlongAxis(w, owner.left, owner.right, work_area.left, work_area.right),
                    PlaceAlongAxis(h, owner.top, owner.bottom, work_area.top, work_area.bottom)};
}

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = int64_t{a} * b;
  // Half the divisor is added to magnitudes and the sign is restored afterwards: -3 * 1 / 2
  // becomes (3 + 1) / 2 = 2, then -2.
  const int64_t magnitude = ((product < 0 ? -product : product) + (c < 0 ? -int64_t{c} : c) / 2) /
                            (c < 0 ? -int64_t{c} : c);
  const int64_t result = ((product < 0) != (c < 0)) ? -magnitude : magnitude;
  // A quotient outside 32 bits gives the same -1 as a zero divisor.
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int32_t>(result);
}

ButtonFrame ButtonFrameForDpi(int32_t dpi) {
  if (dpi <= 0) dpi = 96;
  ButtonFrame f;
  // At 144 DPI the pen is (144 + 48) / 96 = 2, the inset 1 and the corner (1152 + 48) / 96 = 12.
  f.pen = MulDivRound(1, dpi, 96);
  f.inset = f.pen / 2;
  f.corner = MulDivRound(8, dpi, 96);
  return f;
}

uint32_t ButtonFillColor(uint32_t item_state) {
  return (item_state & kItemSelected) ? 0x1A1A1A : 0x0E0E0E;
}

uint32_t ButtonOutlineColor(uint32_t item_state) {
  return (item_state & (kItemFocus | kItemNoFocusRect)) == kItemFocus ? 0x696969 : 0x363636;
}

uint32_t ButtonTextColor(uint32_t item_state) {
  return (item_state & kItemDisabled) ? 0x737373 : 0xC3C3C3;
}
