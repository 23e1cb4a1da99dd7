// The banner row of the effect controls (the "About" parameter). The artwork is kept
// as compact RGB in read-only data; the drawing suites want 32-bit BGRA, so
// the first drawing event converts it once into a process-wide buffer that
// then stays unchanged until the module is unloaded. Drawing events only
// come on the host's interface thread, so the buffer needs no lock.
#include "effect/ui/banner.h"

#include <algorithm>

#include "effect/entry/param_table.h"
#include "effect/ui/banner_artwork.h"

namespace {

constexpr int32_t kBannerRowBytes = kBannerArtworkWidth * 4;
constexpr int64_t kRowWidth = kBannerRowWidth;
constexpr int64_t kRowHeight = kBannerRowHeight;
static_assert(kBannerArtworkWidth == 2 * kBannerRowWidth && kBannerArtworkHeight == 2 * kBannerRowHeight,
              "the artwork has twice the row's resolution");

uint8_t g_banner_bgra[size_t{kBannerRowBytes} * kBannerArtworkHeight];
bool g_banner_converted = false;

void ConvertArtworkOnce() {
  if (g_banner_converted) return;
  const size_t pixels = size_t{kBannerArtworkWidth} * kBannerArtworkHeight;
  for (size_t i = 0; i < pixels; ++i) {
    g_banner_bgra[4 * i + 0] = kBannerArtwork[3 * i + 2];
    g_banner_bgra[4 * i + 1] = kBannerArtwork[3 * i + 1];
    g_banner_bgra[4 * i + 2] = kBannerArtwork[3 * i + 0];
    g_banner_bgra[4 * i + 3] = 255;
  }
  g_banner_converted = true;
}

// One suite: its table (null when absent) and whether the host granted the
// acquire. A grant without a table counts as absent for drawing but is
// still released, so the host's count of users stays balanced.
template <typename Suite>
struct HeldSuite {
  const Suite* table = nullptr;
  bool granted = false;
};

template <typename Suite>
HeldSuite<Suite> AcquireOptional(const SPBasicSuite* basic, const char* name, int32_t version) {
  HeldSuite<Suite> held;
  if (!basic || !basic->AcquireSuite) return held;
  const void* table = nullptr;
  if (basic->AcquireSuite(name, version, &table) != 0) return held;
  held.granted = true;
  held.table = static_cast<const Suite*>(table);
  return held;
}

template <typename Suite>
void ReleaseIfGranted(const SPBasicSuite* basic, const HeldSuite<Suite>& held, const char* name,
                      int32_t version) {
  if (held.granted && basic->ReleaseSuite) basic->ReleaseSuite(name, version);
}

struct DrawingSuites {
  const PF_EffectCustomUISuite2* custom_ui;
  const DRAWBOT_DrawbotSuite1* draw;
  const DRAWBOT_SupplierSuite1* supplier;
  const DRAWBOT_SurfaceSuite2* surface;
};

// Draws the converted banner into the row; true when an image was made
// (the event then counts as handled, even if the drawing itself failed).
bool DrawBanner(const DrawingSuites& suites, PF_ContextH context, const PF_Rect& frame,
                int64_t w, int64_t h) {
  DRAWBOT_DrawRef drawing = nullptr;
  if (suites.custom_ui->PF_GetDrawingReference(context, &drawing) != 0 || !drawing) return false;
  DRAWBOT_SupplierRef supplier = nullptr;
  if (suites.draw->GetSupplier(drawing, &supplier) != 0) return false;
  DRAWBOT_SurfaceRef surface = nullptr;
  if (suites.draw->GetSurface(drawing, &surface) != 0) return false;
  DRAWBOT_ImageRef image = nullptr;
  if (suites.supplier->NewImageFromBuffer(supplier, kBannerArtworkWidth, kBannerArtworkHeight,
                                          kBannerRowBytes, kDRAWBOT_PixelLayout_32BGRA_Straight,
                                          g_banner_bgra, &image) != 0 ||
      !image) {
    return false;
  }
  if (suites.surface->PushStateStack(surface) == 0) {
    // Never larger than the 240 x 60 row, scaled down evenly when the row
    // is narrower or lower.
    const float s = std::min(static_cast<float>(std::min(w, kRowWidth)) / 480.0f,
                             static_cast<float>(std::min(h, kRowHeight)) / 120.0f);
    suites.surface->SetInterpolationPolicy(surface, kDRAWBOT_InterpolationPolicy_High);
    DRAWBOT_MatrixF32 scale{};
    scale.mat[0][0] = s;
    scale.mat[1][1] = s;
    scale.mat[2][2] = 1.0f;
    suites.surface->Transform(surface, &scale);
    // The origin is given in the scaled space: flush left, centred
    // vertically in the row.
    DRAWBOT_PointF32 origin;
    origin.x = static_cast<float>(frame.left) / s;
    origin.y = (static_cast<float>(frame.top) + (static_cast<float>(h) - 120.0f * s) * 0.5f) / s;
    suites.surface->DrawImage(surface, image, &origin, 1.0f);
    suites.surface->PopStateStack(surface);
  }
  suites.supplier->ReleaseObject(image);
  return true;
}

}  // namespace

PF_Err BannerEvent(PF_InData* in_data, PF_OutData*, PF_EventExtra* extra) {
  if (!extra || extra->e_type != PF_Event_DRAW) return PF_Err_NONE;
  const PF_EffectWindowInfo& win = extra->effect_win;
  if (win.index != kParamAbout || win.area != PF_EA_CONTROL) return PF_Err_NONE;
  // In 64 bits, so that no pair of 32-bit edges can overflow.
  const int64_t w = int64_t{win.current_frame.right} - win.current_frame.left;
  const int64_t h = int64_t{win.current_frame.bottom} - win.current_frame.top;
  if (w <= 0 || h <= 0) return PF_Err_NONE;

  ConvertArtworkOnce();
  if (!in_data) return PF_Err_NONE;

  const SPBasicSuite* basic = in_data->pica_basicP;
  // Each is tried even when an earlier one is missing.
  const auto custom_ui = AcquireOptional<PF_EffectCustomUISuite2>(
      basic, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2);
  const auto draw =
      AcquireOptional<DRAWBOT_DrawbotSuite1>(basic, kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1);
  const auto supplier = AcquireOptional<DRAWBOT_SupplierSuite1>(basic, kDRAWBOT_SupplierSuite,
                                                                kDRAWBOT_SupplierSuite_Version1);
  const auto surface = AcquireOptional<DRAWBOT_SurfaceSuite2>(basic, kDRAWBOT_SurfaceSuite,
                                                              kDRAWBOT_SurfaceSuite_Version2);

  const DrawingSuites suites{custom_ui.table, draw.table, supplier.table, surface.table};
  if (suites.custom_ui && suites.draw && suites.supplier && suites.surface &&
      DrawBanner(suites, extra->contextH, win.current_frame, w, h)) {
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
  }

  ReleaseIfGranted(basic, surface, kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2);
  ReleaseIfGranted(basic, supplier, kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1);
  ReleaseIfGranted(basic, draw, kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1);
  ReleaseIfGranted(basic, custom_ui, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2);
  return PF_Err_NONE;
}

bool BannerIsConverted() { return g_banner_converted; }

const uint8_t* BannerPixels() { return g_banner_bgra; }
