// The wave displacement: reach, the bound over a box, and its periodicity in
// the evolution phase.
#include "effect/shade/wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "test_support/shade_test_support.h"

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Goes through DeriveRenderSettings instead of filling the derived fields, so the tests see the
// displacement and evolution values that the derivation yields for a 1920 x 1080 frame.
RenderSettings WaveSettings(double wave_amount, double wave_size, double evolution = 0.0,
                            double cell_size = 100.0, int32_t seed = 0) {
  ParamValues p = shade_test::DefaultParams(1920, 1080);
  p.wave_amount = wave_amount;
  p.wave_size = wave_size;
  p.evolution_degrees = evolution;
  p.cell_size = cell_size;
  p.random_seed = seed;
  RenderSettings s;
  DeriveRenderSettings(p, 1.0, 1.0, 1.0, 0.0, &s);
  return s;
}

struct WaveCase {
  double amount, size, evolution, cell_size;
  int32_t seed;
};
// Amounts must stay above 0 here, since the amplitude test asserts a positive displacement for
// each row.
const WaveCase kWaveCases[] = {
    {100, 100, 0, 100, 0}, {400, 100, 77, 100, 3}, {400, 20, 200, 50, 11},
    {50, 300, 359, 300, 42}, {1000, 5, 10, 100, 7},
};

TEST(Wave, AmountZeroMovesNothingAndBoundIsTheBox) {
  const RenderSettings s = WaveSettings(0, 100);
  // Guards the premise: the exact comparisons below hold only if the derived displacement is
  // exactly 0.
  ASSERT_EQ(0.0, s.wave_displacement);
  double u = 1.25, v = -3.5;
  DisplaceWave(s, &u, &v);
  EXPECT_EQ(1.25, u);
  EXPECT_EQ(-3.5, v);
  const PatternBox box = {-1.0, 2.0, 3.0, 4.5};
  const PatternBox b = WaveBound(s, box);
  EXPECT_EQ(box.u_min, b.u_min);
  EXPECT_EQ(box.v_min, b.v_min);
  EXPECT_EQ(box.u_max, b.u_max);
  EXPECT_EQ(box.v_max, b.v_max);
}

TEST(Wave, DirectionStaysInUnitRangeAndNoPointMovesMoreThanTheAmplitude) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> coord(-200.0, 200.0);
  for (const WaveCase& c : kWaveCases) {
    const RenderSettings s = WaveSettings(c.amount, c.size, c.evolution, c.cell_size, c.seed);
    ASSERT_GT(s.wave_displacement, 0.0);
    // The amplitude in pattern units. Direction components stay within -1..1, so A is the most a
    // point may move along one axis.
    const double A = s.wave_displacement * s.inv_cell_scale;
    double largest = 0.0;
    for (int k = 0; k < 20000; ++k) {
      const double u0 = coord(rng), v0 = coord(rng);
      double du, dv;
      WaveDirection(s, u0, v0, &du, &dv);
      ASSERT_LE(std::fabs(du), 1.0);
      ASSERT_LE(std::fabs(dv), 1.0);
      double u = u0, v = v0;
      DisplaceWave(s, &u, &v);
      // Remembers the largest move seen, so that a wave that hardly moves anything fails the check
      // after the loop.
      largest = std::fmax(largest, std::fmax(std::fabs(u - u0), std::fabs(v - v0)));
      // Rounding of the sum may add an ulp of the coordinate.
      ASSERT_LE(std::fabs(u - u0), A * (1.0 + 1e-12) + 1e-13);
      // The relative part covers rounding of the product, the absolute part rounding of the sum:
      // near 200 neighbouring doubles lie about 2.8e-14 apart, so 1e-13 leaves a few steps.
      ASSERT_LE(std::fabs(v - v0), A * (1.0 + 1e-12) + 1e-13);
    }
    // The wave really moves points by a good part of its amplitude.
    EXPECT_GT(largest, 0.5 * A);
  }
}

// The bound has to hold for points anywhere in the box, since a point moved outside it could reach
// something that a caller had ruled out by the box.
TEST(Wave, DisplacedPointsOfABoxLandInsideItsBound) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> corner(-50.0, 50.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const WaveCase& c : kWaveCases) {
    const RenderSettings s = WaveSettings(c.amount, c.size, c.evolution, c.cell_size, c.seed);
    for (int b = 0; b < 400; ++b) {
      // Boxes from a fraction of a pixel to a few cells wide.
      const double size_u = std::pow(10.0, -4.0 + 4.5 * unit(rng));
      // size_u runs from 0.0001 to about 3.16, and the height is 0.2 to 1.8 times that, so flat
      // and tall boxes both occur.
      const double size_v = size_u * (0.2 + 1.6 * unit(rng));
      const PatternBox box = {corner(rng), corner(rng), 0.0, 0.0};
      const PatternBox full = {box.u_min, box.v_min, box.u_min + size_u, box.v_min + size_v};
      const PatternBox bound = WaveBound(s, full);
      for (int k = 0; k < 60; ++k) {
        // Corners and edges as well as the inside.
        double fu = unit(rng), fv = unit(rng);
        // The first four samples are the exact corners: k = 2 gives fu = 0 and fv = 1.
        if (k < 4) {
          fu = k & 1;
          fv = k >> 1;
        }
        double u = full.u_min + fu * size_u, v = full.v_min + fv * size_v;
        // Rounding must not put the sample outside the box, where the bound promises nothing.
        if (u > full.u_max) u = full.u_max;
        if (v > full.v_max) v = full.v_max;
        DisplaceWave(s, &u, &v);
        ASSERT_GE(u, bound.u_min - 1e-12);
        ASSERT_LE(u, bound.u_max + 1e-12);
        ASSERT_GE(v, bound.v_min - 1e-12);
        ASSERT_LE(v, bound.v_max + 1e-12);
      }
    }
  }
}

// The bound of a small box is much tighter than the box plus the full
// amplitude: that is what lets the rectangle test settle tiles.
TEST(Wave, BoundOfASmallBoxIsTight) {
  const RenderSettings s = WaveSettings(400, 100);
  const double A = s.wave_displacement * s.inv_cell_scale;
  const PatternBox box = {3.0, 4.0, 3.01, 4.01};
  const PatternBox b = WaveBound(s, box);
  // Growing the box by the full amplitude on both sides would give a width of 0.01 + 2 * A; the
  // bound must stay within a quarter of that growth.
  EXPECT_LT(b.u_max - b.u_min, 0.01 + 0.5 * A);
  EXPECT_LT(b.v_max - b.v_min, 0.01 + 0.5 * A);
}

// A phase of 30 and one of 390 degrees must give the same wave. The tolerance scales with A
// because a small error in the evolution offset shows up as a share of the amplitude.
TEST(Wave, PhaseAndPhasePlusFullTurnAgree) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> coord(-100.0, 100.0);
  for (double phase : {0.0, 30.0, 123.0, 300.0}) {
    const RenderSettings a = WaveSettings(400, 100, phase);
    const RenderSettings b = WaveSettings(400, 100, phase + 360.0);
    EXPECT_NEAR(a.evolution_x, b.evolution_x, 1e-13);
    EXPECT_NEAR(a.evolution_y, b.evolution_y, 1e-13);
    const double A = a.wave_displacement * a.inv_cell_scale;
    for (int k = 0; k < 2000; ++k) {
      double u1 = coord(rng), v1 = coord(rng);
      double u2 = u1, v2 = v1;
      DisplaceWave(a, &u1, &v1);
      DisplaceWave(b, &u2, &v2);
      // cos and sin of the two angles differ only by rounding.
      ASSERT_NEAR(u1, u2, 1e-9 * A);
      ASSERT_NEAR(v1, v2, 1e-9 * A);
    }
  }
}

TEST(Wave, EvolutionChangesTheWave) {
  const RenderSettings a = WaveSettings(400, 100, 0.0);
  const RenderSettings b = WaveSettings(400, 100, 90.0);
  int moved = 0;
  for (int k = 0; k < 100; ++k) {
    double u1 = 0.37 * k, v1 = -0.11 * k, u2 = u1, v2 = v1;
    DisplaceWave(a, &u1, &v1);
    DisplaceWave(b, &u2, &v2);
    // Exact comparison is enough, as any change counts; the threshold of 90 in 100 leaves room for
    // points where both phases happen to agree.
    if (u1 != u2 || v1 != v2) ++moved;
  }
  EXPECT_GT(moved, 90);
}

// The cached forms agree with the plain ones bit for bit, along a path of
// nearby samples with jumps, for every case.
TEST(Wave, CachedFormsAreThePlainForms) {
  for (const WaveCase& c : kWaveCases) {
    const RenderSettings s = WaveSettings(c.amount, c.size, c.evolution, c.cell_size, c.seed);
    // One cache serves a single set of settings and is passed to all three cached functions in
    // turn, so what one call leaves behind is what the next one finds.
    WaveNoiseCache cache{};
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> step(-0.02, 0.02), jump(-50.0, 50.0);
    double u = 0.3, v = -1.2;
    for (int k = 0; k < 3000; ++k) {
      // Steps of at most 0.02 mostly stay near the last sample, where cached noise can be reused;
      // a jump every 200 samples makes the old entries useless and must not let them leak into the
      // result.
      if (k % 200 == 0) u = jump(rng), v = jump(rng);
      u += step(rng);
      v += step(rng);
      double du0, dv0, du1, dv1;
      WaveDirection(s, u, v, &du0, &dv0);
      WaveDirection(s, u, v, &du1, &dv1, cache);
      ASSERT_TRUE(SameBits(du0, du1) && SameBits(dv0, dv1)) << k;
      double u0 = u, v0 = v, u1 = u, v1 = v;
      DisplaceWave(s, &u0, &v0);
      DisplaceWave(s, &u1, &v1, cache);
      ASSERT_TRUE(SameBits(u0, u1) && SameBits(v0, v1)) << k;
      // The box starts at the current sample, so the bound is asked for right after the cache has
      // served that point.
      const PatternBox box{u, v, u + 0.01, v + 0.02};
      const PatternBox a = WaveBound(s, box), b = WaveBound(s, box, cache);
      ASSERT_TRUE(SameBits(a.u_min, b.u_min) && SameBits(a.v_min, b.v_min) &&
                  SameBits(a.u_max, b.u_max) && SameBits(a.v_max, b.v_max))
          << k;
    }
  }
}

}  // namespace
