// Whether a rival's edge estimate is certainly too large to be one of the
// two nearest, before its divisor is worked out.
//
// The estimate is numerator / divisor + rival_bias - bias, and the divisor
// never exceeds the sum of the two field scales' magnitudes (the length of
// a difference of two scaled unit vectors, or 0.15 of the sum). So with a
// positive numerator, numerator / scale_sum + rival_bias - bias is a lower
// bound, and when even that lies above m2 (the second smallest estimate so
// far) the rival cannot enter the two: its square root and divisions are
// skipped. The margins (1e-9 of the magnitudes involved, 1e-11 of the
// scale sum) are far above the rounding of either side, so a rival it
// turns away would have been turned away by the exact estimate too; a NaN
// anywhere turns nobody away. The cell field's lanes repeat this test.
#pragma once

#include <cmath>

inline bool EstimateBeyond(double numerator, double m2, double rival_bias, double bias,
                           double scale_sum) {
  const double room =
      m2 - rival_bias + bias + 1e-9 * (1.0 + std::fabs(m2) + std::fabs(rival_bias) + std::fabs(bias));
  const double threshold = (room > 0.0 ? room : 0.0) * (scale_sum * (1.0 + 1e-11));
  return numerator > 0.0 && numerator >= threshold;
}
