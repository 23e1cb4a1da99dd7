/*
 * Turns decimal or fractional text and doubles into reduced 64-bit fractions, and frame numbers
 * into integer host times. Parsing and arithmetic work in 128 bits and end in Make, which reduces
 * the result and refuses what does not fit. FrameClock::Init must succeed before times are read:
 * it chooses between an exact scale and a rounded one, and CurrentTime and Seconds follow that
 * choice.
 */
#include "command/output/frame_clock.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace nerilune_command {

namespace {

using Wide = __int128;

// About 2^61, so a product of two such values stays near 2^122 and the sum of two products in Add
// still fits in 128 bits.
constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 4;

bool Make(Wide num, Wide den, Rational* out) {
  if (den == 0) return false;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // Euclid's algorithm on the magnitudes: 250/10 has divisor 10 and becomes 25/1. Zero leaves den
  // as the divisor, so it becomes 0/1.
  Wide a = num < 0 ? -num : num, b = den;
  while (b != 0) {
    const Wide t = a % b;
    a = b;
    b = t;
  }
  if (a > 1) {
    num /= a;
    den /= a;
  }
  // Tested after reducing, so a large intermediate fraction passes when its lowest terms fit.
  if (num > kLimit || num < -kLimit || den > kLimit) return false;
  *out = Rational{static_cast<int64_t>(num), static_cast<int64_t>(den)};
  return true;
}

// Digits with at most one point and an optional exponent, as a fraction.
bool DecimalFraction(std::string_view text, Rational* out) {
  if (text.empty()) return false;
  bool negative = false;
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  Wide num = 0;
  int scale = 0;  // power of ten the digits are divided by
  bool point = false, digits = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      // Tested before the multiplication, so num stays below about ten times kLimit and cannot
      // overflow Wide however many digits follow.
      if (num > Wide{kLimit}) return false;
      num = num * 10 + (c - '0');
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return false;
    int exponent = 0;
    const char* first = text.data() + i + 1;
    const char* last = text.data() + text.size();
    // from_chars takes no leading plus, but to_chars writes one, as in 1e+20.
    if (first < last && *first == '+') ++first;
    const auto r = std::from_chars(first, last, exponent);
    if (r.ec != std::errc() || r.ptr != last || exponent < -30 || exponent > 30) return false;
    // For 2.50e1 the digits give 250 and scale 2; the exponent lowers scale to 1, and 250/10
    // reduces to 25.
    scale -= exponent;
  }
  Wide den = 1;
  for (; scale > 0; --scale) {
    den *= 10;
    if (den > Wide{kLimit}) return false;
  }
  for (; scale < 0; ++scale) {
    num *= 10;
    if (num > Wide{kLimit}) return false;
  }
  return Make(negative ? -num : num, den, out);
}

}  // namespace

bool RationalFromText(std::string_view text, Rational* out) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return DecimalFraction(text, out);
  Rational a, b;
  const std::string_view n = text.substr(0, slash), d = text.substr(slash + 1);
  // A fraction is whole numbers only: "30000/1001".
  if (n.find_first_of(".eE") != std::string_view::npos || d.find_first_of(".eE+-") != std::string_view::npos)
    return false;
  return DecimalFraction(n, &a) && DecimalFraction(d, &b) && Divide(a, b, out);
}

bool RationalFromDouble(double value, Rational* out) {
  if (!std::isfinite(value)) return false;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return DecimalFraction(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), out);
}

double ToDouble(Rational r) { return static_cast<double>(r.num) / static_cast<double>(r.den); }

bool Add(Rational a, Rational b, Rational* out) {
  return Make(Wide{a.num} * b.den + Wide{b.num} * a.den, Wide{a.den} * b.den, out);
}

bool Subtract(Rational a, Rational b, Rational* out) { return Add(a, Rational{-b.num, b.den}, out); }

bool Multiply(Rational a, Rational b, Rational* out) {
  return Make(Wide{a.num} * b.num, Wide{a.den} * b.den, out);
}

bool Divide(Rational a, Rational b, Rational* out) {
  // A negative b gives a negative denominator, which Make turns round: 1/2 by -3/4 is 4/-6, then
  // -2/3. A zero b gives denominator 0 and false.
  return Make(Wide{a.num} * b.den, Wide{a.den} * b.num, out);
}

bool FrameClock::Init(Rational start, Rational frame_duration, long first, long last,
                      double max_seconds, std::string* error) {
  start_ = start;
  duration_ = frame_duration;
  if (frame_duration.num <= 0) {
    *error = "the frame duration must be positive";
    return false;
  }
  // Time is linear in the frame number, so the first and last frames bound all those between.
  const double t_first = ToDouble(start) + static_cast<double>(first) * ToDouble(frame_duration);
  const double t_last = ToDouble(start) + static_cast<double>(last) * ToDouble(frame_duration);
  const double furthest = std::max(std::fabs(t_first), std::fabs(t_last));
  // Negated so that a NaN limit is refused as well.
  if (!(furthest <= max_seconds)) {
    *error = "frame " + std::to_string(std::fabs(t_first) > std::fabs(t_last) ? first : last) +
             " would lie at " + std::to_string(static_cast<long long>(furthest)) +
             " seconds, beyond the host's " + std::to_string(static_cast<long long>(max_seconds)) +
             " seconds";
    return false;
  }

  // Exact: the smallest scale in which the start and a frame are whole units.
  constexpr Wide kMaxUnits = std::numeric_limits<A_long>::max();
  // The least common multiple of the denominators, divided first to keep it small. Start 1/2 and
  // duration 1/24 give scale 24, step 1 and s0 12, so frame 3 lies at 15 units, 0.625 seconds.
  const Wide scale = Wide{start.den} / std::gcd(start.den, frame_duration.den) * frame_duration.den;
  if (scale <= kMaxUnits) {
    const Wide step = Wide{frame_duration.num} * (scale / frame_duration.den);
    const Wide s0 = Wide{start.num} * (scale / start.den);
    const Wide u_first = s0 + step * first, u_last = s0 + step * last;
    if (step <= kMaxUnits && u_first <= kMaxUnits && u_first >= -kMaxUnits && u_last <= kMaxUnits &&
        u_last >= -kMaxUnits) {
      exact_ = true;
      time_scale_ = static_cast<A_u_long>(scale);
      time_step_ = static_cast<A_long>(step);
      start_units_ = static_cast<int64_t>(s0);
      return true;
    }
  }
  // Rounded: the finest power-of-ten scale that still holds every frame.
  exact_ = false;
  // With the furthest frame at 100 seconds and a duration near 0.1, s stops at 1e7: another factor
  // of ten would pass the 32-bit maximum. The extra duration and second leave room beyond the last
  // frame.
  double s = 1;
  while (s < 1e9 && (furthest + ToDouble(frame_duration) + 1) * s * 10 < static_cast<double>(kMaxUnits)) s *= 10;
  time_scale_ = static_cast<A_u_long>(s);
  // At least 1, so that a very short frame does not round to a step of zero.
  time_step_ = static_cast<A_long>(std::max(1.0, std::nearbyint(ToDouble(frame_duration) * s)));
  return true;
}

A_long FrameClock::CurrentTime(long frame) const {
  // The sum is made in 64 bits and then narrowed; Init proved the fit only for frames first to
  // last.
  if (exact_) return static_cast<A_long>(start_units_ + int64_t{time_step_} * frame);
  // Computed from the start for each frame, not by adding rounded steps, so the error does not
  // grow along the sequence.
  const double t = ToDouble(start_) + static_cast<double>(frame) * ToDouble(duration_);
  return static_cast<A_long>(std::nearbyint(t * time_scale_));
}

double FrameClock::Seconds(long frame) const {
  return static_cast<double>(CurrentTime(frame)) / static_cast<double>(time_scale_);
}

}  // namespace nerilune_command
