#include "emulated_host/host_time.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace emulated_host {

namespace {

constexpr int64_t kLimit = INT32_MAX;  // both current_time and time_scale stay below

}  // namespace

bool ExactFraction(double value, int64_t limit, Fraction* out) {
  if (!std::isfinite(value)) return false;
  const int64_t sign = value < 0 ? -1 : 1;
  const double target = std::fabs(value);
  // The convergents h / k of the continued fraction, from the coarsest on:
  // the first whose quotient rounds to the same double is the simplest.
  int64_t h_before = 0, h = 1, k_before = 1, k = 0;
  double rest = target;
  for (int step = 0; step < 64; ++step) {
    const double whole = std::floor(rest);
    if (whole > static_cast<double>(limit)) return false;
    const int64_t a = static_cast<int64_t>(whole);
    const int64_t h_next = a * h + h_before, k_next = a * k + k_before;
    if (h_next > limit || k_next > limit) return false;
    h_before = h;
    h = h_next;
    k_before = k;
    k = k_next;
    if (static_cast<double>(h) / static_cast<double>(k) == target) {
      *out = Fraction{sign * h, k};
      return true;
    }
    const double fraction = rest - whole;
    if (!(fraction > 0)) return false;
    rest = 1.0 / fraction;
  }
  return false;
}

HostTime HostTimeFor(double seconds) {
  if (std::isnan(seconds)) return HostTime{};
  const A_long sign = seconds < 0 ? -1 : 1;
  const double target = std::fabs(seconds);
  if (target >= static_cast<double>(kLimit)) return HostTime{static_cast<A_long>(sign * kLimit), 1};
  Fraction f;
  if (ExactFraction(seconds, kLimit, &f))
    return HostTime{static_cast<A_long>(f.num), static_cast<A_u_long>(f.den)};
  // No fraction of 32-bit parts gives the time back: the finest scale that
  // still holds it.
  const int64_t scale = kLimit / static_cast<int64_t>(std::ceil(target) + 1);
  const int64_t units = std::min<int64_t>(kLimit, std::llround(target * static_cast<double>(scale)));
  return HostTime{static_cast<A_long>(sign * units), static_cast<A_u_long>(scale)};
}

HostTime HostTimeForFrame(double frame, double fps) {
  Fraction f, rate;
  if (ExactFraction(frame, kLimit, &f) && fps > 0 && ExactFraction(fps, kLimit, &rate)) {
    // frame / fps = (f.num * rate.den) / (f.den * rate.num), reduced.
    const __int128 num = static_cast<__int128>(f.num) * rate.den;
    const __int128 den = static_cast<__int128>(f.den) * rate.num;
    const int64_t g1 = std::gcd(f.num, rate.num), g2 = std::gcd(f.den, rate.den);
    const __int128 g = static_cast<__int128>(g1 ? g1 : 1) * (g2 ? g2 : 1);
    const __int128 n = num / g, d = den / g;
    if (n <= kLimit && n >= -kLimit && d <= kLimit && d > 0)
      return HostTime{static_cast<A_long>(n), static_cast<A_u_long>(d)};
  }
  return HostTimeFor(frame / fps);
}

}  // namespace emulated_host
