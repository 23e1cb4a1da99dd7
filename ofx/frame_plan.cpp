/*
 * Turns one render request into the frame the effect renders and the part of the layer the host's
 * window covers. PlanFrame checks the request in order and stops with a message at the first bad
 * value. It then fills in the frame, whose scaled size is read only after its size and ratios are
 * set, and uses that size and the origin to flip the window into rows counted from the top.
 */
#include "ofx/frame_plan.h"

#include <algorithm>
#include <cmath>

#include "emulated_host/host_time.h"

namespace ofx_plugin {

namespace {

// The command's limits: layers up to 30000 pixels a side, times within a
// million seconds of 0.
constexpr double kMaxLayerSide = 30000;
constexpr double kMaxSeconds = 1e6;
// The project window may sit anywhere within this many canonical units of
// the origin, so its corner stays a 32-bit pixel position at any scale.
constexpr double kMaxOffset = 1e8;
// Ratios with terms up to this are taken exactly (1/3, 10/11, 4096/4095).
constexpr int64_t kRatioLimit = 1 << 20;

// A value with no exact fraction in range becomes the nearest 1/1048576: 1/sqrt(2) gives
// 741455/1048576.
PF_RationalScale RatioFor(double value) {
  emulated_host::Fraction f;
  if (!emulated_host::ExactFraction(value, kRatioLimit, &f)) {
    f.den = kRatioLimit;
    f.num = std::llround(value * static_cast<double>(kRatioLimit));
  }
  return PF_RationalScale{static_cast<A_long>(f.num), static_cast<A_u_long>(f.den)};
}

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

// Every failure returns before the first field is written, so a refused plan holds only defaults.
// True does not mean there is something to draw: callers must also look at plan->renders.
bool PlanFrame(const RenderRequest& r, FramePlan* plan, std::string* error) {
  *plan = FramePlan{};
  // The tests are written as !(a <= b) because any comparison with NaN is false, so NaN is refused
  // too.
  if (!(std::fabs(r.project.x) <= kMaxOffset) || !(std::fabs(r.project.y) <= kMaxOffset) || !(r.project.width > 0) || !(r.project.height > 0) ||
      !Finite(r.project.width) || !Finite(r.project.height)) {
    *error = "the project size is not a positive size";
    return false;
  }
  if (!(r.pixel_aspect > 0) || !Finite(r.pixel_aspect)) {
    *error = "the pixel aspect ratio is not a positive number";
    return false;
  }
  if (!(r.scale_x > 0 && r.scale_x <= 1) || !(r.scale_y > 0 && r.scale_y <= 1)) {
    *error = "the render scale is not in (0, 1]";
    return false;
  }
  if (!Finite(r.frame) || !(r.frames_per_second > 0) || !Finite(r.frames_per_second) ||
      !(std::fabs(r.frame / r.frames_per_second) <= kMaxSeconds)) {
    *error = "the time is not a frame within a million seconds at a positive frame rate";
    return false;
  }
  if (r.depth != 8 && r.depth != 16 && r.depth != 32) {
    *error = "the pixel depth is not byte, short or float";
    return false;
  }
  // Equal edges pass: an empty window is planned and ends with renders false.
  if (r.window[2] < r.window[0] || r.window[3] < r.window[1]) {
    *error = "the render window is inside out";
    return false;
  }
  const double width = std::nearbyint(r.project.width / r.pixel_aspect);
  const double height = std::nearbyint(r.project.height);
  // Tested as doubles, since casting one that A_long cannot hold is undefined.
  if (!(width >= 1 && width <= kMaxLayerSide && height >= 1 && height <= kMaxLayerSide)) {
    *error = "the frame is not between 1 and 30000 pixels a side";
    return false;
  }

  emulated_host::FrameSpec& frame = plan->frame;
  frame.width = static_cast<A_long>(width);
  frame.height = static_cast<A_long>(height);
  frame.downsample_x = RatioFor(r.scale_x);
  frame.downsample_y = RatioFor(r.scale_y);
  frame.pixel_aspect_ratio = RatioFor(r.pixel_aspect);
  frame.depth = r.depth;
  const emulated_host::HostTime t = emulated_host::HostTimeForFrame(r.frame, r.frames_per_second);
  frame.current_time = t.current_time;
  frame.time_scale = t.time_scale;
  // Ticks per frame: a time scale of 600 at 24 frames per second gives 25. The lower bound stops a
  // very high rate from rounding the step to 0.
  frame.time_step = static_cast<A_long>(
      std::clamp(std::nearbyint(static_cast<double>(t.time_scale) / r.frames_per_second), 1.0, 2147483647.0));

  plan->scaled_width = frame.ScaledWidth();
  plan->scaled_height = frame.ScaledHeight();
  plan->origin_x = static_cast<int>(std::nearbyint(r.project.x * r.scale_x / r.pixel_aspect));
  plan->origin_y = static_cast<int>(std::nearbyint(r.project.y * r.scale_y));

  // The window in layer pixels from the top, cut to the layer.
  const int64_t left = std::max<int64_t>(0, int64_t{r.window[0]} - plan->origin_x);
  const int64_t right = std::min<int64_t>(plan->scaled_width, int64_t{r.window[2]} - plan->origin_x);
  // With origin_y 0 and a scaled height of 100, host rows 10 to 30 become layer rows 70 to 90. The
  // sums are 64-bit because window edges may be near the int limits.
  const int64_t top = std::max<int64_t>(0, int64_t{plan->origin_y} + plan->scaled_height - r.window[3]);
  const int64_t bottom =
      std::min<int64_t>(plan->scaled_height, int64_t{plan->origin_y} + plan->scaled_height - r.window[1]);
  plan->renders = left < right && top < bottom;
  if (plan->renders)
    frame.request = PF_LRect{static_cast<A_long>(left), static_cast<A_long>(top), static_cast<A_long>(right),
                            static_cast<A_long>(bottom)};
  return true;
}

}  // namespace ofx_plugin
