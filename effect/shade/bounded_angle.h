// A direction angle to within a known error, for the outline bounds. They
// only need an angular range that surely holds the directions toward a box,
// widened by the error, so a short polynomial does where the correctly
// rounded atan2 (several times dearer) is not needed. The cell field itself
// keeps atan2: its interpolated outlines must come out to the last bit.
#pragma once

#include <cmath>

#include "effect/pattern/pi.h"

// Largest difference between BoundedAngle and the true angle, in radians:
// the polynomial's own error is below 2e-8, and rounding adds a few 1e-16.
constexpr double kAngleError = 1e-7;

// The angle of (x, y), as atan2(y, x), within kAngleError; 0 at the origin.
inline double BoundedAngle(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const bool steep = ay > ax;
  const double big = steep ? ay : ax, small = steep ? ax : ay;
  if (!(big > 0.0)) return 0.0;
  // atan(t) for t in [0, 1]: the odd minimax polynomial of degree 17 of
  // Abramowitz and Stegun 4.4.49 (error at most 2e-8).
  const double t = small / big, t2 = t * t;
  double p = 0.0028662257;
  p = p * t2 - 0.0161657367;
  p = p * t2 + 0.0429096138;
  p = p * t2 - 0.0752896400;
  p = p * t2 + 0.1065626393;
  p = p * t2 - 0.1420889944;
  p = p * t2 + 0.1999355085;
  p = p * t2 - 0.3333314528;
  double a = t + t * (t2 * p);
  if (steep) a = kHalfPi - a;
  if (x < 0.0) a = kPi - a;
  return y < 0.0 ? -a : a;
}
