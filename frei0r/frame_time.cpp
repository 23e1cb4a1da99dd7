#include "frei0r/frame_time.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace frei0r_plugin {

namespace {

constexpr int64_t kLimit = INT32_MAX;  // both current_time and time_scale stay below

}  // namespace

HostTime HostTimeFor(double seconds) {
  if (std::isnan(seconds)) return HostTime{};
  const A_long sign = seconds < 0 ? -1 : 1;
  const double target = std::fabs(seconds);
  if (target >= static_cast<double>(kLimit)) return HostTime{static_cast<A_long>(sign * kLimit), 1};

  // The convergents h / k of the continued fraction of the time, from the
  // coarsest on: the first whose quotient rounds to the same double is a
  // simple fraction for it (1/30 for 1/30 s, 1001/6000 for 5 frames at
  // 29.97 per second).
  int64_t h_before = 0, h = 1, k_before = 1, k = 0;
  double rest = target;
  for (int step = 0; step < 64; ++step) {
    const double whole = std::floor(rest);
    if (whole > static_cast<double>(kLimit)) break;
    const int64_t a = static_cast<int64_t>(whole);
    const int64_t h_next = a * h + h_before, k_next = a * k + k_before;
    if (h_next > kLimit || k_next > kLimit) break;
    h_before = h;
    h = h_next;
    k_before = k;
    k = k_next;
    if (static_cast<double>(h) / static_cast<double>(k) == target)
      return HostTime{static_cast<A_long>(sign * h), static_cast<A_u_long>(k)};
    const double fraction = rest - whole;
    if (!(fraction > 0)) break;
    rest = 1.0 / fraction;
  }

  // No fraction of 32-bit parts gives the time back: the finest scale that
  // still holds it.
  const int64_t scale = kLimit / static_cast<int64_t>(std::ceil(target) + 1);
  const int64_t units = std::min<int64_t>(kLimit, std::llround(target * static_cast<double>(scale)));
  return HostTime{static_cast<A_long>(sign * units), static_cast<A_u_long>(scale)};
}

bool CallerPassesMilliseconds(const void* return_address) {
  Dl_info caller{};
  if (!return_address || dladdr(return_address, &caller) == 0 || !caller.dli_fname) return false;
  std::string_view file = caller.dli_fname;
  const size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  if (file.substr(0, 11) == "libavfilter") return true;
  // A program built with FFmpeg's filter library inside it carries the
  // library's functions itself.
  void* object = dlopen(caller.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!object) return false;
  Dl_info found{};
  void* symbol = dlsym(object, "avfilter_version");
  const bool own = symbol && dladdr(symbol, &found) != 0 && found.dli_fbase == caller.dli_fbase;
  dlclose(object);
  return own;
}

}  // namespace frei0r_plugin
