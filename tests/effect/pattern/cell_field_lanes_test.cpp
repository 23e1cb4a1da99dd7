// The field at a few points at once: every way the processor has gives the
// single-point evaluation's values and gradient norms bit for bit, on real
// blocks and on the lists where the lanes part ways (a point on a centre,
// ties, lone sites, NaN and far points, long lists, unused lanes).
#include "effect/pattern/cell_field_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effect/pattern/cell_field.h"
#include "effect/pattern/hash_noise.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::SameBits;

std::vector<FieldLanesTarget> AvailableTargets() {
  std::vector<FieldLanesTarget> targets;
  for (FieldLanesTarget t : {FieldLanesTarget::kScalar, FieldLanesTarget::kAvx2})
    if (FieldLanesTargetAvailable(t)) targets.push_back(t);
  return targets;
}

const char* NameOf(FieldLanesTarget t) { return t == FieldLanesTarget::kAvx2 ? "AVX2" : "scalar"; }

struct LanesFixture : ::testing::Test {
  RenderSettings st = pattern_test::DefaultSettings();
  FieldScratch scratch{};
  FieldLanesTarget before = CurrentFieldLanesTarget();
  ~LanesFixture() override {
    UseFieldLanesTarget(before);
    ReleaseFieldScratch(scratch);
  }

  // Every available way against the single-point function, lane by lane.
  ::testing::AssertionResult SameAsPointByPoint(CellSite* const* sites, int32_t n, const double* x,
                                                const double* y, const double* c, int32_t lanes) {
    for (FieldLanesTarget target : AvailableTargets()) {
      if (!UseFieldLanesTarget(target)) return ::testing::AssertionFailure() << "cannot use " << NameOf(target);
      double values[kFieldLanes], norms[kFieldLanes];
      for (int32_t k = 0; k < kFieldLanes; ++k) values[k] = norms[k] = -12345.0;
      EvaluateCellFieldLanes(st, sites, n, x, y, c, lanes, scratch, values, norms);
      for (int32_t k = 0; k < lanes; ++k) {
        double norm = -7.0;
        const double value = EvaluateCellFieldWithHalfWidth(st, sites, n, x[k], y[k], c[k], scratch, &norm,
                                                            nullptr, nullptr, nullptr, nullptr);
        if (!SameBits(value, values[k]) || !SameBits(norm, norms[k]))
          return ::testing::AssertionFailure()
                 << NameOf(target) << ", lane " << k << " of " << lanes << ", " << n << " sites: value "
                 << values[k] << " vs " << value << ", gradient norm " << norms[k] << " vs " << norm;
      }
      // Lanes beyond the count are left alone.
      for (int32_t k = lanes; k < kFieldLanes; ++k)
        if (values[k] != -12345.0 || norms[k] != -12345.0)
          return ::testing::AssertionFailure() << NameOf(target) << " wrote lane " << k;
    }
    return ::testing::AssertionSuccess();
  }
};

CellSite Circle(double x, double y, double r) { return pattern_test::CircleSite(x, y, r); }
CellSite Wavy(double x, double y, double r) { return pattern_test::WavySite(x, y, r, 0.05, 5); }

TEST(FieldLanesTargets, TheProcessorsBestIsInUseAndAMissingOneIsRefused) {
  EXPECT_TRUE(FieldLanesTargetAvailable(FieldLanesTarget::kScalar));
  const FieldLanesTarget best = FieldLanesTargetAvailable(FieldLanesTarget::kAvx2) ? FieldLanesTarget::kAvx2
                                                                                   : FieldLanesTarget::kScalar;
  EXPECT_EQ(best, CurrentFieldLanesTarget());
  std::printf("field lanes here: %s\n", NameOf(best));
  if (!FieldLanesTargetAvailable(FieldLanesTarget::kAvx2)) {
    EXPECT_FALSE(UseFieldLanesTarget(FieldLanesTarget::kAvx2));
    EXPECT_EQ(best, CurrentFieldLanesTarget());
  }
  ASSERT_TRUE(UseFieldLanesTarget(FieldLanesTarget::kScalar));
  EXPECT_EQ(FieldLanesTarget::kScalar, CurrentFieldLanesTarget());
  UseFieldLanesTarget(best);
}

// Pixel-sized groups of points on a real block, with short lists of every
// length and whole blocks, bubbles among the cells as the shading hands
// them in.
TEST_F(LanesFixture, RealBlocksGiveThePointByPointFieldBitForBit) {
  pattern_test::Workspace ws;
  pattern_test::BuildSixBySixCells(st, ws);
  std::mt19937 rng(2026);
  std::uniform_real_distribution<double> where(-1.0, 7.0), step(0.0, 0.004), radius(0.02, 0.3);
  for (int group = 0; group < 6000; ++group) {
    const double x0 = where(rng), y0 = where(rng);
    double x[kFieldLanes], y[kFieldLanes], c[kFieldLanes];
    for (int32_t k = 0; k < kFieldLanes; ++k) {
      x[k] = x0 + (k % 2) * step(rng);
      y[k] = y0 + (k / 2) * step(rng);
      c[k] = st.line_half_thickness * LineWidthNoise(st, x[k], y[k]);
    }
    CellSite* block[25];
    ASSERT_EQ(25, GatherCellBlock(*ws, x0, y0, block));
    std::shuffle(block, block + 25, rng);
    // Lists up to the longest that has every outline interpolated first,
    // one beyond it, and whole blocks, which take the lazy order.
    const int32_t n = group % 4 == 3 ? 25 : 1 + group % (kEagerSites + 1);
    std::vector<CellSite*> list(block, block + n);
    std::vector<CellSite> bubbles;
    if (group % 3 == 0 && (n < kEagerSites - 1 || n == 25)) {
      // Two bubbles with edge biases of their own, one on each side.
      bubbles.push_back(Circle(x0 + 0.1, y0 - 0.05, radius(rng)));
      bubbles.push_back(Circle(x0 - 0.08, y0 + 0.06, radius(rng)));
      bubbles[0].edge_bias = 0.0213;
      bubbles[1].edge_bias = 0.0077;
      for (CellSite& b : bubbles) {
        b.field_scale = st.bubble_fill;
        b.noise_weight = st.bubble_rim;
        list.push_back(&b);
      }
    }
    const int32_t lanes = 1 + group % kFieldLanes;
    ASSERT_TRUE(SameAsPointByPoint(list.data(), static_cast<int32_t>(list.size()), x, y, c, lanes))
        << "group " << group << " at " << x0 << ", " << y0;
  }
}

struct EdgeCase {
  std::string name;
  std::vector<CellSite> sites;
  double x[kFieldLanes], y[kFieldLanes];
};

TEST_F(LanesFixture, ListsWhereTheLanesPartWays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<EdgeCase> cases = {
      // One lane exactly on a centre (no direction), the others beside it.
      {"on a centre", {Wavy(0.0, 0.0, 0.5), Wavy(1.0, 0.0, 0.5), Circle(0.5, 0.8, 0.4)},
       {0.0, 0.001, 0.5, 0.9}, {0.0, 0.0, 0.001, -0.2}},
      // Two equal circles: the lanes on the bisector see a tie.
      {"ties", {Circle(-0.5, 0.0, 0.5), Circle(0.5, 0.0, 0.5), Circle(0.0, 0.9, 0.5)},
       {0.0, 0.0, -0.001, 0.001}, {0.0, 0.3, 0.0, 0.0}},
      // A lone site: no rival, the outline alone.
      {"one site", {Wavy(0.2, 0.1, 0.6)}, {0.0, 0.5, 1.0, 3.0}, {0.0, -0.5, 1.0, 0.0}},
      // Two sites: one rival, no corner.
      {"two sites", {Wavy(0.0, 0.0, 0.5), Circle(1.0, 0.0, 0.5)}, {0.4, 0.5, 0.6, 2.0}, {0.0, 0.1, -0.1, 0.0}},
      // A removed cell among them, and lanes that stop after different numbers of candidates.
      {"removed cell",
       {Wavy(0.0, 0.0, 0.5), Circle(1.0, 0.0, 0.3), DefaultCellSite(), Wavy(0.4, 0.9, 0.45)},
       {0.2, 0.7, 0.5, -3.0}, {0.2, 0.0, 0.6, 4.0}},
      // Points far outside and points that are not numbers.
      {"far and NaN", {Wavy(0.0, 0.0, 0.5), Circle(1.0, 0.0, 0.5), Circle(0.0, 1.0, 0.2)},
       {1e12, nan, -inf, 0.3}, {-1e12, 0.0, 0.0, nan}},
  };
  // A removed cell is far away with negative radii, as the cell build leaves it.
  cases[4].sites[2].removed = 1;
  cases[4].sites[2].base_radius = cases[4].sites[2].min_radius = cases[4].sites[2].max_radius = -1.0;
  for (double& p : cases[4].sites[2].profile) p = -1.0;
  // Rings around the points: the longest list that has every outline
  // interpolated first, one more, a long one and one too long for the lanes.
  for (int32_t n : {kEagerSites, kEagerSites + 1, 40, 65}) {
    EdgeCase many{"ring of " + std::to_string(n), {}, {0.05, 0.3, -0.2, 0.0}, {0.0, 0.1, 0.25, -0.3}};
    for (int32_t i = 0; i < n; ++i)
      many.sites.push_back(Wavy(0.6 * std::cos(i * 0.5236), 0.6 * std::sin(i * 0.5236), 0.3 + 0.003 * i));
    cases.push_back(many);
  }
  for (const EdgeCase& ec : cases) {
    std::vector<CellSite> sites = ec.sites;
    std::vector<CellSite*> list;
    for (CellSite& s : sites) list.push_back(&s);
    double c[kFieldLanes];
    for (int32_t k = 0; k < kFieldLanes; ++k) c[k] = st.line_half_thickness * (0.5 + 0.25 * k);
    for (int32_t lanes = 1; lanes <= kFieldLanes; ++lanes)
      EXPECT_TRUE(SameAsPointByPoint(list.data(), static_cast<int32_t>(list.size()), ec.x, ec.y, c, lanes))
          << ec.name;
  }
  // No site at all.
  const double x[kFieldLanes] = {0, 1, 2, 3}, y[kFieldLanes] = {0, 0, 0, 0}, c[kFieldLanes] = {0.01, 0.01, 0.01, 0.01};
  EXPECT_TRUE(SameAsPointByPoint(nullptr, 0, x, y, c, kFieldLanes));
}

}  // namespace
