// A stand-in for the host side of the banner row: the basic suite and the
// Custom UI and DRAWBOT suites, recording every call and painting what
// DrawImage would show into a small raster, so tests can check where the
// banner lands and that every suite acquired is released.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"

// Plays the host for one banner event at a time and keeps a record for the test to read. The
// constructor fills the suite tables with static functions, which find the object through
// current_, so one instance may be alive at a time. An event gets its suites from Acquire, then
// passes tokens from call to call: context, drawing reference, supplier and surface, image. Each
// function logs its name before deciding whether to fail, so refused calls show up in the log too.
// DrawImage paints into a raster through the matrix that Transform, PushStateStack and
// PopStateStack maintain.
class FakeDrawingHost {
 public:
  static constexpr int32_t kCanvasWidth = 400;
  static constexpr int32_t kCanvasHeight = 200;

  // What the host answers; tests change these before an event.
  std::set<std::string> withheld_suites;  // AcquireSuite fails
  std::set<std::string> null_suites;      // AcquireSuite succeeds with no table
  // The fail switches return an error and leave the output unwritten; the null switches report
  // success with a null reference.
  bool fail_drawing_reference = false;
  bool null_drawing_reference = false;
  bool fail_supplier = false;
  bool fail_surface = false;
  bool fail_new_image = false;
  // The image is still recorded in images, though the effect receives null.
  bool null_image = false;
  bool fail_push = false;

  // What the effect did.
  std::vector<std::string> calls;  // in order, e.g. "acquire DRAWBOT Draw Suite 1"
  // One entry per acquire, so a suite acquired twice needs two releases.
  std::vector<std::pair<std::string, int32_t>> held;  // suites acquired, not yet released
  struct ImageRecord {
    int width, height, row_bytes;
    DRAWBOT_PixelLayout layout;
    // The effect's own buffer, not a copy, so it must still exist when DrawImage or a test reads
    // it.
    const uint8_t* data;
  };
  std::vector<ImageRecord> images;
  int32_t images_released = 0;
  // Stays at -1 until a policy is set.
  int32_t interpolation = -1;
  // The matrix as the effect passed it, not combined with the surface's current one.
  DRAWBOT_MatrixF32 last_transform{};
  DRAWBOT_PointF32 last_origin{};
  float last_alpha = 0.0f;
  // Counts calls to DrawImage, including those that paint nothing.
  int32_t draws = 0;
  // BGRA canvas in device units; alpha 0 where nothing was drawn.
  std::vector<uint8_t> canvas = std::vector<uint8_t>(size_t{kCanvasWidth} * kCanvasHeight * 4, 0);

  FakeDrawingHost() {
    current_ = this;
    basic_.AcquireSuite = &Acquire;
    basic_.ReleaseSuite = &Release;
    custom_ui_.PF_GetDrawingReference = &GetDrawingReference;
    draw_.GetSupplier = &GetSupplier;
    draw_.GetSurface = &GetSurface;
    supplier_.NewImageFromBuffer = &NewImageFromBuffer;
    supplier_.ReleaseObject = &ReleaseObject;
    surface_.PushStateStack = &PushStateStack;
    surface_.PopStateStack = &PopStateStack;
    surface_.Transform = &Transform;
    surface_.DrawImage = &DrawImage;
    surface_.SetInterpolationPolicy = &SetInterpolationPolicy;
    // The effect reaches the whole fake through this one pointer; a test may set it to null
    // through in_data().
    in_data_.pica_basicP = &basic_;
  }
  ~FakeDrawingHost() { current_ = nullptr; }

  PF_InData* in_data() { return &in_data_; }
  SPBasicSuite* basic() { return &basic_; }

  // The drawing event of a row with the given frame.
  static PF_EventExtra DrawEvent(int32_t left, int32_t top, int32_t width, int32_t height,
                                 PF_ParamIndex index = 1, A_long area = PF_EA_CONTROL) {
    PF_EventExtra extra;
    // Clears evt_out_flags too, so a test that expects 0 there sees what the effect did.
    std::memset(&extra, 0, sizeof(extra));
    // The address of a static, because this function has no host object; GetDrawingReference
    // accepts no other context.
    extra.contextH = reinterpret_cast<PF_ContextH>(&context_token_);
    extra.e_type = PF_Event_DRAW;
    extra.effect_win.index = index;
    extra.effect_win.area = area;
    // Width and height are not checked, so zero and negative sizes reach the effect as given.
    extra.effect_win.current_frame = PF_Rect{left, top, left + width, top + height};
    return extra;
  }

  // Bounding box of the painted canvas pixels: {left, top, right, bottom},
  // all zero when nothing was painted.
  PF_Rect PaintedBounds() const {
    // Starts inside out so that the first painted pixel sets all four edges: a lone pixel at (10,
    // 20) gives {10, 20, 11, 21}.
    PF_Rect r{kCanvasWidth, kCanvasHeight, 0, 0};
    for (int32_t y = 0; y < kCanvasHeight; ++y)
      for (int32_t x = 0; x < kCanvasWidth; ++x)
        if (Pixel(x, y)[3] != 0) {
          r.left = std::min(r.left, x);
          r.top = std::min(r.top, y);
          r.right = std::max(r.right, x + 1);
          r.bottom = std::max(r.bottom, y + 1);
        }
    // A painted pixel makes right at least 1, so 0 means there was none.
    if (r.right == 0) r = PF_Rect{0, 0, 0, 0};
    return r;
  }
  const uint8_t* Pixel(int32_t x, int32_t y) const {
    // No range check: x must be in 0..399 and y in 0..199. Pixel (130, 50) starts at byte (50 *
    // 400 + 130) * 4 = 80520.
    return &canvas[(size_t{static_cast<size_t>(y)} * kCanvasWidth + x) * 4];
  }

  static std::string SuiteKey(const char* name, int32_t version) {
    return std::string(name) + " " + std::to_string(version);
  }

 private:
  static inline FakeDrawingHost* current_ = nullptr;
  static inline int context_token_ = 0;
  // Their addresses serve as opaque references and their values are not used. Each kind has its
  // own, so a reference passed to the wrong call is refused.
  int drawing_token_ = 0, supplier_token_ = 0, surface_token_ = 0, image_token_ = 0;

  SPBasicSuite basic_{};
  PF_InData in_data_{};
  PF_EffectCustomUISuite2 custom_ui_{};
  DRAWBOT_DrawbotSuite1 draw_{};
  DRAWBOT_SupplierSuite1 supplier_{};
  DRAWBOT_SurfaceSuite2 surface_{};
  // The surface's transform (row-vector convention: [x y 1] * m) and stack.
  DRAWBOT_MatrixF32 matrix_ = Identity();
  std::vector<DRAWBOT_MatrixF32> stack_;

  static DRAWBOT_MatrixF32 Identity() {
    DRAWBOT_MatrixF32 m{};
    m.mat[0][0] = m.mat[1][1] = m.mat[2][2] = 1.0f;
    return m;
  }

  static SPErr Acquire(const char* name, int32_t version, const void** suite) {
    FakeDrawingHost* h = current_;
    const std::string key = SuiteKey(name, version);
    h->calls.push_back("acquire " + key);
    *suite = nullptr;
    if (h->withheld_suites.count(key)) return 1;
    // Entered before the null_suites check, because a success without a table has to be released
    // as well.
    h->held.emplace_back(name, version);
    if (h->null_suites.count(key)) return 0;
    if (key == SuiteKey(kPFEffectCustomUISuite, 2)) *suite = &h->custom_ui_;
    else if (key == SuiteKey(kDRAWBOT_DrawSuite, 1)) *suite = &h->draw_;
    else if (key == SuiteKey(kDRAWBOT_SupplierSuite, 1)) *suite = &h->supplier_;
    else if (key == SuiteKey(kDRAWBOT_SurfaceSuite, 2)) *suite = &h->surface_;
    else return 1;
    return 0;
  }
  static SPErr Release(const char* name, int32_t version) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("release " + SuiteKey(name, version));
    // Removes one entry per call, so a second release of a suite acquired once finds nothing and
    // fails.
    for (auto it = h->held.begin(); it != h->held.end(); ++it)
      if (it->first == name && it->second == version) {
        h->held.erase(it);
        return 0;
      }
    return 1;  // released something it never acquired
  }
  static PF_Err GetDrawingReference(const PF_ContextH context, DRAWBOT_DrawRef* ref) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("GetDrawingReference");
    // Fails unless the effect passes on the context of the event it was given.
    if (context != reinterpret_cast<PF_ContextH>(&context_token_)) return 1;
    if (h->fail_drawing_reference) return 1;
    *ref = h->null_drawing_reference ? nullptr
                                     : reinterpret_cast<DRAWBOT_DrawRef>(&h->drawing_token_);
    return 0;
  }
  static SPErr GetSupplier(DRAWBOT_DrawRef ref, DRAWBOT_SupplierRef* out) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("GetSupplier");
    if (h->fail_supplier || ref != reinterpret_cast<DRAWBOT_DrawRef>(&h->drawing_token_)) return 1;
    *out = reinterpret_cast<DRAWBOT_SupplierRef>(&h->supplier_token_);
    return 0;
  }
  static SPErr GetSurface(DRAWBOT_DrawRef ref, DRAWBOT_SurfaceRef* out) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("GetSurface");
    if (h->fail_surface || ref != reinterpret_cast<DRAWBOT_DrawRef>(&h->drawing_token_)) return 1;
    *out = reinterpret_cast<DRAWBOT_SurfaceRef>(&h->surface_token_);
    return 0;
  }
  static SPErr NewImageFromBuffer(DRAWBOT_SupplierRef supplier, int width, int height,
                                  int row_bytes, DRAWBOT_PixelLayout layout, const void* data,
                                  DRAWBOT_ImageRef* out) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("NewImageFromBuffer");
    if (h->fail_new_image || supplier != reinterpret_cast<DRAWBOT_SupplierRef>(&h->supplier_token_))
      return 1;
    // Recorded before null_image is looked at, so a non-empty list does not prove that the effect
    // got an image.
    h->images.push_back({width, height, row_bytes, layout, static_cast<const uint8_t*>(data)});
    *out = h->null_image ? nullptr : reinterpret_cast<DRAWBOT_ImageRef>(&h->image_token_);
    return 0;
  }
  static SPErr ReleaseObject(DRAWBOT_ObjectRef object) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("ReleaseObject");
    // Other objects are logged and accepted but not counted.
    if (object == static_cast<void*>(&h->image_token_)) ++h->images_released;
    return 0;
  }
  static SPErr PushStateStack(DRAWBOT_SurfaceRef) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("PushStateStack");
    // Nothing is saved on failure, so a pop that followed would find the stack empty or take an
    // older state.
    if (h->fail_push) return 1;
    h->stack_.push_back(h->matrix_);
    return 0;
  }
  static SPErr PopStateStack(DRAWBOT_SurfaceRef) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("PopStateStack");
    if (h->stack_.empty()) return 1;
    h->matrix_ = h->stack_.back();
    h->stack_.pop_back();
    return 0;
  }
  static SPErr SetInterpolationPolicy(DRAWBOT_SurfaceRef, DRAWBOT_InterpolationPolicy policy) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("SetInterpolationPolicy");
    h->interpolation = policy;
    return 0;
  }
  static SPErr Transform(DRAWBOT_SurfaceRef, const DRAWBOT_MatrixF32* m) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("Transform");
    h->last_transform = *m;
    // The new transform applies before the current one: [p 1] * m * current.
    DRAWBOT_MatrixF32 r{};
    // With row vectors the newer matrix goes on the left. Starting from the identity, a scale of
    // 0.5 takes the point (60, 14) to (30, 7).
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r.mat[i][j] += m->mat[i][k] * h->matrix_.mat[k][j];
    h->matrix_ = r;
    return 0;
  }
  // Paints the image with nearest sampling: each canvas pixel centre is
  // mapped back into the image through the current (affine) transform.
  static SPErr DrawImage(DRAWBOT_SurfaceRef, DRAWBOT_ImageRef image, const DRAWBOT_PointF32* origin,
                         float alpha) {
    FakeDrawingHost* h = current_;
    h->calls.push_back("DrawImage");
    h->last_origin = *origin;
    h->last_alpha = alpha;
    ++h->draws;
    // Checked after the draw has been counted. The pixels come from the image made last, as every
    // image shares one token.
    if (image != reinterpret_cast<DRAWBOT_ImageRef>(&h->image_token_) || h->images.empty()) return 1;
    const ImageRecord& img = h->images.back();
    const auto& m = h->matrix_.mat;
    // The determinant of the 2 x 2 part, 0.25 for a scale of 0.5. At zero there is no inverse to
    // divide by, and nothing is painted.
    const double det = double{m[0][0]} * m[1][1] - double{m[0][1]} * m[1][0];
    if (det == 0.0) return 0;
    for (int32_t y = 0; y < kCanvasHeight; ++y)
      for (int32_t x = 0; x < kCanvasWidth; ++x) {
        const double dx = x + 0.5 - m[2][0], dy = y + 0.5 - m[2][1];
        // Inverts the row-vector transform. With scale 0.5 and origin (20, 40), canvas pixel (130,
        // 50) gives ux = 130.5 * 0.5 / 0.25 = 261 and uy = 101, so u = 241 and v = 61.
        const double ux = (dx * m[1][1] - dy * m[1][0]) / det;
        const double uy = (dy * m[0][0] - dx * m[0][1]) / det;
        const double u = ux - origin->x, v = uy - origin->y;
        // Also keeps negative values away from the unsigned casts below.
        if (u < 0 || v < 0 || u >= img.width || v >= img.height) continue;
        const uint8_t* src = img.data + static_cast<size_t>(std::floor(v)) * img.row_bytes +
                             static_cast<size_t>(std::floor(u)) * 4;
        // Copies all four bytes without blending, and alpha is recorded but not applied;
        // PaintedBounds relies on the copied alpha being non-zero.
        std::memcpy(&h->canvas[(size_t{static_cast<size_t>(y)} * kCanvasWidth + x) * 4], src, 4);
      }
    return 0;
  }
};
