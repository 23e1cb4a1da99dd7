// The domes of a run of pixels: every way the processor has gives the
// single dome's bits, far from any neighbour (c = 1e30), on the centre, on
// the line (b = 0) and with runs that are not a multiple of four.
#include "effect/shade/dome_heights.h"

#include <gtest/gtest.h>

#include <random>

#include "effect/pattern/cell_field_lanes.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::SameBits;

TEST(DomeHeights, EveryWayGivesTheSingleDome) {
  const RenderSettings st = pattern_test::DefaultSettings();
  const FieldLanesTarget before = CurrentFieldLanesTarget();
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> depth(-0.8, 0.05), reach(0.001, 2.0), distance(0.0, 1.2);
  std::uniform_real_distribution<double> size(0.05, 3.0);
  int32_t compared = 0;
  for (int run = 0; run < 4000; ++run) {
    const int32_t count = 1 + run % 11;
    double b[16], c[16], d[16], base[16];
    for (int32_t k = 0; k < count; ++k) {
      b[k] = depth(rng);
      c[k] = (run + k) % 3 == 0 ? 1e30 : reach(rng);
      d[k] = (run + k) % 17 == 0 ? 0.0 : distance(rng);
      base[k] = size(rng);
      if ((run + k) % 29 == 0) b[k] = 0.0;  // on the line: e is 0
    }
    for (FieldLanesTarget target : {FieldLanesTarget::kScalar, FieldLanesTarget::kAvx2}) {
      if (!UseFieldLanesTarget(target)) continue;
      double h[16];
      DomeHeights(st, b, c, d, base, count, h);
      for (int32_t k = 0; k < count; ++k) {
        const double one = DomeHeightOf(st, b[k], c[k], d[k], base[k]);
        ASSERT_TRUE(SameBits(one, h[k])) << "run " << run << ", pixel " << k << ": " << h[k] << " vs " << one;
        ++compared;
      }
    }
  }
  UseFieldLanesTarget(before);
  EXPECT_GT(compared, 20000);
}

TEST(DomeHeights, PeakAtTheCentreIsTheCellsCeiling) {
  RenderSettings st{};
  st.size_max = 1.6;
  const double b[4] = {-0.3, -5.0, -0.3, -0.3}, c[4] = {1e30, 1e30, 0.05, 1e30}, d[4] = {0.0, 0.0, 0.1, 0.2};
  const double base[4] = {0.3, 5.0, 0.3, 0.3};
  double h[4];
  DomeHeights(st, b, c, d, base, 4, h);
  EXPECT_EQ(0.3 / (1.6 * 0.24 + 0.5), h[0]);
  EXPECT_EQ(1.0, h[1]);  // capped at 1
  EXPECT_LT(h[2], h[0]);
  EXPECT_LT(h[3], h[0]);
}

}  // namespace
