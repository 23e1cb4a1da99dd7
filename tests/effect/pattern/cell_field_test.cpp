// The cell field: edge cases of the evaluation, the equality of the lazy
// best-first evaluation with one that interpolates every outline first, the
// 5 x 5 gather, the bubble bucket query and the scratch reservation.
#include "effect/pattern/cell_field.h"
#include "effect/pattern/cell_field_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "effect/pattern/hash_noise.h"
#include "effect/pattern/lattice_spacing.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::SameBits;
using pattern_test::Workspace;

// ---- an eager reference -----------------------------------------------------------------
// Interpolates every outline before choosing anything, then follows the same
// best-first blend. Written independently of the lazy evaluation.
struct FieldResult {
  // The -7 values are marks for outputs that were not written. They do not occur as real results
  // in these tests, so a skipped output shows up in the comparison.
  double value = 0.0, gradient = -7.0, distance = -7.0, edge = -7.0, offset = -7.0;
  int32_t index = -7;
};

// Reads a radius from 48 samples spread evenly round the circle. The factor is 48 / (2 pi),
// turning radians into sample steps: straight up, pi / 2, lands at about 12. The direction need
// not have unit length.
double CatmullRomRadius(const CellSite& s, double dx, double dy) {
  double h = std::atan2(dy, dx) * 7.639437268410976;
  // atan2 gives -pi to pi, so h starts between -24 and 24, and the negative half moves to 24 and
  // above.
  if (h < 0.0) h += 48.0;
  const double l = std::floor(h);
  const double t = h - l;
  int k = static_cast<int>(l);
  // A tiny negative h plus 48.0 can round to exactly 48.0, which would index one past the last
  // sample; it wraps to sample 0.
  if (k >= 48) k -= 48;
  // Adding 47 instead of subtracting 1 keeps the index from going negative when k is 0.
  const double p0 = s.profile[(k + 47) % 48], p1 = s.profile[k], p2 = s.profile[(k + 1) % 48],
               p3 = s.profile[(k + 2) % 48];
  // At t = 0 this gives p1 and at t = 1 it gives p2, so the outline passes through its samples.
  // The grouping of the terms must stay as it is, because results are compared bit for bit.
  return p1 + 0.5 * t *
                  ((p2 - p0) + t * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) +
                                    t * (3.0 * (p1 - p2) + p3 - p0)));
}

// Works in two passes. The first finds each site's distance, direction and radius; the second
// takes sites in falling priority, blends each with its two nearest rivals and keeps the largest
// blend, whose negative is the field. With no sites the offset keeps its mark.
FieldResult EagerField(const RenderSettings& st, CellSite* const* sites, int32_t n, double x,
                       double y) {
  FieldResult out;
  out.index = -1;
  out.distance = 0.0;
  out.edge = 1e9;
  if (n < 1) {
    out.gradient = 1.0;
    out.value = 1e9;
    return out;
  }
  const double c = st.line_half_thickness * LineWidthNoise(st, x, y);
  out.offset = c;
  std::vector<double> value(n), prio(n), dxs(n), dys(n), dist(n);
  std::vector<bool> visited(n, false);
  for (int32_t i = 0; i < n; ++i) {
    const CellSite& s = *sites[i];
    const double dx = x - s.x, dy = y - s.y;
    dist[i] = std::sqrt(dx * dx + dy * dy);
    double r;
    // At the centre there is no direction to divide out, so the direction becomes zero and the
    // base radius stands in for the outline, even for a shaped cell.
    if (dist[i] < 1e-12) {
      dxs[i] = dys[i] = 0.0;
      value[i] = -s.base_radius * s.field_scale;
      prio[i] = s.base_radius;
      continue;
    }
    dxs[i] = dx / dist[i];
    dys[i] = dy / dist[i];
    r = s.shaped <= 0 ? s.base_radius : CatmullRomRadius(s, dxs[i], dys[i]);
    // Negative inside the outline and scaled by the site. The priority below has the opposite sign
    // and no scale: at distance 0.3 from a circle of radius 0.5 with scale 2, value is -0.4 and
    // priority 0.2.
    value[i] = (dist[i] - r) * s.field_scale;
    prio[i] = r - dist[i];
  }
  double e = -1e9, gx = 0.0, gy = 0.0;
  for (int32_t iter = 0; iter < n; ++iter) {
    int32_t P = -1;
    // The strict comparison in the search keeps the first of equal priorities, so ties go to the
    // lower index. A NaN priority is not picked, because comparing it is false.
    double best = -1e9;
    for (int32_t i = 0; i < n; ++i)
      if (!visited[i] && prio[i] > best) best = prio[i], P = i;
    // Ends the search early. The remaining sites have no higher priority than this one, and the
    // stop relies on SmoothMin not exceeding its first argument, so none of them could beat the
    // blend already found.
    if (P < 0 || e >= prio[P]) break;
    visited[P] = true;
    const CellSite& sp = *sites[P];
    double m1 = 1e9, m2 = 1e9;
    int32_t i1 = -1, i2 = -1;
    std::vector<double> Gx(n), Gy(n), S(n);
    for (int32_t j = 0; j < n; ++j) {
      if (j == P) continue;
      const CellSite& sj = *sites[j];
      Gx[j] = sj.field_scale * dxs[j] - sp.field_scale * dxs[P];
      Gy[j] = sj.field_scale * dys[j] - sp.field_scale * dys[P];
      // Length of the difference between the two sites' gradients, which turns a difference of
      // values into a distance from the edge between them. The lower limit, 0.3 for two scales of
      // 1, keeps the division tame when both sites lie in nearly the same direction.
      S[j] = std::max((sp.field_scale + sj.field_scale) * 0.15, std::sqrt(Gx[j] * Gx[j] + Gy[j] * Gy[j]));
      // For circles of radius 0.7 at 0 and 1 and a point at 0.2, the values are -0.5 and 0.1 and
      // the gradient difference is 2, giving 0.3: exactly the way to the middle at 0.5. The biases
      // then move that edge.
      const double m = (value[j] - value[P]) / S[j] + sj.edge_bias - sp.edge_bias;
      // Keeps the two smallest estimates. The old first one moves down to second place, and a
      // later site with an equal estimate becomes second, so the lower index stays first.
      if (m < m1 || (m == m1 && j < i1)) {
        m2 = m1, i2 = i1, m1 = m, i1 = j;
      } else if (m < m2 || (m == m2 && j < i2)) {
        m2 = m, i2 = j;
      }
    }
    // The rounding radius is capped by the cell's own size, so a small cell does not have its
    // corners rounded by more than 0.6 of its base radius.
    const double a = std::min(0.6 * sp.base_radius, st.corner_round);
    // With a single rival there is no corner to round, and that rival gets the full weight in the
    // gradient.
    double L = m1, o = 1.0;
    if (i2 >= 0) {
      const SmoothMinResult r = SmoothMin(m1, m2, a);
      L = r.value, o = r.weight_a;
    }
    const double b = std::min(0.6 * sp.base_radius, st.shape_blend);
    // Blends the site's outline with the edge towards its rivals, pulled in by the half line
    // width. Without a rival the edge is 1e9 away, so the outline alone decides.
    const SmoothMinResult vw = SmoothMin(prio[P], L - sp.noise_weight * c, b);
    // Strict, so on equal blends the site visited earlier, which has the higher or equal priority,
    // keeps the result.
    if (vw.value > e) {
      out.index = P;
      out.distance = dist[P];
      // Reports the nearest rival's plain estimate, before corner rounding and line width are
      // applied.
      out.edge = m1;
      double bx = 0.0, by = 0.0;
      // The gradient follows the same weights as the value: first between the two rival edges,
      // then between that mixture and the site's outline. Rivals that do not exist add nothing.
      if (i1 >= 0) bx = o * Gx[i1] / S[i1], by = o * Gy[i1] / S[i1];
      if (i2 >= 0) bx += (1.0 - o) * Gx[i2] / S[i2], by += (1.0 - o) * Gy[i2] / S[i2];
      gx = vw.weight_a * (-dxs[P]) + (1.0 - vw.weight_a) * bx;
      gy = vw.weight_a * (-dys[P]) + (1.0 - vw.weight_a) * by;
      e = vw.value;
    }
  }
  out.gradient = std::sqrt(gx * gx + gy * gy);
  // The sign is turned because the search maximises while the field is negative inside. The
  // gradient's length is the same either way.
  out.value = -e;
  return out;
}

FieldResult LazyField(const RenderSettings& st, CellSite* const* sites, int32_t n, double x,
                      double y, FieldScratch& scratch) {
  FieldResult out;
  out.value = EvaluateCellField(st, sites, n, x, y, scratch, &out.gradient, &out.index,
                                &out.distance, &out.edge, &out.offset);
  return out;
}

::testing::AssertionResult Identical(const FieldResult& a, const FieldResult& b) {
  // Distance and offset are compared but not printed, so a failure whose printed numbers all agree
  // comes from one of those two.
  if (SameBits(a.value, b.value) && SameBits(a.gradient, b.gradient) &&
      SameBits(a.distance, b.distance) && SameBits(a.edge, b.edge) &&
      SameBits(a.offset, b.offset) && a.index == b.index)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "value " << a.value << " vs " << b.value << ", gradient " << a.gradient << " vs "
         << b.gradient << ", index " << a.index << " vs " << b.index << ", edge " << a.edge
         << " vs " << b.edge;
}

// ---- hand-made sites ----------------------------------------------------------------------
CellSite Circle(double x, double y, double r) { return pattern_test::CircleSite(x, y, r); }

// A shaped cell with a wavy outline.
CellSite Wavy(double x, double y, double r) { return pattern_test::WavySite(x, y, r, 0.1, 3); }

CellSite RemovedCell(double x, double y) {
  CellSite s = DefaultCellSite();
  s.x = x;
  s.y = y;
  s.shaped = 1;
  s.removed = 1;
  s.base_radius = s.min_radius = s.max_radius = -1.0;
  for (double& p : s.profile) p = -1.0;
  return s;
}

struct FieldFixture : ::testing::Test {
  RenderSettings st = pattern_test::DefaultSettings();
  FieldScratch scratch{};
  // Done in the destructor so that the arrays are freed even when a fatal assertion leaves the
  // test early.
  ~FieldFixture() override { ReleaseFieldScratch(scratch); }
};

// ---- edge cases ----------------------------------------------------------------------------

TEST_F(FieldFixture, EmptyListIsFarOutsideWithUnitGradient) {
  // A null list is allowed when the count is zero.
  FieldResult r = LazyField(st, nullptr, 0, 0.3, 0.4, scratch);
  EXPECT_EQ(r.value, 1e9);
  EXPECT_EQ(r.gradient, 1.0);
  EXPECT_EQ(r.index, -1);
  EXPECT_EQ(r.distance, 0.0);
  EXPECT_EQ(r.edge, 1e9);
}

TEST_F(FieldFixture, PointAtASiteCentreUsesTheBaseRadius) {
  CellSite wavy = Wavy(1.0, 2.0, 0.5);
  // The scale does not appear in the expected value: a lone site is decided by its priority, which
  // is unscaled, so the result is minus the base radius and not 1.3 times that.
  wavy.field_scale = 1.3;
  CellSite* list[] = {&wavy};
  const FieldResult r = LazyField(st, list, 1, 1.0, 2.0, scratch);
  // Alone, the outline term wins: minus the base radius, no direction.
  EXPECT_EQ(r.value, -wavy.base_radius);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(r.distance, 0.0);
  EXPECT_EQ(r.gradient, 0.0);
  EXPECT_TRUE(Identical(r, EagerField(st, list, 1, 1.0, 2.0)));
}

TEST_F(FieldFixture, SingleSiteHasNoRival) {
  CellSite circle = Circle(0.0, 0.0, 0.5);
  CellSite wavy = Wavy(0.0, 0.0, 0.5);
  for (CellSite* site : {&circle, &wavy}) {
    CellSite* list[] = {site};
    const double x = 0.3, y = -0.2;
    const FieldResult r = LazyField(st, list, 1, x, y, scratch);
    const double dist = std::sqrt(x * x + y * y);
    // Takes the outline's radius from the independent interpolation above, so the shaped case
    // tests that code path as well.
    const double radius = site->shaped ? CatmullRomRadius(*site, x / dist, y / dist) : 0.5;
    EXPECT_EQ(r.value, -(radius - dist));
    EXPECT_EQ(r.edge, 1e9);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.distance, dist);
    // Near rather than equal, because the length of a normalised direction can be off by rounding.
    EXPECT_NEAR(r.gradient, 1.0, 1e-15);  // minus the site's direction
  }
}

TEST_F(FieldFixture, RemovedCellIsARivalAndWinsOnlyWhenEverythingElseIsFurtherOutside) {
  CellSite live = Circle(0.0, 0.0, 0.5);
  CellSite gone = RemovedCell(2.5, 0.0);
  CellSite* list[] = {&live, &gone};
  const FieldResult inside = LazyField(st, list, 2, 0.2, 0.0, scratch);
  // At 0.2 the live circle has priority 0.3 and the removed cell -3.3, so the live one wins
  // clearly.
  EXPECT_EQ(inside.index, 0);
  EXPECT_LT(inside.edge, 1e9);  // the removed cell gave an edge estimate
  EXPECT_TRUE(Identical(inside, EagerField(st, list, 2, 0.2, 0.0)));
  // Far from the live circle: 2.5 outside it, but only 1.5 "outside" the
  // removed cell (radius -1, 0.5 away).
  const FieldResult far = LazyField(st, list, 2, 3.0, 0.0, scratch);
  EXPECT_EQ(far.index, 1);
  EXPECT_TRUE(Identical(far, EagerField(st, list, 2, 3.0, 0.0)));
}

TEST_F(FieldFixture, TiesGoToTheLowerIndex) {
  // The two wavy cells are identical and share a centre, so both tie exactly at any point; the
  // circles at 3 are too far away to win.
  CellSite a = Wavy(0.0, 0.0, 0.6), b = Wavy(0.0, 0.0, 0.6);
  CellSite c = Circle(3.0, 0.0, 0.4), d = Circle(3.0, 0.0, 0.4);
  CellSite* list[] = {&c, &a, &b, &d};
  const FieldResult r = LazyField(st, list, 4, 0.1, 0.05, scratch);
  EXPECT_EQ(r.index, 1);
  EXPECT_TRUE(Identical(r, EagerField(st, list, 4, 0.1, 0.05)));
  // Swapping the twins leaves index 1 as the winner, which shows that the position in the list
  // decides and not the object.
  CellSite* swapped[] = {&d, &b, &a, &c};
  const FieldResult s = LazyField(st, swapped, 4, 0.1, 0.05, scratch);
  EXPECT_EQ(s.index, 1);
  EXPECT_TRUE(SameBits(s.value, r.value));
}

TEST_F(FieldFixture, WithoutLineVariationTheOffsetIsExactlyHalfTheThickness) {
  ParamValues p = pattern_test::DefaultParams();
  p.line_width_random = 0.0;
  const RenderSettings flat = pattern_test::SettingsFrom(p);
  // Checks that the parameter really switched the variation off; otherwise the exact comparison
  // below would not be justified.
  ASSERT_EQ(flat.line_variation, 0.0);
  CellSite a = Wavy(0.0, 0.0, 0.5), b = Wavy(1.07, 0.0, 0.5);
  CellSite* list[] = {&a, &b};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 3.0);
  for (int k = 0; k < 50; ++k) {
    double offset = -1.0;
    // Outputs that are not wanted are passed as null, and the evaluation has to skip them.
    EvaluateCellField(flat, list, 2, u(rng), u(rng), scratch, nullptr, nullptr, nullptr, nullptr,
                      &offset);
    EXPECT_EQ(offset, flat.line_half_thickness);
  }
}

TEST_F(FieldFixture, OnTheBisectorOfTwoEqualCellsTheFieldIsAboutTheHalfLineWidth) {
  ParamValues p = pattern_test::DefaultParams();
  p.line_width_random = 0.0;
  const RenderSettings flat = pattern_test::SettingsFrom(p);
  CellSite a = Circle(0.0, 0.0, 0.7), b = Circle(1.0, 0.0, 0.7);
  CellSite* list[] = {&a, &b};
  const double on_edge = EvaluateCellField(flat, list, 2, 0.5, 0.0, scratch, nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
  const double inside = EvaluateCellField(flat, list, 2, 0.2, 0.0, scratch, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  // Midway both circles have the same value, so the edge estimate is 0. Taking off the half line
  // width and turning the sign leaves the half width itself, and the tolerance leaves room for
  // what the smooth blend adds.
  EXPECT_NEAR(on_edge, flat.line_half_thickness, 0.25 * flat.corner_round + 1e-12);
  EXPECT_LT(inside, 0.0);
}

// ---- lazy against eager on a real block ---------------------------------------------------

struct BlockFixture : ::testing::Test {
  RenderSettings st = pattern_test::DefaultSettings();
  Workspace ws;
  BlockGeometry g{};
  FieldScratch scratch{};
  void SetUp() override {
    g = pattern_test::BuildSixBySixCells(st, ws);
  }
  ~BlockFixture() override { ReleaseFieldScratch(scratch); }
};

TEST_F(BlockFixture, LazyEvaluationEqualsEagerEvaluationBitForBit) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> ux(-2.0, 8.0), uy(-2.0, 8.0), ur(0.02, 0.3);
  int shaped_wins = 0, removed_in_lists = 0;
  int64_t interpolated = 0;  // cells whose outline the lazy evaluation needed
  for (int k = 0; k < 20000; ++k) {
    const double x = ux(rng), y = uy(rng);
    // Room for 25 cells and 6 bubbles, 31 in all.
    CellSite* list[40];
    int32_t n = GatherCellBlock(*ws, x, y, list);
    ASSERT_EQ(n, 25);
    for (int32_t i = 0; i < n; ++i) removed_in_lists += list[i]->removed;
    // Every fourth point also sees a few bubbles, as the passes and the
    // shading hand them in.
    std::vector<CellSite> bubbles;
    if (k % 4 == 0) {
      for (int b = 0; b < 6; ++b) {
        CellSite c = Circle(x + 0.4 * std::cos(b * 1.1), y + 0.4 * std::sin(b * 1.1), ur(rng));
        c.field_scale = st.bubble_fill;
        // Different biases, from 0 to 0.05, so that each bubble moves its edges by its own amount.
        c.edge_bias = 0.01 * b;
        c.noise_weight = st.bubble_rim;
        bubbles.push_back(c);
      }
      // The pointers are taken after the last push_back. Taken earlier, they could dangle when the
      // vector moves its elements to grow.
      for (CellSite& c : bubbles) list[n++] = &c;
    }
    const FieldResult lazy = LazyField(st, list, n, x, y, scratch);
    const FieldResult eager = EagerField(st, list, n, x, y);
    ASSERT_TRUE(Identical(lazy, eager)) << "point " << x << ", " << y;
    // The scratch still holds the marks of the lazy evaluation just done, because the eager one
    // does not use it. The first 25 entries are the cells; bubbles are left out of the count.
    for (int32_t i = 0; i < 25; ++i) interpolated += scratch.resolved.data[i];
    if (lazy.index >= 0 && lazy.index < 25 && list[lazy.index]->shaped) ++shaped_wins;
  }
  // Together with the next check, makes sure that the comparison met what it is meant to cover:
  // shaped winners and removed cells.
  EXPECT_GT(shaped_wins, 10000);
  EXPECT_GT(removed_in_lists, 0);
  // The bounds spare most outlines (removed cells and far cells never win).
  EXPECT_LT(interpolated, 20000 * 25 / 2);
}

TEST_F(BlockFixture, FieldAtPointIsTheFieldOverTheGatheredBlock) {
  const FieldContext context{&st, ws.ws.get()};
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(0.0, 6.0);
  for (int k = 0; k < 500; ++k) {
    const double x = u(rng), y = u(rng);
    CellSite* list[25];
    const int32_t n = GatherCellBlock(*ws, x, y, list);
    const double direct =
        EvaluateCellField(st, list, n, x, y, scratch, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(SameBits(FieldAtPoint(context, x, y, scratch), direct));
  }
}

// Runs of nearby points, as the fine bubbles' rows and the junction rings
// visit them: the cached gather hands back exactly the block of each point's
// own lattice cell as the run crosses from cell to cell and leaves the
// lattice, and the probe's field is FieldAtPoint's bit for bit.
TEST_F(BlockFixture, CachedGatherAndProbeFollowARunAcrossCells) {
  const FieldContext context{&st, ws.ws.get()};
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> start(-1.0, 7.0), step(-0.08, 0.12);
  int changes = 0;
  for (int run = 0; run < 40; ++run) {
    // Cache and probe start fresh for each run and then live through its 200 steps, so whatever
    // they remember from one point is put to use at the next.
    CellBlockCache cache;
    FieldProbe probe(context);
    CellSite* cached[25];
    double x = start(rng), y = start(rng);
    const CellSite* previous = nullptr;
    for (int k = 0; k < 200; ++k) {
      x += step(rng);
      y += 0.3 * step(rng);
      if (k == 100) x = std::numeric_limits<double>::quiet_NaN();  // off every lattice
      // Adding a step to NaN stays NaN, so x needs a new start here. It also makes the run
      // re-enter the lattice in an unrelated place.
      if (k == 101) x = start(rng);
      CellSite* direct[25];
      const int32_t n = GatherCellBlock(*ws, x, y, direct);
      const int32_t m = cache.Gather(*ws, x, y, cached);
      ASSERT_EQ(n, m) << run << " " << k;
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(direct[i], cached[i]) << run << " " << k;
      // The first pointer differs exactly when the block has moved. After a point off the lattice
      // there is no previous block, so coming back does not count as a change.
      if (n > 0 && previous && direct[0] != previous) ++changes;
      previous = n > 0 ? direct[0] : nullptr;
      ASSERT_TRUE(SameBits(probe.At(x, y, scratch), FieldAtPoint(context, x, y, scratch)))
          << run << " " << k;
      // A NaN point has no cell and no meaningful width, so the width is compared at finite points
      // alone.
      if (std::isfinite(x)) {  // and the line width it took on the way
        double width = 0.0;
        probe.At(x, y, scratch, &width);
        ASSERT_TRUE(SameBits(width, LineWidthNoise(st, x, y))) << run << " " << k;
      }
    }
  }
  // Without enough crossings, a cache that kept its first block would hardly be tested.
  EXPECT_GT(changes, 200);  // the runs do cross from cell to cell
}

// A run through the probe gives each point's own At(), whichever way the
// processor evaluates the points that share a block.
TEST_F(BlockFixture, ProbeRunGivesEachPointsField) {
  const FieldContext context{&st, ws.ws.get()};
  const FieldLanesTarget before = CurrentFieldLanesTarget();
  std::mt19937 rng(57);
  // Small steps mostly stay in one lattice cell; large ones leave it.
  std::uniform_real_distribution<double> start(-1.0, 7.0), step(-0.05, 0.07), leap(-2.0, 2.0);
  for (FieldLanesTarget target : {FieldLanesTarget::kScalar, FieldLanesTarget::kAvx2}) {
    // A way that the processor does not offer is skipped, not failed.
    if (!UseFieldLanesTarget(target)) continue;
    for (int run = 0; run < 60; ++run) {
      double x[19], y[19], out[19];
      x[0] = start(rng);
      y[0] = start(rng);
      for (int k = 1; k < 19; ++k) {
        // Odd runs leap up to 2 per step and break up into short groups; even runs stay close, so
        // that many neighbours share a block.
        x[k] = x[k - 1] + (run % 2 ? leap(rng) : step(rng));
        y[k] = y[k - 1] + (run % 2 ? leap(rng) : step(rng));
      }
      // Set after the walk is complete, so that the points behind it stay finite. The position
      // varies with the run: 0, 10, 1, 11, 2 and 12.
      if (run % 10 == 0) x[run % 19] = std::numeric_limits<double>::quiet_NaN();  // off every lattice
      FieldProbe run_probe(context);
      run_probe.AtRun(x, y, 19, scratch, out);
      for (int k = 0; k < 19; ++k) {
        // A new probe for each point has nothing remembered, so the run is compared with an
        // evaluation free of earlier state.
        FieldProbe single(context);
        ASSERT_TRUE(SameBits(single.At(x[k], y[k], scratch), out[k])) << "run " << run << ", point " << k;
      }
    }
  }
  // Puts back the way that was in use, so that the tests after this one do not run on the last one
  // tried.
  UseFieldLanesTarget(before);
}

TEST_F(BlockFixture, GatherTakesTheFiveByFiveCellsAroundThePointRowByRow) {
  const double x = 2.3, y = 3.1;
  CellSite* list[25];
  ASSERT_EQ(GatherCellBlock(*ws, x, y, list), 25);
  const int32_t row = static_cast<int32_t>(std::floor(y / kLatticeRowSpacing));
  // Odd rows are shifted by half a column, so that half is taken off before rounding down. In row
  // 3, for example, a point 2.3 columns along gives 1.8 and lies in column 1.
  const int32_t col = static_cast<int32_t>(std::floor(x / kLatticeColumnSpacing - 0.5 * (row & 1)));
  for (int32_t k = 0; k < 25; ++k) {
    // Entries run row by row from two below to two above, so entry 12 is the cell that holds the
    // point itself.
    EXPECT_EQ(list[k]->row, row + k / 5 - 2);
    EXPECT_EQ(list[k]->col, col + k % 5 - 2);
  }
  // At the grid's corner only the cells inside are taken.
  const double cy = (g.cell_j0 + 0.2) * kLatticeRowSpacing;
  // Undoes the calculation above to hit the grid's first cell. Two of the five rows and two of the
  // five columns then fall outside, leaving 3 x 3.
  const double cx = (g.cell_i0 + 0.2 + 0.5 * (g.cell_j0 & 1)) * kLatticeColumnSpacing;
  EXPECT_EQ(GatherCellBlock(*ws, cx, cy, list), 9);
  // Neither this position nor NaN has a cell number that fits an integer, so both must yield an
  // empty block and not a wild index.
  EXPECT_EQ(GatherCellBlock(*ws, 1e12, 0.0, list), 0);
  EXPECT_EQ(GatherCellBlock(*ws, std::nan(""), 0.0, list), 0);
}

TEST_F(BlockFixture, EvaluationAllocatesNothingOnceTheScratchHasGrown) {
  CellSite* list[25];
  const int32_t n = GatherCellBlock(*ws, 3.0, 3.0, list);
  // This first call grows the scratch, which is why the allocation count is read after it.
  double sink = EvaluateCellField(st, list, n, 3.0, 3.0, scratch, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
  const uint64_t before = PlatformHeapGetStats().allocations;
  double g_norm = 0.0, d = 0.0, edge = 0.0, off = 0.0;
  int32_t idx = 0;
  for (int k = 0; k < 1000; ++k) {
    const double x = 2.0 + 0.002 * k, y = 3.5 - 0.001 * k;
    const int32_t m = GatherCellBlock(*ws, x, y, list);
    sink += EvaluateCellField(st, list, m, x, y, scratch, &g_norm, &idx, &d, &edge, &off);
  }
  EXPECT_EQ(PlatformHeapGetStats().allocations, before);
  // Uses the sum, so the evaluations have a visible result, and checks that none of them gave NaN
  // or infinity.
  EXPECT_TRUE(std::isfinite(sink));
}

// ---- scratch and bucket grid -----------------------------------------------------------------

TEST(FieldScratchReserve, GrowsAllNineArraysToAtLeast256) {
  FieldScratch f{};
  // Small requests are raised to 256, and a later one that fits changes nothing. Above that the
  // size follows the request exactly, as 300 shows. A different selection of arrays is looked at
  // after each step.
  ReserveFieldScratch(f, 10);
  EXPECT_EQ(f.site_value.size, 256u);
  EXPECT_EQ(f.resolved.size, 256u);
  EXPECT_EQ(f.priority_ceiling.size, 256u);
  ReserveFieldScratch(f, 100);
  EXPECT_EQ(f.visited.size, 256u);
  ReserveFieldScratch(f, 300);
  EXPECT_EQ(f.site_value.size, 300u);
  EXPECT_EQ(f.dir_y.size, 300u);
  ReleaseFieldScratch(f);
}

TEST(FieldScratchReserve, FailedGrowthLimitsTheEvaluationToWhatFits) {
  RenderSettings st = pattern_test::DefaultSettings();
  FieldScratch f{};
  CellSite a = Circle(0.0, 0.0, 0.5);
  CellSite* list[] = {&a};
  // Every heap request from the first on fails, so the scratch stays without room for even one
  // site, and the evaluation answers as it would for an empty list.
  PlatformHeapFailFrom(1);
  int32_t index = 5;
  double grad = 0.0;
  const double v = EvaluateCellField(st, list, 1, 0.1, 0.0, f, &grad, &index, nullptr, nullptr,
                                     nullptr);
  // Switched off before the checks, so that a failing one does not leave the heap refusing
  // requests.
  PlatformHeapFailFrom(0);
  EXPECT_EQ(v, 1e9);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(grad, 1.0);
  // Reads the failure mark and clears it in one step; left set, it would be seen by whatever looks
  // at it next.
  EXPECT_EQ(g_allocation_failed.exchange(0), 1);
  ReleaseFieldScratch(f);
}

struct BucketFixture : ::testing::Test {
  Workspace ws;
  PassScratch scratch{};
  // 3 x 2 buckets of size 1 from (0, 0); bucket b holds the listed bubbles.
  void Fill(const std::vector<std::vector<int32_t>>& buckets) {
    BubbleGrid& grid = ws->bubble_grid;
    grid.min_x = grid.min_y = 0.0;
    grid.cell_size = 1.0;
    grid.columns = 3;
    grid.rows = 2;
    // Six buckets need seven starts: bucket b owns the items from start b up to start b + 1, and
    // the last start is the total. The buckets {5, 1} and {4} give the starts 0, 2 and 3.
    GrowResize(grid.bucket_start, 7);
    GrowResize(grid.bucket_items, 0);
    grid.bucket_start.data[0] = 0;
    for (size_t b = 0; b < 6; ++b) {
      for (int32_t item : buckets[b]) GrowAppend(grid.bucket_items, item);
      grid.bucket_start.data[b + 1] = static_cast<int32_t>(grid.bucket_items.size);
    }
  }
  // The two scratch arrays are freed by hand here; the grid's own arrays belong to the workspace.
  ~BucketFixture() override {
    GrowRelease(scratch.bubble_hits);
    GrowRelease(scratch.cell_refs);
  }
  // Takes the count that the query returned, since the array can be longer than the number of
  // hits.
  std::vector<int32_t> Hits(int32_t n) const {
    return std::vector<int32_t>(scratch.bubble_hits.data, scratch.bubble_hits.data + n);
  }
};

TEST_F(BucketFixture, CollectsOverlappingBucketsInAscendingOrder) {
  Fill({{5, 1}, {4}, {0}, {7, 2}, {3}, {6}});
  // Around the corner of buckets 0, 1, 3 and 4.
  const int32_t n = QueryBubbleGrid(*ws, 1.0, 1.0, 0.1, scratch);
  EXPECT_EQ(Hits(n), (std::vector<int32_t>{1, 2, 3, 4, 5, 7}));
}

TEST_F(BucketFixture, SquaresOutsideTheGridFindNothingAndBordersAreClamped) {
  Fill({{0}, {1}, {2}, {3}, {4}, {5}});
  // The square ends outside the grid on every side tried: beyond the last column, below the first
  // row and very far to the left. Clamping alone would wrongly report the border buckets.
  EXPECT_EQ(QueryBubbleGrid(*ws, 10.0, 0.5, 0.5, scratch), 0);
  EXPECT_EQ(QueryBubbleGrid(*ws, 1.5, -5.0, 0.5, scratch), 0);
  EXPECT_EQ(QueryBubbleGrid(*ws, -1e300, 0.5, 0.1, scratch), 0);
  // Overlapping the right border: only the last column.
  const int32_t n = QueryBubbleGrid(*ws, 3.2, 0.4, 0.5, scratch);
  EXPECT_EQ(Hits(n), (std::vector<int32_t>{2}));
  // Everything.
  const int32_t all = QueryBubbleGrid(*ws, 1.5, 1.0, 100.0, scratch);
  EXPECT_EQ(Hits(all), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  // A grid without columns has no bucket to look into, however large the square is.
  ws->bubble_grid.columns = 0;
  EXPECT_EQ(QueryBubbleGrid(*ws, 1.5, 1.0, 100.0, scratch), 0);
}

TEST_F(BucketFixture, HitListGrowsInStepsOf64) {
  std::vector<int32_t> many;
  // Filled in descending order, so the ascending result below can come only from sorting.
  for (int32_t k = 199; k >= 0; --k) many.push_back(k);
  Fill({many, {}, {}, {}, {}, {}});
  const int32_t n = QueryBubbleGrid(*ws, 0.5, 0.5, 0.1, scratch);
  ASSERT_EQ(n, 200);
  // Four steps of 64, the first multiple that holds 200 hits.
  EXPECT_EQ(scratch.bubble_hits.size, 256u);
  for (int32_t k = 0; k < 200; ++k) EXPECT_EQ(scratch.bubble_hits.data[k], k);
}

TEST_F(BlockFixture, GivenHalfWidthGivesEvaluateCellFieldsResults) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> u(0.0, 6.0);
  for (int k = 0; k < 3000; ++k) {
    const double x = u(rng), y = u(rng);
    CellSite* list[25];
    // Six of the 3000 rounds use an empty list, so that both functions are compared on that path
    // as well.
    const int32_t n = k % 500 == 0 ? 0 : GatherCellBlock(*ws, x, y, list);
    const FieldResult a = LazyField(st, list, n, x, y, scratch);
    FieldResult b;
    // The caller has to supply the same half width that EvaluateCellField works out for itself, in
    // the same order of multiplication, or the bits could differ.
    const double c = st.line_half_thickness * LineWidthNoise(st, x, y);
    b.value = EvaluateCellFieldWithHalfWidth(st, list, n, x, y, c, scratch, &b.gradient, &b.index,
                                             &b.distance, &b.edge, &b.offset);
    ASSERT_TRUE(Identical(a, b)) << "point " << x << ", " << y;
  }
}

}  // namespace
