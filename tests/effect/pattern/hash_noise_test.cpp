// Properties of the hashes, the value noise and the smooth minimum that the
// whole pattern leans on: exact corner values, continuity across zero, the
// quintic fade's flat derivatives at lattice lines, the open unit interval,
// and unrelated lattices for neighbouring seeds.
#include "effect/pattern/hash_noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "effect/render/render_settings.h"
#include "test_support/default_params.h"

namespace {

// A small deterministic generator for test inputs only.
struct TestRng {
  // A 64-bit linear congruential generator that relies on unsigned wrap-around. The upper half is
  // returned because the low bits of such a generator repeat after short periods. A fixed start
  // state makes each test see the same inputs on every run.
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  }
};

// Works for odd m only, as even numbers have no inverse modulo a power of two. The start value m
// is right to 3 bits, since m * m is 1 modulo 8, and each step doubles that: 6, 12, 24, 48, so
// five steps are ample for 32. For m = 3 the first step gives 3 * (2 - 9) = -21, and 3 * -21 = -63
// is 1 modulo 64.
uint32_t InverseOdd(uint32_t m) {  // Newton's iteration for m^-1 mod 2^32
  uint32_t x = m;
  for (int k = 0; k < 5; ++k) x *= 2u - m * x;
  return x;
}

// Inverts y = x ^ (x >> 13). The series would go on with a shift by 39, which leaves nothing of a
// 32-bit value, so two terms suffice.
uint32_t UndoXorShift13(uint32_t y) { return y ^ (y >> 13) ^ (y >> 26); }

ParamValues DefaultParams() { return DefaultParamValues(); }

// Goes through the real derivation, so a test that changes a parameter sees the derived fields
// follow it.
RenderSettings SettingsFrom(const ParamValues& p) {
  RenderSettings s;
  DeriveRenderSettings(p, 1.0, 1.0, 1.0, 0.0, &s);
  return s;
}

// That is 1 - 2^-24, the largest multiple of 2^-24 below one; a double holds it exactly, so tests
// may compare with ==.
constexpr double kLargestUnit = 16777215.0 / 16777216.0;

// ---- hashes ---------------------------------------------------------------------------
TEST(HashTest, SeedZeroIsAFixedNonZeroState) {
  EXPECT_NE(HashSeed(0), 0u);
  EXPECT_EQ(HashSeed(0), HashFinalize(0xC9DF2D97u));
  EXPECT_EQ(HashSeed(0), HashSeed(0));
}

TEST(HashTest, CombineAgreesWithItsShiftedForm) {
  TestRng rng{7};
  for (int n = 0; n < 100000; ++n) {
    const uint32_t h = rng.Next(), v = rng.Next();
    // The mixing written out step by step as a reference. It pins the constants and the shift
    // distances, and the test that inverts the draw relies on the same steps.
    uint32_t t = v ^ h ^ (v >> 17);
    t *= 0x34CEB52Du;
    t ^= t >> 13;
    t *= 0xA8DCA9ADu;
    ASSERT_EQ(HashCombine(h, v), t) << h << " " << v;
  }
}

TEST(HashTest, LatticeHashMixesRowFirstAndTakesNegativesAsTwosComplement) {
  const uint32_t s = HashSeed(17);
  // The column is -1 and the row -2. As unsigned numbers these are 0xFFFFFFFF and 0xFFFFFFFE; the
  // row's product goes into the inner combine, the column's into the outer one.
  EXPECT_EQ(LatticeHash(s, -1, -2),
            HashCombine(HashCombine(s, 0xFFFFFFFEu * 0xCCDD67F3u), 0xFFFFFFFFu * 0x20F3879Du));
  // A hash that treated both axes alike would fail the first check, and one that dropped the sign
  // would fail the second.
  EXPECT_NE(LatticeHash(s, 3, 5), LatticeHash(s, 5, 3));
  EXPECT_NE(LatticeHash(s, -1, 0), LatticeHash(s, 1, 0));
}

TEST(HashTest, UnitValuesStayBelowOneWithTwentyFourBits) {
  EXPECT_EQ(HashUnit(0xFFFF80FFu), kLargestUnit);  // bits that give all 24 ones
  EXPECT_EQ(HashUnit(0), 0.0);
  TestRng rng{11};
  for (int n = 0; n < 200000; ++n) {
    const double u = HashUnit(rng.Next());
    ASSERT_GE(u, 0.0);
    ASSERT_LE(u, kLargestUnit);
    // Scaling by a power of two is exact, so a value with more than 24 fractional bits would show
    // up as a non-integer here.
    ASSERT_EQ(u * 16777216.0, std::floor(u * 16777216.0));  // whole multiples of 2^-24
  }
}

TEST(HashTest, DrawReachesItsLargestValueButNeverOne) {
  // Invert the draw's mixing to find the h that hits the all-ones unit.
  const uint32_t salt = 0x7A55u;
  // Runs the mixing backwards from the wanted result: first the last multiplication, then the
  // xor-shift, then the first multiplication, and the salt at the end. The salt is below 2^17, so
  // its part shifted by 17 is zero and one plain xor removes it.
  const uint32_t t2 = 0xFFFF80FFu * InverseOdd(0xA8DCA9ADu);
  const uint32_t h = (UndoXorShift13(t2) * InverseOdd(0x34CEB52Du)) ^ salt;
  EXPECT_EQ(HashDraw(h, salt), kLargestUnit);
  TestRng rng{13};
  for (int n = 0; n < 200000; ++n) ASSERT_LT(HashDraw(rng.Next(), rng.Next() & 0xFFFF), 1.0);
}

// For three seeds and each of the 32 bit positions, compares the lattice of a seed with that of
// the seed with this bit flipped, by the correlation of the draws and by the number of differing
// hash bits.
TEST(HashTest, SeedsOneBitApartGiveUnrelatedLattices) {
  for (uint32_t seed : {0u, 17u, 0x12345678u}) {
    for (int bit = 0; bit < 32; ++bit) {
      const uint32_t a = HashSeed(seed), b = HashSeed(seed ^ (1u << bit));
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      double flipped_bits = 0;
      // 1024 points from -16 to 15 on both axes, so negative coordinates are covered too.
      const int side = 32, n = side * side;
      for (int row = -side / 2; row < side / 2; ++row) {
        for (int col = -side / 2; col < side / 2; ++col) {
          const uint32_t ea = LatticeHash(a, col, row), eb = LatticeHash(b, col, row);
          flipped_bits += std::popcount(ea ^ eb);
          const double x = HashDraw(ea, 1), y = HashDraw(eb, 1);
          sa += x;
          sb += y;
          saa += x * x;
          sbb += y * y;
          sab += x * y;
        }
      }
      const double cov = sab / n - (sa / n) * (sb / n);
      // Pearson correlation from the running sums. For 1024 independent pairs it scatters by about
      // 1/32 = 0.03, so the bound of 0.2 leaves ample room for chance.
      const double corr = cov / std::sqrt((saa / n - (sa / n) * (sa / n)) * (sbb / n - (sb / n) * (sb / n)));
      EXPECT_LT(std::fabs(corr), 0.2) << "seed " << seed << " bit " << bit;
      // Two unrelated 32-bit values differ in 16 bits on average; the mean over 1024 points
      // scatters by less than 0.1.
      EXPECT_NEAR(flipped_bits / n, 16.0, 2.0) << "seed " << seed << " bit " << bit;
    }
  }
}

// ---- value noise ------------------------------------------------------------------------------
TEST(ValueNoiseTest, FadeHasFixedEndsAndMiddle) {
  EXPECT_EQ(Fade(0.0), 0.0);
  EXPECT_EQ(Fade(1.0), 1.0);
  EXPECT_EQ(Fade(0.5), 0.5);
}

TEST(ValueNoiseTest, IntegerPointsGiveTheCornerValueExactly) {
  const uint32_t s = HashSeed(17 ^ 1521);
  for (int iy = -4; iy <= 4; ++iy)
    for (int ix = -4; ix <= 4; ++ix)
      EXPECT_EQ(ValueNoise(s, ix, iy), HashUnit(LatticeHash(s, ix, iy))) << ix << "," << iy;
}

TEST(ValueNoiseTest, ContinuousAcrossZeroAndEveryLatticeLine) {
  // Per axis the slope is at most max Fade' = 15/8 times a corner difference
  // below 1; truncation instead of floor would jump between -1 and 0.
  const uint32_t s = HashSeed(99);
  // A power of two, so adding it repeatedly is exact and t lands precisely on -2, -1, 0, 1 and 2.
  // The largest step allowed below is 1.875 / 1024, about 0.0018.
  const double h = 1.0 / 1024.0;
  for (double fixed : {-0.3, 0.0, 0.6}) {
    double prev_x = ValueNoise(s, -2.5, fixed), prev_y = ValueNoise(s, fixed, -2.5);
    for (double t = -2.5 + h; t <= 2.5; t += h) {
      const double vx = ValueNoise(s, t, fixed), vy = ValueNoise(s, fixed, t);
      ASSERT_LE(std::fabs(vx - prev_x), 1.875 * h + 1e-12) << "x = " << t;
      ASSERT_LE(std::fabs(vy - prev_y), 1.875 * h + 1e-12) << "y = " << t;
      ASSERT_GE(vx, 0.0);
      ASSERT_LT(vx, 1.0);
      prev_x = vx;
      prev_y = vy;
    }
  }
  // Looks at zero from both sides directly, where the two samples fall into different lattice
  // squares.
  EXPECT_NEAR(ValueNoise(s, -1e-12, 0.25), ValueNoise(s, 1e-12, 0.25), 1e-9);
}

TEST(ValueNoiseTest, FirstAndSecondDerivativesVanishAtLatticeLines) {
  const uint32_t s = HashSeed(5);
  // The fade starts as 10 t^3, so one step changes the noise by at most about 1e-11. Divided by h
  // that is 1e-7, and the second difference is at most 2e-11 / 1e-8 = 2e-3, both under the bounds
  // below. A much smaller h would let rounding dominate the second difference.
  const double h = 1e-4;
  for (int k = -3; k <= 3; ++k) {
    for (double other : {0.17, 0.5, 0.83}) {
      const double x = k;
      const double f0 = ValueNoise(s, x, other);
      const double fp = ValueNoise(s, x + h, other), fm = ValueNoise(s, x - h, other);
      // With a quintic fade, f(k +- h) - f(k) is O(h^3): one-sided first
      // differences are O(h^2) and the second difference O(h).
      EXPECT_LT(std::fabs(fp - f0) / h, 1e-6) << k;
      EXPECT_LT(std::fabs(f0 - fm) / h, 1e-6) << k;
      EXPECT_LT(std::fabs(fp - 2.0 * f0 + fm) / (h * h), 3e-3) << k;
      // The same along y.
      const double g0 = ValueNoise(s, other, x);
      const double gp = ValueNoise(s, other, x + h), gm = ValueNoise(s, other, x - h);
      EXPECT_LT(std::fabs(gp - g0) / h, 1e-6) << k;
      EXPECT_LT(std::fabs(gp - 2.0 * g0 + gm) / (h * h), 3e-3) << k;
    }
  }
  // Between the lines the noise does slope, so the bounds above mean something.
  double steepest = 0.0;
  for (int k = 0; k < 20; ++k) {
    // Halfway between two lattice lines the fade is steepest, so a slope shows best here.
    const double x = k + 0.5;
    steepest = std::fmax(steepest, std::fabs(ValueNoise(s, x + h, 0.5) - ValueNoise(s, x, 0.5)) / h);
  }
  EXPECT_GT(steepest, 0.1);
}

// ---- pattern noises ----------------------------------------------------------------------------------
TEST(PatternNoiseTest, LineWidthIsExactlyOneWithoutVariation) {
  ParamValues p = DefaultParams();
  p.line_width_random = 0.0;
  const RenderSettings s = SettingsFrom(p);
  ASSERT_EQ(s.line_variation, 0.0);
  // Includes points far from the origin, because the result has to be exactly 1 and not just close
  // to it.
  for (double x : {-1e6, -3.3, 0.0, 0.5, 7.25, 1e6})
    for (double y : {-2.0, 0.0, 11.1})
      EXPECT_EQ(LineWidthNoise(s, x, y), 1.0) << x << "," << y;
}

// Follows a slanted line that crosses many lattice squares, and asks for widths on both sides of 1
// as well as positive, finite values.
TEST(PatternNoiseTest, LineWidthVariesAndStaysPositiveWithVariation) {
  const RenderSettings s = SettingsFrom(DefaultParams());
  ASSERT_GT(s.line_variation, 0.0);
  double lo = 1e9, hi = -1e9;
  for (int k = 0; k < 400; ++k) {
    const double w = LineWidthNoise(s, 0.37 * k - 50.0, 0.11 * k);
    ASSERT_GT(w, 0.0);
    ASSERT_TRUE(std::isfinite(w));
    lo = std::fmin(lo, w);
    hi = std::fmax(hi, w);
  }
  EXPECT_LT(lo, 1.0);
  EXPECT_GT(hi, 1.0);
}

TEST(PatternNoiseTest, BubbleMaskSaturatesExactlyOutsideItsBand) {
  RenderSettings s = SettingsFrom(DefaultParams());
  s.bubble_mask_contrast = 3.0;  // steep, so both ends are reached often
  const uint32_t sa = HashSeed(static_cast<uint32_t>(s.bubble_seeds[0]));
  const uint32_t sb = HashSeed(static_cast<uint32_t>(s.bubble_seeds[1]));
  // Distance from zero at which a ramp of slope 0.75 * contrast, centred on 0.5, reaches 0 or 1.
  // With a contrast of 3 the slope is 2.25 and the band 0.5 / 2.25 = 0.222.
  const double band = 0.5 / (0.75 * s.bubble_mask_contrast);
  int zeros = 0, ones = 0, inside = 0;
  for (int j = 0; j < 60; ++j) {
    for (int i = 0; i < 60; ++i) {
      const double x = 0.41 * i - 12.0, y = 0.37 * j - 9.0;
      const double na = ValueNoise(sa, 0.3 * x + 11.3, 0.3 * y - 4.1);
      const double nb = ValueNoise(sb, 1.3 * x - 2.7, 1.3 * y + 8.9);
      // Rebuilds the mask's input from its two noises; 2n - 1 spreads each from 0..1 to -1..1
      // before weighting.
      const double sum = 0.6 * (2.0 * na - 1.0) + 0.55 * (2.0 * nb - 1.0);
      const double m = BubbleMaskNoise(s, x, y);
      // The factor 1.0001 sends sums right at the edge of the band to the last branch, where
      // rounding may fall either way.
      if (sum < -band * 1.0001) {
        EXPECT_EQ(m, 0.0);
        ++zeros;
      } else if (sum > band * 1.0001) {
        EXPECT_EQ(m, 1.0);
        ++ones;
      } else {
        EXPECT_GE(m, 0.0);
        EXPECT_LE(m, 1.0);
        ++inside;
      }
    }
  }
  EXPECT_GT(zeros, 0);
  EXPECT_GT(ones, 0);
  EXPECT_GT(inside, 0);
}

// ---- smooth minimum ----------------------------------------------------------------------------------
struct SmoothMinCase {
  double a, b, k;
  double value, weight_a;
};

// Each case states the blended value together with the share of the first argument, as both come
// out of one call.
class SmoothMinTest : public ::testing::TestWithParam<SmoothMinCase> {};

TEST_P(SmoothMinTest, ValueAndWeight) {
  const SmoothMinCase c = GetParam();
  const SmoothMinResult r = SmoothMin(c.a, c.b, c.k);
  EXPECT_DOUBLE_EQ(r.value, c.value);
  EXPECT_DOUBLE_EQ(r.weight_a, c.weight_a);
}

// The last case traced: the difference is 0.5 and k is 1, so q = 1 - 0.5 = 0.5. The value is 1 -
// 0.25 * q * q * k = 0.9375, and the weight of the smaller argument a is 1 - 0.5 * q = 0.75.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmoothMinTest,
    ::testing::Values(SmoothMinCase{1.0, 2.0, 0.0, 1.0, 1.0},    // no blend: plain min
                      SmoothMinCase{2.0, 1.0, -1.0, 1.0, 0.0},   // negative k too
                      SmoothMinCase{1.0, 3.0, 2.0, 1.0, 1.0},    // |a - b| = k: plain min
                      SmoothMinCase{5.0, 1.0, 0.5, 1.0, 0.0},    // far apart
                      SmoothMinCase{1.0, 1.0, 0.4, 0.9, 0.5},    // equal: 0.25k below
                      SmoothMinCase{1.0, 1.5, 1.0, 0.9375, 0.75}));  // q = 0.5

TEST(SmoothMinSymmetryTest, SwappingTheArgumentsSwapsTheWeights) {
  TestRng rng{3};
  for (int n = 0; n < 1000; ++n) {
    const double a = rng.Next() / 4294967296.0, b = rng.Next() / 4294967296.0;
    const double k = rng.Next() / 4294967296.0 * 0.5;
    // A tie without blending has no smaller argument, so there would be no weight to swap.
    if (a == b) continue;
    const SmoothMinResult ab = SmoothMin(a, b, k), ba = SmoothMin(b, a, k);
    ASSERT_EQ(ab.value, ba.value);
    ASSERT_NEAR(ab.weight_a, 1.0 - ba.weight_a, 1e-15);
    // The blend can only lower the result, never lift it above the plain minimum.
    ASSERT_LE(ab.value, std::fmin(a, b));
  }
}

// ---- caches of lattice corners ---------------------------------------------------------------------
// A sampling walk that stays in one lattice square for a while, crosses
// lattice lines and zero, jumps far, and changes the seed: the cached form
// gives ValueNoise's value bit for bit every time.
TEST(NoiseCacheTest, CachedValueNoiseIsValueNoise) {
  // One cache serves the whole walk and is never reset by the test, so it must notice by itself
  // when its stored corners no longer apply.
  ValueNoiseCache cache{};
  TestRng rng{99};
  double x = -2.3, y = 0.7;
  uint32_t state = HashSeed(5);
  for (int k = 0; k < 20000; ++k) {
    const uint32_t r = rng.Next();
    // The signed shift gives both signs and up to about 8.4 million, so the jump reaches some 3.1
    // million units either way.
    if (r % 97 == 0) x = (static_cast<int32_t>(rng.Next()) >> 8) * 0.37;  // far away
    // Changes the state while the point stays near its old place. A cache that compared just the
    // lattice square would return corners of the old seed.
    if (r % 89 == 0) state = HashSeed(rng.Next());
    // Steps lie between -0.05 and 0.05 and use other bits of r than the tests above, so many
    // samples in a row share one square.
    x += ((r >> 8) % 1000) * 1e-4 - 0.05;
    y += ((r >> 18) % 1000) * 1e-4 - 0.05;
    if (r % 53 == 0) x = std::floor(x);  // exactly on a lattice line
    const double expected = ValueNoise(state, x, y);
    ASSERT_EQ(std::bit_cast<uint64_t>(ValueNoise(state, x, y, cache)), std::bit_cast<uint64_t>(expected))
        << k;
  }
}

// A row of fine squares walks the bubble mask through its octaves' lattice
// squares, on a plain pattern and on one that repeats (the squares wrap).
TEST(NoiseCacheTest, CachedBubbleMaskIsBubbleMask) {
  for (int repeat : {0, 1}) {
    RenderSettings s = SettingsFrom(DefaultParams());
    if (repeat) {
      s.bubble_octaves[0].wrap = NoiseWrap{3, 2};
      s.bubble_octaves[1].wrap = NoiseWrap{13, 7};
    }
    ValueNoiseCache cache[2] = {};
    int64_t distinct = 0;
    double last = -1.0;
    for (int k = 0; k < 20000; ++k) {
      const double x = 0.0123 * (k % 4000) - 20.0, y = 0.9 * (k / 4000) - 2.0 + 0.002 * (k % 7);
      const double expected = BubbleMaskNoise(s, x, y);
      ASSERT_EQ(std::bit_cast<uint64_t>(BubbleMaskNoise(s, x, y, cache)), std::bit_cast<uint64_t>(expected))
          << "repeat " << repeat << ", point " << k;
      distinct += expected != last;
      last = expected;
    }
    EXPECT_GT(distinct, 1000);  // the walk saw the mask change, not one saturated value
  }
}

TEST(NoiseCacheTest, CachedLineWidthIsLineWidth) {
  for (double variation : {0.0, 50.0, 100.0}) {
    ParamValues p = DefaultParams();
    p.line_width_random = variation;
    const RenderSettings s = SettingsFrom(p);
    // The call takes three caches. They start empty for each variation, because the settings
    // change with it.
    ValueNoiseCache cache[3] = {};
    for (int k = 0; k < 5000; ++k) {
      // A slow walk in which every 700th sample is 9 higher in y and the next one is back, so the
      // caches must be refilled on the way out and on the way back.
      const double x = 0.0013 * k - 3.0, y = 0.4 + 0.0007 * k + (k % 700 == 0 ? 9.0 : 0.0);
      ASSERT_EQ(std::bit_cast<uint64_t>(LineWidthNoise(s, x, y, cache)),
                std::bit_cast<uint64_t>(LineWidthNoise(s, x, y)))
          << variation << " " << k;
    }
  }
}

}  // namespace
