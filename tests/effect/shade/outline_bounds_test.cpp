// Bounds of an interpolated outline over a range of directions, against the
// outline itself sampled densely: they must hold it everywhere in the range
// and stay close to its true extremes (a bound that merely held would let
// far fewer rectangles settle).
#include "effect/shade/outline_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "effect/pattern/outline_profile.h"

namespace {

// The outline at a position h in direction units (any real h).
double OutlineAt(const double* profile, double h) {
  const double l = std::floor(h);
  return SegmentOf(profile, static_cast<int32_t>(l)).At(h - l);
}

void RandomProfile(std::mt19937_64& rng, double* profile, bool wavy) {
  std::uniform_real_distribution<double> radius(0.3, 0.7);
  for (int k = 0; k < 48; ++k) profile[k] = radius(rng);
  // Smooth profiles (most cells) have long monotone stretches; rough ones
  // turn within nearly every segment.
  if (!wavy)
    for (int k = 0; k < 48; ++k) profile[k] = 0.5 + 0.15 * std::sin(0.4 * k + profile[0]) + 0.01 * profile[k];
}

TEST(ProfileRangeBounds, HoldTheOutlineOverTheRangeAndStayClose) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double profile[48];
  int narrow = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    RandomProfile(rng, profile, trial % 2 == 0);
    // Ranges from a sliver of one segment to several, anywhere on the ring
    // and beyond it either way (the angles come from atan2, in [-24, 24]).
    const double width = std::pow(10.0, -6.0 + 6.8 * unit(rng));
    const double lo = -30.0 + 60.0 * unit(rng), hi = lo + width;
    double low = -7.0, high = 7.0;
    ProfileRangeBounds(profile, lo, hi, &low, &high);
    if (std::floor(hi) - std::floor(lo) >= 47.0) continue;
    ++narrow;
    double seen_low = 1e30, seen_high = -1e30;
    for (int k = 0; k <= 400; ++k) {
      const double r = OutlineAt(profile, lo + (hi - lo) * k / 400.0);
      ASSERT_LE(low, r) << trial;
      ASSERT_GE(high, r) << trial;
      seen_low = std::fmin(seen_low, r);
      seen_high = std::fmax(seen_high, r);
    }
    // Sampling at 400 points misses the extremes by far less than this.
    const double slack = 1e-4 * (hi - lo) + 2e-9;
    EXPECT_LT(seen_low - low, slack) << trial;
    EXPECT_LT(high - seen_high, slack) << trial;
  }
  EXPECT_GT(narrow, 3500);
}

TEST(ProfileRangeBounds, NearlyTheWholeRingKeepsTheGivenBounds) {
  double profile[48];
  for (int k = 0; k < 48; ++k) profile[k] = 0.5 + 0.01 * k;
  double low = -3.0, high = 3.0;
  ProfileRangeBounds(profile, 0.5, 47.6, &low, &high);
  EXPECT_EQ(-3.0, low);
  EXPECT_EQ(3.0, high);
  // Short of that the range is bounded (the curve overshoots the jump from
  // direction 47 back to 0 a little).
  ProfileRangeBounds(profile, 0.5, 46.9, &low, &high);
  EXPECT_GT(low, 0.45);
  EXPECT_LT(high, 1.05);
}

}  // namespace
