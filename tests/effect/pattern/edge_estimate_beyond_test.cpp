// The early rejection of far rivals: whenever it turns a rival away, the
// estimate the field would have computed, with any divisor it can have, lies
// above the second smallest; and it never turns away on a NaN, a
// non-positive numerator or while there is no second estimate yet.
#include "effect/pattern/edge_estimate_beyond.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// The estimate as the field computes it.
double Estimate(double numerator, double divisor, double rival_bias, double bias) {
  return numerator / divisor + rival_bias - bias;
}

TEST(EstimateBeyond, WhatItTurnsAwayLiesAboveTheSecondForEveryDivisor) {
  std::mt19937 rng(2027);
  std::uniform_real_distribution<double> unit(0.0, 1.0), signed_unit(-1.0, 1.0);
  int64_t turned_away = 0, kept = 0;
  for (int k = 0; k < 200000; ++k) {
    const double fs_a = 0.05 + 2.0 * unit(rng), fs_b = 0.05 + 2.0 * unit(rng);
    const double scale_sum = fs_a + fs_b;
    const double rival_bias = 0.5 * signed_unit(rng), bias = 0.5 * signed_unit(rng);
    const double m2 = 2.0 * signed_unit(rng);
    // Numerators around the edge of the test, so both answers come up.
    const double edge = (m2 - rival_bias + bias) * scale_sum;
    const double numerator = edge * (1.0 + 1e-6 * signed_unit(rng)) + 1e-8 * signed_unit(rng) +
                             (k % 3 == 0 ? 3.0 * signed_unit(rng) : 0.0);
    if (!EstimateBeyond(numerator, m2, rival_bias, bias, scale_sum)) {
      ++kept;
      continue;
    }
    ++turned_away;
    // The largest divisor gives the smallest estimate; the floor of 0.15 of
    // the sum and anything between must lie above too.
    for (double share : {1.0, 1.0 - 1e-16, 0.999, 0.5, 0.15}) {
      const double divisor = scale_sum * share;
      ASSERT_GT(Estimate(numerator, divisor, rival_bias, bias), m2)
          << "numerator " << numerator << ", divisor " << divisor << ", m2 " << m2;
    }
  }
  EXPECT_GT(turned_away, 20000);
  EXPECT_GT(kept, 20000);
}

TEST(EstimateBeyond, KeepsEveryRivalItCannotBound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double numerator, m2, rival_bias, bias, scale_sum;
  } cases[] = {
      {"no second estimate yet", 5.0, 1e9, 0.0, 0.0, 2.0},
      {"a negative numerator", -1.0, -5.0, 0.0, 0.0, 2.0},
      {"a zero numerator", 0.0, -5.0, 0.0, 0.0, 2.0},
      {"a numerator just at the edge", 2.0, 1.0, 0.0, 0.0, 2.0},
      {"a NaN numerator", nan, 0.1, 0.0, 0.0, 2.0},
      {"a NaN scale sum", 5.0, 0.1, 0.0, 0.0, nan},
      {"an infinite scale sum", 5.0, 0.1, 0.0, 0.0, inf},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(EstimateBeyond(c.numerator, c.m2, c.rival_bias, c.bias, c.scale_sum)) << c.what;
  // A clear case turns the rival away, so the table above says something.
  EXPECT_TRUE(EstimateBeyond(5.0, 0.1, 0.0, 0.0, 2.0));
  // With the biases the estimate clears m2 by the numerator's share alone.
  EXPECT_TRUE(EstimateBeyond(5.0, 0.1, 0.3, 0.2, 2.0));
  EXPECT_FALSE(EstimateBeyond(0.1, 0.1, -0.3, 0.2, 2.0));
}

}  // namespace
