// Run under Wine by scripts/wine_tests.sh: the About box's own arithmetic
// against the Windows functions it stands in for (MulDiv, RGB), so the
// Linux tests of about_layout prove what the dialog really draws.
#include <cstdio>
#include <initializer_list>

#include "effect/platform/win_services.h"
#include "effect/ui/about_layout.h"

namespace {

int g_passed = 0, g_failed = 0;

void Expect(bool ok, const char* what, int a, int b) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAIL: %s (%d, %d)\n", what, a, b);
  }
}

}  // namespace

int main() {
  for (int dpi = 1; dpi <= 960; ++dpi) {
    const ButtonFrame f = ButtonFrameForDpi(dpi);
    Expect(f.pen == MulDiv(1, dpi, 96), "pen width is MulDiv(1, dpi, 96)", dpi, f.pen);
    Expect(f.corner == MulDiv(8, dpi, 96), "corner is MulDiv(8, dpi, 96)", dpi, f.corner);
  }
  for (int a = -1000; a <= 1000; ++a) {
    for (int c : {8, 96, -8, 7, 3}) {
      Expect(MulDivRound(a, 10, c) == MulDiv(a, 10, c), "MulDivRound equals MulDiv", a, c);
      Expect(MulDivRound(a, -3, c) == MulDiv(a, -3, c), "MulDivRound equals MulDiv", a, c);
    }
  }
  Expect(MulDivRound(5, 7, 0) == MulDiv(5, 7, 0), "division by zero", 5, 0);
  for (int v = 0; v <= 0xFFFF; v += 0x0101 / 3) {
    const uint16_t c = static_cast<uint16_t>(v);
    const uint8_t e = AppChannelTo8(c);
    Expect(AppColorToColorRef(PF_App_Color{c, 0, 0}) == RGB(e, 0, 0), "red is the low byte", v, 0);
    Expect(AppColorToColorRef(PF_App_Color{0, c, 0}) == RGB(0, e, 0), "green the middle", v, 0);
    Expect(AppColorToColorRef(PF_App_Color{0, 0, c}) == RGB(0, 0, e), "blue the high byte", v, 0);
  }
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
