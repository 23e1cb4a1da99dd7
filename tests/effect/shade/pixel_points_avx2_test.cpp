// Four pixels' sampling points in AVX2 lanes: the same pattern points and
// half line widths as the scalar wave and line-width noise, bit for bit,
// over looks that switch each part on and off.
#include "effect/shade/pixel_points_avx2.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "effect/pattern/cell_field_lanes.h"
#include "effect/pattern/half_line_width.h"
#include "effect/shade/pixel_to_pattern.h"
#include "test_support/pattern_test_support.h"
#include "test_support/shade_test_support.h"

namespace {

#if NERILUNE_AVX2_LANES

using pattern_test::SameBits;
using shade_test::TestFrame;
using shade_test::TestImage;

// One set of parameters to compare under; the name only labels failures.
struct Look {
  std::string name;
  double wave_amount, line_width_random, rotation, evolution;
};

TEST(PixelPointsAvx2, SamePointsAndWidthsAsTheScalarNoises) {
  if (!FieldLanesTargetAvailable(FieldLanesTarget::kAvx2)) GTEST_SKIP() << "this processor has no AVX2";
  const Look looks[] = {
      {"defaults", 100.0, 50.0, 0.0, 0.0},
      {"no wave", 0.0, 50.0, 0.0, 0.0},
      {"no line variation", 100.0, 0.0, 0.0, 0.0},
      {"strong wave, rotated, evolved", 400.0, 100.0, 37.0, 140.0},
  };
  std::mt19937 rng(99);
  // The range starts below zero so that pixels left of and above the image are sampled too. No
  // pixel is written, so positions far beyond the 64 x 64 test image are fine.
  std::uniform_int_distribution<int32_t> where(-40, 2000);
  for (const Look& look : looks) {
    TestImage image(64, 64, kPixelFormat8Bit);
    ParamValues values = shade_test::DefaultParams(1920, 1080);
    values.wave_amount = look.wave_amount;
    values.line_width_random = look.line_width_random;
    values.rotation_degrees = look.rotation;
    values.evolution_degrees = look.evolution;
    TestFrame frame(values, image);
    const RenderSettings& s = frame.context.settings;
    // Each path has its own caches, so neither can pick up a value the other computed. They live
    // through all groups of a look, so entries left by earlier groups are reused or replaced as
    // they would be during shading.
    WaveNoiseCache lane_wave{}, scalar_wave{};
    ValueNoiseCache lane_line[3] = {}, scalar_line[3] = {};
    for (int group = 0; group < 3000; ++group) {
      // Neighbouring pixels (caches hit) and scattered ones (caches miss).
      const int32_t x0 = where(rng), y0 = where(rng), spread = group % 2 ? 1 : 300;
      int32_t px[4], py[4];
      for (int k = 0; k < 4; ++k) {
        // The four pixels form a square: k = 0 to 3 gives (x0, y0), (x0 + spread, y0), (x0, y0 +
        // spread) and (x0 + spread, y0 + spread).
        px[k] = x0 + (k % 2) * spread;
        py[k] = y0 + (k / 2) * spread;
      }
      // Cycles through 1, 2, 3 and 4 filled lanes, so partly filled groups are covered as well:
      // group 6 fills three.
      const int32_t lanes = 1 + group % 4;
      // Zeroed so that the check after the comparison can tell whether an unused lane was written.
      double u[4] = {}, v[4] = {}, c[4] = {};
      PixelPointsAvx2(frame.context, px, py, lanes, lane_wave, lane_line, u, v, c);
      for (int32_t k = 0; k < lanes; ++k) {
        PatternPoint p = PixelCentreToPattern(frame.context, px[k], py[k]);
        // The order matters: the wave moves the point first, and the line width is then taken at
        // the moved point. Swapping the two would give a different width wherever the wave is on.
        DisplaceWave(s, &p.u, &p.v, scalar_wave);
        const double width = LocalHalfLineWidth(s, p.u, p.v, scalar_line);
        ASSERT_TRUE(SameBits(p.u, u[k]) && SameBits(p.v, v[k]) && SameBits(width, c[k]))
            << look.name << ", pixel " << px[k] << ", " << py[k] << ": " << u[k] << ", " << v[k] << ", " << c[k]
            << " against " << p.u << ", " << p.v << ", " << width;
      }
      for (int32_t k = lanes; k < 4; ++k) ASSERT_EQ(0.0, u[k] + v[k] + c[k]) << "lane " << k << " written";
    }
  }
}

#else

// Keeps the suite present on other processors, where it reports a skip instead of vanishing from
// the results.
TEST(PixelPointsAvx2, NotBuiltForThisProcessor) { GTEST_SKIP() << "AVX2 lanes are built for x86-64 only"; }

#endif

}  // namespace
