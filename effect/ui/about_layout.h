// The arithmetic of the About box, kept apart from the Windows calls so it
// can be proved on any platform: host colours to COLORREF, where the dialog
// goes, and how its owner-drawn buttons look at a given DPI and state.
#pragma once

#include <cstdint>

#include "interfaces/after_effects/ae_effect.h"

// COLORREF values: red | green << 8 | blue << 16.
constexpr uint32_t kAboutFallbackBackground = 0x202020;  // 32, 32, 32
constexpr uint32_t kAboutFallbackText = 0xC3C3C3;        // 195, 195, 195

// A 16-bit host channel as an 8-bit one, rounded: (c + 128) / 257.
uint8_t AppChannelTo8(uint16_t c);
uint32_t AppColorToColorRef(const PF_App_Color& color);

// The host's colour of one kind through the App suite, or the fallback when
// the suite, its function or the call fails.
uint32_t HostPanelColor(const PF_AppSuite1* app, PF_App_ColorType type, uint32_t fallback);

struct AboutRect {
  int32_t left, top, right, bottom;
};
struct AboutPoint {
  int32_t x, y;
};

// The dialog centred on its owner and then kept inside the owner monitor's
// work area; a dialog larger than the work area sits at its left (top) edge.
AboutPoint PlaceAboutDialog(const AboutRect& dialog, const AboutRect& owner,
                            const AboutRect& work_area);

// a * b / c rounded to the nearest integer, halves away from zero, as the
// Windows MulDiv does; -1 when c is 0.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

// Outline pen width, the inset of the outline (half the pen, truncated) and
// the corner size of a button at this DPI (96 when the DPI is unknown).
struct ButtonFrame {
  int32_t pen;
  int32_t inset;
  int32_t corner;
};
ButtonFrame ButtonFrameForDpi(int32_t dpi);

// Owner-draw item states (the Windows ODS_ values).
constexpr uint32_t kItemSelected = 0x0001;
constexpr uint32_t kItemDisabled = 0x0004;
constexpr uint32_t kItemFocus = 0x0010;
constexpr uint32_t kItemNoFocusRect = 0x0200;

uint32_t ButtonFillColor(uint32_t item_state);     // darker when not pressed
uint32_t ButtonOutlineColor(uint32_t item_state);  // lighter with a visible focus
uint32_t ButtonTextColor(uint32_t item_state);     // dimmed when disabled
