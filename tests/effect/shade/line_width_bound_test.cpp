// The line width's bound over a box: never below the width at any point of
// the box (corners and random points of boxes from a fraction of a pixel to
// several cells), never above the pattern-wide ceiling, and well below the
// ceiling for the small boxes the shading tests, which is what it is for.
#include "effect/shade/line_width_bound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "test_support/pattern_test_support.h"

namespace {

struct Look {
  double line_width, line_width_random;
};

TEST(LineWidthBound, HoldsAtEveryPointOfTheBox) {
  for (const Look look : {Look{5.0, 50.0}, Look{5.0, 100.0}, Look{40.0, 100.0}, Look{0.5, 30.0}}) {
    ParamValues p = pattern_test::DefaultParams();
    p.line_width = look.line_width;
    p.line_width_random = look.line_width_random;
    const RenderSettings s = pattern_test::SettingsFrom(p);
    const double ceiling = LineWidthNoiseCeiling(s);
    std::mt19937 rng(static_cast<uint32_t>(look.line_width_random));
    std::uniform_real_distribution<double> place(-50.0, 50.0), unit(0.0, 1.0);
    ValueNoiseCache cache[3] = {};
    double ratio_sum = 0.0;
    int small_boxes = 0;
    for (int k = 0; k < 3000; ++k) {
      // Edges from 1e-4 (a fraction of a pixel) to 3 pattern units.
      const double edge = 1e-4 * std::pow(3e4, unit(rng));
      const double u0 = place(rng), v0 = place(rng);
      const PatternBox box{u0, v0, u0 + edge, v0 + edge * (0.5 + unit(rng))};
      const double high = LineWidthNoiseHigh(s, box, cache);
      ASSERT_LE(high, ceiling);
      for (int q = 0; q < 20; ++q) {
        double x = box.u_min + (box.u_max - box.u_min) * unit(rng);
        double y = box.v_min + (box.v_max - box.v_min) * unit(rng);
        if (q < 4) x = q & 1 ? box.u_max : box.u_min, y = q & 2 ? box.v_max : box.v_min;
        ASSERT_LE(LineWidthNoise(s, x, y), high)
            << "box " << k << " (edge " << edge << ") at " << x << ", " << y;
      }
      if (edge < 0.01) {
        ratio_sum += high / ceiling;
        ++small_boxes;
      }
    }
    ASSERT_GT(small_boxes, 0);
    EXPECT_LT(ratio_sum / small_boxes, 0.85) << "small boxes should bound well below the ceiling";
  }
}

TEST(LineWidthBound, NoVariationIsExactlyOne) {
  ParamValues p = pattern_test::DefaultParams();
  p.line_width_random = 0.0;
  const RenderSettings s = pattern_test::SettingsFrom(p);
  ValueNoiseCache cache[3] = {};
  EXPECT_EQ(LineWidthNoiseCeiling(s), 1.0);
  EXPECT_EQ(LineWidthNoiseHigh(s, PatternBox{0.3, 0.4, 0.31, 0.41}, cache), 1.0);
}

TEST(LineWidthBound, BoxesItCannotBoundGetTheWidestWidth) {
  const RenderSettings s = pattern_test::DefaultSettings();
  ValueNoiseCache cache[3] = {};
  const double ceiling = LineWidthNoiseCeiling(s);
  const double widest = LineWidthFromOctaves(s, 1.0, 1.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const PatternBox box : {PatternBox{nan, 0.0, 1.0, 1.0}, PatternBox{-1e300, -1e300, 1e300, 1e300},
                               PatternBox{0.0, 0.0, 40.0, 40.0}}) {
    const double high = LineWidthNoiseHigh(s, box, cache);
    EXPECT_GE(high, widest);
    EXPECT_LE(high, ceiling);
  }
}

}  // namespace
