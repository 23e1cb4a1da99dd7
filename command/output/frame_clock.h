// Frame times of a sequence as the host passes them: current_time,
// time_step and time_scale for frame k. Times are exact fractions whenever
// 32-bit host time can hold them (24 fps, 29.97 fps, 48 frames over a turn
// of 10/3 seconds ...), so frame k lands exactly on k frame durations and a
// loop's frame N on exactly one turn; otherwise they are rounded to the
// finest scale that fits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interfaces/after_effects/ae_effect.h"

namespace nerilune_command {

// num / den with den > 0, kept reduced.
struct Rational {
  int64_t num = 0;
  int64_t den = 1;
};

// "24", "29.97", "-2.5", "1e-3" or "30000/1001" exactly; false for anything
// else or a value too large to hold.
bool RationalFromText(std::string_view text, Rational* out);
// The shortest decimal that reads back as the double, as a fraction
// ("0.1" gives 1/10, not the double's binary value); false when that
// fraction does not fit.
bool RationalFromDouble(double value, Rational* out);
double ToDouble(Rational r);
// Exact arithmetic; false when a result does not fit or divides by zero.
bool Add(Rational a, Rational b, Rational* out);
bool Subtract(Rational a, Rational b, Rational* out);
bool Multiply(Rational a, Rational b, Rational* out);
bool Divide(Rational a, Rational b, Rational* out);

class FrameClock {
 public:
  // Frame k starts at start + k * frame_duration seconds; frames first to
  // last must be representable. False with a message when a frame lies
  // further than max_seconds from 0 or the duration is not positive.
  bool Init(Rational start, Rational frame_duration, long first, long last, double max_seconds,
            std::string* error);

  A_u_long time_scale() const { return time_scale_; }
  A_long time_step() const { return time_step_; }
  A_long CurrentTime(long frame) const;
  double Seconds(long frame) const;  // the time the host passes, in seconds
  bool exact() const { return exact_; }

 private:
  Rational start_;
  Rational duration_;
  A_u_long time_scale_ = 600;
  A_long time_step_ = 20;
  int64_t start_units_ = 0;  // exact: start in time_scale units
  bool exact_ = true;
};

}  // namespace nerilune_command
