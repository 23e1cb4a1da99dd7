// The bounded angle the outline bounds use instead of atan2: within its
// stated error of atan2 all around the circle, at every scale, on the axes
// and diagonals and for signed zeros, with the margin the bounds rely on.
#include "effect/shade/bounded_angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.141592653589793;

// The difference of two angles, wrapped into [-pi, pi].
double AngleDifference(double a, double b) {
  double d = a - b;
  if (d > kPi) d -= 2.0 * kPi;
  if (d < -kPi) d += 2.0 * kPi;
  return d;
}

TEST(BoundedAngle, StaysWithinTheStatedErrorOfAtan2) {
  // The polynomial's error is below 2e-8; the bounds widen by kAngleError.
  const double observed_limit = 3e-8;
  ASSERT_LT(observed_limit, kAngleError);
  double worst = 0.0;
  const auto check = [&](double y, double x) {
    const double d = std::fabs(AngleDifference(BoundedAngle(y, x), std::atan2(y, x)));
    if (d > worst) worst = d;
    ASSERT_LE(d, observed_limit) << "y " << y << " x " << x;
  };
  // A fine sweep of the circle, where the polynomial's error ripples.
  for (int k = 0; k < 2000000; ++k) {
    const double a = 2.0 * kPi * k / 2000000.0 - kPi;
    check(std::sin(a), std::cos(a));
  }
  // Any scale: the angle depends only on the ratio.
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), exponent(-300.0, 300.0);
  for (int k = 0; k < 200000; ++k) {
    const double scale = std::pow(10.0, exponent(rng));
    check(unit(rng) * scale, unit(rng) * scale);
  }
  // Axes, diagonals and signed zeros.
  for (const double y : {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300})
    for (const double x : {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300})
      if (x != 0.0 || y != 0.0) check(y, x);
  EXPECT_GT(worst, 1e-9);  // the sweep does reach the polynomial's ripples
}

TEST(BoundedAngle, OriginHasAngleZero) {
  EXPECT_EQ(0.0, BoundedAngle(0.0, 0.0));
  EXPECT_EQ(0.0, BoundedAngle(-0.0, -0.0));
}

}  // namespace
