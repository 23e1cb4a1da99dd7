// The derived frame constants at the edges of their sliders, and the power
// function the pattern uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "effect/render/render_settings.h"
#include "test_support/default_params.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The parameter defaults on a 1920 x 1080 layer.
ParamValues Defaults() { return DefaultParamValues(960, 540); }

// Square pixels and the same downsample factor both ways, so a test varies only the sliders and,
// where it matters, resolution and time.
RenderSettings Derive(const ParamValues& v, double downsample = 1.0, double t = 0.0) {
  RenderSettings s;
  DeriveRenderSettings(v, downsample, downsample, 1.0, t, &s);
  return s;
}

// ---- PatternPow -------------------------------------------------------------------------

TEST(PatternPow, ZeroExponentGivesOneForAnyBase) {
  // The exponent is tested before the base, so even a NaN base gives 1. Negative zero compares
  // equal to zero and takes the same path.
  for (double a : {0.0, -3.0, 2.5, kNaN, kInf, -kInf}) EXPECT_EQ(PatternPow(a, 0.0), 1.0) << a;
  EXPECT_EQ(PatternPow(2.0, -0.0), 1.0);
}

TEST(PatternPow, NonPositiveOrUndefinedBaseGivesZero) {
  // This differs from std::pow, which gives infinity for 0 to the power -1 and passes a NaN base
  // on. Here both end as 0, so an undefined base does not spread into the pattern.
  for (double a : {0.0, -0.0, -1.0, -kInf, kNaN})
    for (double b : {1.0, 2.0, 0.5, -1.0}) EXPECT_EQ(PatternPow(a, b), 0.0) << a << "^" << b;
}

TEST(PatternPow, UnitExponentReturnsTheBase) {
  // Exact equality needs a path of its own: going through the logarithm and back would round the
  // last bits for some bases.
  for (double a : {1e-300, 0.3, 1.0, 7.25, 1e300}) EXPECT_EQ(PatternPow(a, 1.0), a);
}

TEST(PatternPow, OtherwiseTheExponentialOfTheLogarithm) {
  for (double a : {0.08, 0.06, 0.5, 0.9, 2.0, 10.0})
    for (double b : {1.1, 0.15, 0.9, 2.0, -0.5}) {
      // Bit-exact against this formula but only close to std::pow, so replacing one with the other
      // could change rendered values.
      EXPECT_EQ(PatternPow(a, b), std::exp(b * std::log(a))) << a << "^" << b;
      EXPECT_NEAR(PatternPow(a, b), std::pow(a, b), 1e-13 * std::pow(a, b));
    }
}

TEST(PatternPow, ExplicitOverflowAndUnderflowLimits) {
  // The exponent passed on is 400 ln 10, about 921, far above what a double can hold; for base 0.1
  // it is -921 and the result is 0.
  EXPECT_EQ(PatternPow(10.0, 400.0), kInf);
  EXPECT_EQ(PatternPow(0.1, 400.0), 0.0);
  // Just above the limit the standard function would still be finite.
  const double e = std::exp(1.0);
  EXPECT_TRUE(std::isfinite(std::pow(e, 709.781)));
  // The upper limit therefore lies above 709.0 and no higher than 709.781, a little below the
  // point where exp itself overflows.
  EXPECT_EQ(PatternPow(e, 709.781), kInf);
  EXPECT_TRUE(std::isfinite(PatternPow(e, 709.0)));
  EXPECT_EQ(PatternPow(e, -745.3), 0.0);
  // About 1e-304, still an ordinary double, so results must not be cut to zero this early.
  EXPECT_GT(PatternPow(e, -700.0), 0.0);
}

// ---- derived settings -------------------------------------------------------------------

TEST(RenderSettings, DisperseShapesTheCellScale) {
  ParamValues v = Defaults();
  v.disperse = 0;
  RenderSettings s = Derive(v);
  // Without disperse the cell scale is the cell size alone, which is 100 percent by default.
  EXPECT_EQ(s.cell_scale, 1.0);
  EXPECT_EQ(s.warp_amount, 0.0);
  EXPECT_EQ(s.drop_chance, 0.0);
  EXPECT_EQ(s.relax_rate, 0.55);

  v.disperse = 100;
  s = Derive(v);
  // At full disperse the factor is sqrt(1 - 0.2 x 1), so the cells shrink to about 0.894 of their
  // size.
  EXPECT_EQ(s.cell_scale, std::sqrt(0.8));
  EXPECT_EQ(s.inv_cell_scale, 1.0 / std::sqrt(0.8));
  EXPECT_EQ(s.warp_amount, 0.4);
  EXPECT_EQ(s.drop_chance, 0.12);

  // d squared is formed first, then scaled (at 57 the two orders differ in
  // the last bit).
  v.disperse = 57;
  s = Derive(v);
  const double d = 57 / 100.0;
  // d is 0.57 and its square 0.3249, giving a warp of about 0.13. The brackets are part of the
  // expectation, as (0.4 * d) * d may round differently.
  EXPECT_EQ(s.warp_amount, 0.4 * (d * d));
  EXPECT_EQ(s.drop_chance, 0.12 * (d * d));
  EXPECT_EQ(s.cell_scale, 1.0 * std::sqrt(1.0 - 0.2 * (d * d)));

  v.disperse = 250;  // beyond the slider: clamped to 1
  EXPECT_EQ(Derive(v).cell_scale, std::sqrt(0.8));
}

TEST(RenderSettings, CellSizeIsClampedButKeptRaw) {
  ParamValues v = Defaults();
  v.disperse = 0;
  v.cell_size = 20;
  RenderSettings s = Derive(v);
  // 20 percent is raised to the minimum of 0.5 and 900 is lowered to 3, while the percentage field
  // keeps what the user set. Disperse is 0, so no other factor enters.
  EXPECT_EQ(s.cell_scale, 0.5);
  EXPECT_EQ(s.cell_size_pct, 20.0);
  v.cell_size = 900;
  EXPECT_EQ(Derive(v).cell_scale, 3.0);
}

TEST(RenderSettings, CellSizeRandomSetsTheSizeRange) {
  ParamValues v = Defaults();
  v.cell_size_random = 0;
  RenderSettings s = Derive(v);
  EXPECT_EQ(s.size_min, 1.0);
  EXPECT_EQ(s.size_max, 1.0);
  EXPECT_EQ(s.size_pivot, 1.0);
  v.cell_size_random = 200;
  s = Derive(v);
  EXPECT_DOUBLE_EQ(s.size_min, 0.55);
  EXPECT_DOUBLE_EQ(s.size_max, 2.2);
  // The pivot lies a third of the way up the range: 0.55 + 1.65 / 3 = 1.1.
  EXPECT_DOUBLE_EQ(s.size_pivot, 0.55 + (2.2 - 0.55) / 3.0);
  v.cell_size_random = 500;  // clamped to 2
  EXPECT_EQ(Derive(v).size_max, s.size_max);
}

TEST(RenderSettings, NoLineWidthMeansNoLinesAndNoBubbles) {
  ParamValues v = Defaults();
  v.line_width = 0;
  const RenderSettings s = Derive(v);
  // Zero width is a case of its own. The ordinary formula adds 0.004 and would leave a hairline,
  // so the thickness is set to 0 and the ratios to 1 instead of dividing by it.
  EXPECT_EQ(s.line_thickness, 0.0);
  EXPECT_EQ(s.line_half_thickness, 0.0);
  EXPECT_EQ(s.bubble_strength, 0.0);
  EXPECT_EQ(s.line_ratio_wide, 1.0);
  EXPECT_EQ(s.line_ratio_narrow, 1.0);
  v.line_width = -5;  // clamped to 0 as well
  EXPECT_EQ(Derive(v).bubble_strength, 0.0);
}

TEST(RenderSettings, LineWidthSetsThicknessAndRatios) {
  ParamValues v = Defaults();
  v.line_width = 100;
  const RenderSettings s = Derive(v);
  // The full-width value 0.304, before division by the cell scale. The ratios below divide by this
  // same value, so the cell scale cancels out of them.
  const double g = 1.0 * 0.3 + 0.004;  // pow(1, 1.1) is 1
  EXPECT_EQ(s.line_thickness, g / s.cell_scale);
  EXPECT_EQ(s.line_half_thickness, s.line_thickness / 2.0);
  // The same width formula at 0.08 instead of 1: about 0.0226 over 0.304, or 0.074. PatternPow has
  // to be used here for the bits to match.
  EXPECT_EQ(s.line_ratio_wide, (PatternPow(0.08, 1.1) * 0.3 + 0.004) / g);
  EXPECT_LT(s.line_ratio_narrow, s.line_ratio_wide);
  EXPECT_GT(s.bubble_strength, 0.0);
}

TEST(RenderSettings, LineWidthRandomIsClamped) {
  ParamValues v = Defaults();
  v.line_width_random = 150;
  EXPECT_EQ(Derive(v).line_variation, 1.0);
  v.line_width_random = -10;
  EXPECT_EQ(Derive(v).line_variation, 0.0);
}

TEST(RenderSettings, NoBubbleAmount) {
  ParamValues v = Defaults();
  v.bubble_amount = 0;
  v.bubble_size = 50;
  const RenderSettings s = Derive(v);
  EXPECT_EQ(s.bubble_strength, 0.0);
  // Threshold and radii are still derived when the strength is 0, so code reading them finds
  // ordinary values.
  EXPECT_EQ(s.bubble_threshold, 0.8);
  // k = 1: the radius limit is the plain size term.
  EXPECT_EQ(s.bubble_radius_max, (0.05 + 0.16 * 0.5) / s.cell_scale);
  EXPECT_EQ(s.fine_radius_max, (0.018 + 0.04 * 0.5) / s.cell_scale);
}

TEST(RenderSettings, BubbleStrengthIsASmoothStep) {
  ParamValues v = Defaults();
  v.bubble_amount = 15;  // a = 0.5
  // The amount is divided by 30 and held at 1, then smoothed: for a = 0.5, 3 x 0.25 - 2 x 0.125 =
  // 0.5. Beyond 30 the strength stays at 1.
  EXPECT_DOUBLE_EQ(Derive(v).bubble_strength, 0.5);
  v.bubble_amount = 30;  // a = 1
  EXPECT_EQ(Derive(v).bubble_strength, 1.0);
  v.bubble_amount = 100;
  EXPECT_EQ(Derive(v).bubble_strength, 1.0);
}

TEST(RenderSettings, LargeBubblesAreCappedAndThinned) {
  ParamValues v = Defaults();
  v.bubble_amount = 100;
  v.bubble_size = 400;  // clamped to 2
  v.cell_size = 50;
  v.disperse = 0;  // R = 0.5
  const RenderSettings s = Derive(v);
  EXPECT_EQ(s.bubble_size_excess, 1.0);
  EXPECT_EQ(s.bubble_fill, 0.6);
  // The cap decides here: the plain size term alone would be (0.05 + 0.16 x 2) / 0.5 = 0.74. In
  // the same way the fine radius term, 0.196, is held at 0.12.
  EXPECT_EQ(s.bubble_radius_max, 0.4);
  EXPECT_EQ(s.fine_radius_max, 0.12);
  EXPECT_EQ(s.fine_gap, 0.45 * 0.12);
  // The larger of 0.9 and 0.5, so at this cell scale the first term sets the reach and not the
  // bubble radius.
  EXPECT_EQ(s.bubble_reach, std::max(0.45 / 0.5, 1.25 * 0.4));
  EXPECT_EQ(s.feature_reach, 3.0 * s.bubble_reach + s.fine_extent + 0.25);
}

TEST(RenderSettings, CornerSoftnessExponentDependsOnTheCellScale) {
  ParamValues v = Defaults();
  v.bubble_amount = 100;  // a = 1, smooth(a) = 1
  v.disperse = 0;
  v.cell_size = 50;  // R = 0.5 < 1: exponent 0.9
  RenderSettings s = Derive(v);
  // Works out to 0.141 x 0.9 / 0.5 x 0.536, about 0.136. With R = 2 the other exponent applies and
  // the result is about 0.070.
  EXPECT_EQ(s.corner_softness, (1.0 * 0.016 + 0.125 * 1.0) * 0.9 / 0.5 * PatternPow(0.5, 0.9));
  v.cell_size = 200;  // R = 2: exponent 0.15
  s = Derive(v);
  EXPECT_EQ(s.corner_softness, (1.0 * 0.016 + 0.125 * 1.0) * 0.9 / 2.0 * PatternPow(2.0, 0.15));
}

TEST(RenderSettings, SeedZeroGivesSeventeenAndEveryStreamFollows) {
  ParamValues v = Defaults();
  v.random_seed = 0;
  const RenderSettings s = Derive(v);
  // The seed is random_seed x 7919 + 17, so a slider at 0 still gives a non-zero seed.
  EXPECT_EQ(s.seed, 17);
  for (int k = 0; k < 4; ++k) {
    // Each noise stream is the seed XORed with its own constant, here 17 ^ 1521 = 1504. XOR with
    // one seed is one-to-one, so distinct constants give distinct streams for any seed.
    EXPECT_EQ(s.warp_seeds[k], 17 ^ (1521 + k));
    EXPECT_EQ(s.wave_seeds[k], 17 ^ (945 + k));
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(s.line_seeds[k], 17 ^ (0x7a1 + k));
  EXPECT_EQ(s.bubble_seeds[0], 17 ^ 0x6f1);
  EXPECT_EQ(s.bubble_seeds[1], 17 ^ 0x6f2);
}

TEST(RenderSettings, SeedWrapsInThirtyTwoBits) {
  ParamValues v = Defaults();
  v.random_seed = 10000;
  EXPECT_EQ(Derive(v).seed, 79190017);
  v.random_seed = -1;
  EXPECT_EQ(Derive(v).seed, -7902);
  v.random_seed = 0x7FFFFFFF;
  // The product overflows 32 bits. Unsigned arithmetic makes the wrap well defined, where signed
  // overflow would not be; the result is 2147475746.
  EXPECT_EQ(Derive(v).seed, static_cast<int32_t>(0x7FFFFFFFu * 7919u + 17u));
}

TEST(RenderSettings, WaveEdges) {
  ParamValues v = Defaults();
  v.wave_amount = 0;
  EXPECT_EQ(Derive(v).wave_displacement, 0.0);
  v.wave_amount = -50;
  EXPECT_EQ(Derive(v).wave_displacement, 0.0);
  v = Defaults();
  v.wave_size = 5;  // below its valid range: floored at 0.1 only here
  // 5 percent is 0.05, raised to 0.1, and the frequency is its reciprocal.
  EXPECT_EQ(Derive(v).wave_frequency, 10.0);
  v.wave_size = 900;  // capped at 3
  RenderSettings s = Derive(v);
  EXPECT_EQ(s.wave_frequency, 1.0 / 3.0);
  EXPECT_EQ(s.wave_size_pct, 900.0);
  v = Defaults();
  v.wave_amount = 400;
  v.wave_size = 10;  // 0.11 x 0.1 is the smaller bound
  // The displacement is the smaller of an amount term and a size term: min(0.12, 0.011) here. The
  // sliders carry over from step to step below, so the last check still has a wave size of 100.
  EXPECT_EQ(Derive(v).wave_displacement, 0.11 * 0.1);
  v.wave_size = 100;  // 0.06 x 2 against 0.11: the size bound again
  EXPECT_EQ(Derive(v).wave_displacement, 0.11);
  v.wave_amount = 100;  // 0.06 x 0.5 = 0.03
  EXPECT_EQ(Derive(v).wave_displacement, 0.06 * 0.5);
}

TEST(RenderSettings, TinyPatternCountsAsTwoPixelsPerUnit) {
  ParamValues v = Defaults();
  v.pattern_size = 1;
  const RenderSettings s = Derive(v, 0.5);
  // The pattern size of 1 counts as 2, giving 1/2 per full-resolution pixel. At half resolution an
  // output pixel covers two of those, which makes one whole pattern unit.
  EXPECT_EQ(s.pattern_per_pixel, 0.5);
  EXPECT_EQ(s.pixel_scale, 2.0);
  EXPECT_EQ(s.pattern_per_output_pixel, 2.0 / 2.0);
  EXPECT_EQ(s.antialias_width, 0.75);
}

TEST(RenderSettings, PixelScaleIsFlooredForTheOutputPixel) {
  ParamValues v = Defaults();
  v.disperse = 0;
  v.pattern_size = 100;
  const RenderSettings s = Derive(v, 1000.0);  // 0.001 full-resolution pixels per output pixel
  EXPECT_EQ(s.pixel_scale, 0.001);
  // The scale of 0.001 is kept in pixel_scale but raised to 0.01 for this value, so it cannot
  // shrink towards zero.
  EXPECT_EQ(s.pattern_per_output_pixel, 0.01 / 100.0);
}

TEST(RenderSettings, EvolutionTurnsThirtySixDegreesPerSecondPerUnitSpeed) {
  ParamValues v = Defaults();
  v.evolution_speed = 1;
  v.evolution_degrees = 12.5;
  const RenderSettings s = Derive(v, 1.0, 10.0);
  // 12.5 + 1 x 10 x 36 = 372.5. The angle is not folded back into one turn.
  EXPECT_EQ(s.evolution_degrees, 372.5);
  EXPECT_EQ(s.evolution_phase, 372.5 * 3.14159265358979323846 / 180.0);
  EXPECT_EQ(s.evolution_x, 0.9 * std::cos(s.evolution_phase));
  EXPECT_EQ(s.evolution_y, 0.9 * std::sin(s.evolution_phase));
}

TEST(RenderSettings, RotationAndDirections) {
  ParamValues v = Defaults();
  v.rotation_degrees = 90;
  const RenderSettings s = Derive(v);
  // The cosine of the rounded pi / 2 is a tiny non-zero number, hence the tolerance, while the
  // sine rounds to exactly 1.
  EXPECT_NEAR(s.rotation_cos, 0.0, 1e-15);
  EXPECT_EQ(s.rotation_sin, 1.0);
  EXPECT_EQ(s.dir_cos[0], 1.0);
  EXPECT_EQ(s.dir_sin[0], 0.0);
  // The table holds 48 directions, 7.5 degrees apart, so entry 12 is 90 degrees and entry 24 is
  // 180.
  EXPECT_EQ(s.dir_sin[12], 1.0);
  EXPECT_EQ(s.dir_cos[24], -1.0);
  for (int k = 0; k < 48; ++k) {
    EXPECT_EQ(s.dir_cos[k], std::cos(2.0 * 3.14159265358979323846 * k / 48.0));
    EXPECT_NEAR(s.dir_cos[k] * s.dir_cos[k] + s.dir_sin[k] * s.dir_sin[k], 1.0, 1e-15);
  }
}

TEST(RenderSettings, ConstantsAndCopies) {
  const ParamValues v = Defaults();
  const RenderSettings s = Derive(v);
  EXPECT_EQ(s.jitter, 0.5);
  EXPECT_EQ(s.warp_frequency, 0.22);
  EXPECT_EQ(s.weight_gain, 0.4);
  EXPECT_EQ(s.weight_limit, 0.6);
  EXPECT_EQ(s.line_noise_x, 0.0);
  EXPECT_EQ(s.bubble_rim, 0.38);
  EXPECT_EQ(s.bubble_radius_growth, 0.25);
  EXPECT_EQ(s.ramp_scale, 1.0);
  EXPECT_DOUBLE_EQ(s.rim_mid, 0.69);
  EXPECT_EQ(s.position_x, 960.0);
  EXPECT_EQ(s.position_y, 540.0);
  // The division is done in float, as the stored colour is; the same quotient in double would not
  // compare equal.
  EXPECT_EQ(s.cell_color[1], 201 / 255.0f);
  EXPECT_EQ(s.output_mode, kOutputFullPattern);
  EXPECT_EQ(s.pixel_aspect, 1.0);
  EXPECT_EQ(s.curve_a, 0.47 * 0.55);
}

}  // namespace
