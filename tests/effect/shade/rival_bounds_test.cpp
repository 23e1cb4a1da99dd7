// The rivals' edge-estimate bounds of the site culling: they hold the
// estimate the cell field computes for any values and directions within the
// spans, and the AVX2 lanes give the scalar bounds to the last bit.
#include "effect/shade/rival_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "effect/pattern/cell_field_lanes.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::SameBits;

// Random spans for n sites around a box at the origin, with room for the
// lanes' padding (filled with finite numbers).
struct Spans {
  std::vector<double> value_lo, value_hi, dir_x, dir_y, spread, field_scale, edge_bias;
  Spans(std::mt19937_64& rng, int32_t n) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t i = 0; i < n + kRivalPadding; ++i) {
      const double v = -0.6 + 2.0 * unit(rng), width = 0.3 * unit(rng);
      value_lo.push_back(v);
      value_hi.push_back(v + width);
      const double a = 6.283185307179586 * unit(rng);
      // A few sites close to the box: direction unknown.
      const bool unknown = unit(rng) < 0.1;
      dir_x.push_back(unknown ? 0.0 : std::cos(a));
      dir_y.push_back(unknown ? 0.0 : std::sin(a));
      spread.push_back(unknown ? 1.0 + 1e-9 : 0.3 * unit(rng));
      field_scale.push_back(unit(rng) < 0.7 ? 1.0 : 0.5 + unit(rng));
      edge_bias.push_back(unit(rng) < 0.5 ? 0.0 : 0.2 * unit(rng));
    }
  }
  RivalSpans View() const {
    return {value_lo.data(), value_hi.data(), dir_x.data(), dir_y.data(), spread.data(),
            field_scale.data(), edge_bias.data()};
  }
};

// A unit direction within `spread` (a chord length) of (x, y), or any
// direction when (x, y) is unknown.
void DirectionWithin(std::mt19937_64& rng, double x, double y, double spread, double* dx, double* dy) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double centre = x == 0.0 && y == 0.0 ? 6.283185307179586 * unit(rng) : std::atan2(y, x);
  const double reach = spread >= 1.0 ? 3.14159 : 2.0 * std::asin(spread / 2.0);
  const double a = centre + reach * (2.0 * unit(rng) - 1.0);
  *dx = std::cos(a);
  *dy = std::sin(a);
}

void CheckBoundsHold() {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t n = 2 + trial % 20;
    const Spans spans(rng, n);
    const RivalSpans s = spans.View();
    const int32_t w = static_cast<int32_t>(unit(rng) * n) % n;
    std::vector<double> lo(n + kRivalPadding), hi(n + kRivalPadding);
    RivalBounds(s, n, w, lo.data(), hi.data());
    for (int32_t j = 0; j < n; ++j) {
      if (j == w) continue;
      for (int k = 0; k < 40; ++k) {
        // The estimate as the field forms it, at values and directions the
        // spans allow.
        const double vw = s.value_lo[w] + (s.value_hi[w] - s.value_lo[w]) * unit(rng);
        const double vj = s.value_lo[j] + (s.value_hi[j] - s.value_lo[j]) * unit(rng);
        double wx, wy, jx, jy;
        DirectionWithin(rng, s.dir_x[w], s.dir_y[w], s.spread[w], &wx, &wy);
        DirectionWithin(rng, s.dir_x[j], s.dir_y[j], s.spread[j], &jx, &jy);
        const double gx = s.field_scale[j] * jx - s.field_scale[w] * wx;
        const double gy = s.field_scale[j] * jy - s.field_scale[w] * wy;
        const double divisor =
            std::fmax((s.field_scale[w] + s.field_scale[j]) * 0.15, std::sqrt(gx * gx + gy * gy));
        const double m = (vj - vw) / divisor + s.edge_bias[j] - s.edge_bias[w];
        ASSERT_LE(lo[j], m) << trial << " " << j;
        ASSERT_GE(hi[j], m) << trial << " " << j;
      }
    }
  }
}

TEST(RivalBounds, HoldTheEstimateForEveryValueAndDirectionInTheSpans) {
  const FieldLanesTarget before = CurrentFieldLanesTarget();
  for (FieldLanesTarget target : {FieldLanesTarget::kScalar, FieldLanesTarget::kAvx2}) {
    if (!UseFieldLanesTarget(target)) continue;
    ASSERT_NO_FATAL_FAILURE(CheckBoundsHold()) << "target " << static_cast<int>(target);
  }
  UseFieldLanesTarget(before);
}

TEST(RivalBounds, EveryLanesTargetGivesTheSameBits) {
  const FieldLanesTarget before = CurrentFieldLanesTarget();
  std::mt19937_64 rng(4);
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t n = 1 + trial % 23;
    const Spans spans(rng, n);
    const RivalSpans s = spans.View();
    for (int32_t w = 0; w < n; ++w) {
      std::vector<double> lo(n + kRivalPadding), hi(n + kRivalPadding);
      for (FieldLanesTarget target : {FieldLanesTarget::kScalar, FieldLanesTarget::kAvx2}) {
        if (!UseFieldLanesTarget(target)) continue;
        RivalBounds(s, n, w, lo.data(), hi.data());
        for (int32_t j = 0; j < n; ++j) {
          if (j == w) continue;
          double l, h;
          RivalBound(s, w, j, &l, &h);
          ASSERT_TRUE(SameBits(l, lo[j]) && SameBits(h, hi[j]))
              << "target " << static_cast<int>(target) << " trial " << trial << " j " << j;
        }
      }
    }
  }
  UseFieldLanesTarget(before);
}

}  // namespace
