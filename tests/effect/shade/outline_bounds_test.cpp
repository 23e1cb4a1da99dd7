// Bounds of an interpolated outline over a range of directions, against the
// outline itself sampled densely: they must hold it everywhere in the range
// and stay close to its true extremes (a bound that merely held would let
// far fewer rectangles settle).
#include "effect/shade/outline_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "effect/pattern/cell_field_lanes.h"
#include "effect/pattern/outline_profile.h"
#include "test_support/pattern_test_support.h"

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

// Distance bounds of a list's sites over random boxes: every point of the
// box lies between near and far from each centre, and every way of
// computing them (AVX2 lanes or one site at a time) gives the same bits.
TEST(InitBoxDistances, BoundTheDistanceToEveryPointAndMatchSiteBySite) {
  const FieldLanesTarget before = CurrentFieldLanesTarget();
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t n = 1 + trial % 27;
    std::vector<CellSite> records(n);
    std::vector<CellSite*> sites;
    for (CellSite& c : records) {
      c.x = 4.0 * unit(rng) - 2.0;
      c.y = 4.0 * unit(rng) - 2.0;
      sites.push_back(&c);
    }
    const double size = std::pow(10.0, -4.0 + 4.0 * unit(rng));
    const double u0 = unit(rng) - 0.5, v0 = unit(rng) - 0.5;
    const PatternBox box{u0, v0, u0 + size, v0 + size * unit(rng)};
    std::vector<double> near(n), far(n), low(n), high(n), key(n);
    std::vector<uint8_t> refined(n, 7);
    const SiteBoxBounds b{near.data(), far.data(), low.data(), high.data(), refined.data(), key.data()};
    for (FieldLanesTarget target : {FieldLanesTarget::kScalar, FieldLanesTarget::kAvx2}) {
      if (!UseFieldLanesTarget(target)) continue;
      InitBoxDistances(sites.data(), n, box, b);
      for (int32_t i = 0; i < n; ++i) {
        std::vector<double> one_near(1), one_far(1), unused(1);
        std::vector<uint8_t> one_refined(1, 7);
        const SiteBoxBounds one{one_near.data(), one_far.data(), unused.data(), unused.data(),
                                one_refined.data(), nullptr};
        InitSiteBoxDistances(*sites[i], box, 0, one);
        ASSERT_TRUE(pattern_test::SameBits(one_near[0], near[i]) && pattern_test::SameBits(one_far[0], far[i]))
            << static_cast<int>(target) << " " << trial << " " << i;
        ASSERT_EQ(0, refined[i]);
        for (int k = 0; k < 16; ++k) {
          const double x = box.u_min + (box.u_max - box.u_min) * unit(rng);
          const double y = box.v_min + (box.v_max - box.v_min) * unit(rng);
          const double d = std::hypot(x - sites[i]->x, y - sites[i]->y);
          ASSERT_LE(near[i], d);
          ASSERT_GE(far[i], d);
        }
      }
    }
  }
  UseFieldLanesTarget(before);
}

}  // namespace
