// Times and ratios as the compositing host passes them: whole numbers over
// whole numbers. Programs that embed the host get times and scales as
// doubles (seconds, frames and frame rates, render scales); these find the
// simple fractions the doubles stand for, so that the effect sees exactly
// the numbers the command gives it for the same moment or scale.
#pragma once

#include <cstdint>

#include "interfaces/after_effects/ae_effect.h"

namespace emulated_host {

struct Fraction {
  int64_t num = 0;
  int64_t den = 1;
};

// The simplest fraction with |num| and den at most `limit` whose quotient,
// computed in doubles, is exactly `value` (1/3 for 1.0 / 3, 30000/1001 for
// 30000.0 / 1001); false when there is none (or value is not finite).
bool ExactFraction(double value, int64_t limit, Fraction* out);

struct HostTime {
  A_long current_time = 0;
  A_u_long time_scale = 1;
};

// The smallest time_scale (up to 2^31 - 1) for which current_time /
// time_scale, computed in doubles as the effect does, gives back `seconds`
// exactly; when none fits, the finest scale that holds the time. A time
// that is not a number counts as 0; one beyond the range 32-bit host time
// can hold is clamped to it.
HostTime HostTimeFor(double seconds);

// Frame `frame` (counted from 0, maybe fractional) at `fps` frames per
// second: frame / fps seconds worked as fractions when both are simple ones
// (frame 5 at 30000/1001 is 5005/30000 s, as the command times frame 5 of
// --fps 30000/1001), else HostTimeFor(frame / fps).
HostTime HostTimeForFrame(double frame, double fps);

}  // namespace emulated_host
