// Fine bubbles: the grid set-up, inactive and skipped squares, bubbles
// without stronger neighbours, equal priorities, the final exchange of the
// radius arrays, and independence from the number of threads.
#include "effect/pattern/fine_bubbles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect/pattern/cell_field.h"
#include "effect/pattern/fine_bubble_passes.h"
#include "effect/pattern/hash_noise.h"
#include "effect/pattern/junction_bubbles.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::SameBits;
using pattern_test::Workspace;

// A block with cells, junction bubbles and fine bubbles.
struct FineBlock {
  // The settings are copied into the block, so a test can compare the grid with exactly the values
  // the stages ran with.
  RenderSettings s;
  Workspace ws;
  BlockGeometry g{};
  // The stages run in dependency order: cells first, then junction bubbles, then fine bubbles,
  // each reading what the earlier ones left in the workspace. The thread runner lives only as long
  // as the constructor; the results stay in ws. Both bubble stages share one err, so a single
  // check at the end covers them.
  FineBlock(const RenderSettings& settings, double x0, double y0, double x1, double y1,
            int threads)
      : s(settings) {
    g = pattern_test::GeometryFor(s, x0, y0, x1, y1);
    pattern_test::ThreadRunner runner(threads);
    pattern_test::BuildCells(s, ws.ws.get(), g, runner.runner);
    int32_t err = 0;
    RunJunctionBubbleStage(s, ws.ws.get(), g, runner.runner, &err);
    RunFineBubbleStage(s, ws.ws.get(), g, runner.runner, &err);
    EXPECT_EQ(err, 0);
  }
  const FineGrid& F() const { return ws->fine; }
  // Points exactly on the widened border count as inside, because just strict excess rejects them.
  // A positive margin widens the box on all four sides.
  bool Inside(double x, double y, double margin) const {
    return !(x < g.bounds_min_x - margin || x > g.bounds_max_x + margin ||
             y < g.bounds_min_y - margin || y > g.bounds_max_y + margin);
  }
};

// Built on the first call and then reused, so the tests that read it pay for one run of the
// stages. They must not change it, or their results would depend on test order.
FineBlock& Shared() {
  static FineBlock block(pattern_test::DefaultSettings(), 0.0, 0.0, 3.0, 3.0, 2);
  return block;
}

TEST(FineStage, GridCoversTheBlockAndItsExtent) {
  const FineBlock& b = Shared();
  const FineGrid& f = b.F();
  const double sp = b.s.fine_spacing;
  EXPECT_EQ(f.spacing, sp);
  // Squares are numbered from the world origin, and floor keeps that numbering even below zero.
  // With spacing 0.5, a lower bound of 0 and an extent of 0.2, -0.3 / 0.5 = -0.6 gives square -1;
  // truncation would give 0 and leave out the strip left of zero.
  EXPECT_EQ(f.origin_i, static_cast<int32_t>(std::floor((b.g.bounds_min_x - b.s.fine_extent - 0.1) / sp)));
  EXPECT_EQ(f.origin_j, static_cast<int32_t>(std::floor((b.g.bounds_min_y - b.s.fine_extent - 0.1) / sp)));
  // First and last square both belong to the grid, hence the + 1. Continuing with spacing 0.5 and
  // extent 0.2, an upper bound of 3 gives floor(3.3 / 0.5) = 6, so squares -1 to 6 make 8 columns.
  EXPECT_EQ(f.columns, static_cast<int32_t>(std::floor((b.g.bounds_max_x + b.s.fine_extent + 0.1) / sp)) - f.origin_i + 1);
  EXPECT_EQ(f.rows, static_cast<int32_t>(std::floor((b.g.bounds_max_y + b.s.fine_extent + 0.1) / sp)) - f.origin_j + 1);
  ASSERT_EQ(f.count, f.columns * f.rows);
  const uint64_t n = static_cast<uint64_t>(f.count);
  for (const GrowArray<double>* a : {&f.x, &f.y, &f.edge_distance, &f.radius_limit, &f.radius,
                                     &f.line_half_width, &f.priority, &f.radius_next})
    EXPECT_EQ(a->size, n);
  EXPECT_EQ(f.rand.size, 0u) << "the draws are kept in priority, not in an array of their own";
  EXPECT_EQ(f.active.size, n);
  // Each point stays in the middle 80 % of its square.
  for (int32_t r = 0; r < f.rows; ++r) {
    for (int32_t c = 0; c < f.columns; ++c) {
      const uint64_t k = static_cast<uint64_t>(r) * f.columns + c;
      // Dividing by the spacing and taking off the square's world index leaves the position within
      // the square, from 0 to 1. The small tolerance below absorbs the rounding of that division
      // and subtraction.
      const double u = f.x.data[k] / sp - (f.origin_i + c), v = f.y.data[k] / sp - (f.origin_j + r);
      ASSERT_GE(u, 0.1 - 1e-9);
      ASSERT_LE(u, 0.9 + 1e-9);
      ASSERT_GE(v, 0.1 - 1e-9);
      ASSERT_LE(v, 0.9 + 1e-9);
    }
  }
}

// Sorts each square into inactive, outside the extent, or within a cell's inner disc, in that
// order, and demands zeros in four arrays for those three. The counters at the end prove that no
// case was passed merely because it did not occur.
TEST(FineStage, InactiveSkippedAndInnerDiscSquaresEndWithRadiusZero) {
  const FineBlock& b = Shared();
  const FineGrid& f = b.F();
  int inactive = 0, outside = 0, inner = 0, sized = 0;
  CellSite* list[25];
  for (int32_t k = 0; k < f.count; ++k) {
    const double x = f.x.data[k], y = f.y.data[k];
    bool zero_expected = false;
    if (!f.active.data[k]) {
      ++inactive;
      zero_expected = true;
    } else if (!b.Inside(x, y, b.s.fine_extent)) {
      ++outside;
      zero_expected = true;
    } else {
      const int32_t n = GatherCellBlock(*b.ws, x, y, list);
      // One covering disc is enough, so the search ends at the first hit.
      for (int32_t t = 0; t < n && !zero_expected; ++t) {
        const double d2 = (x - list[t]->x) * (x - list[t]->x) + (y - list[t]->y) * (y - list[t]->y);
        const double in = list[t]->min_radius - 0.03;
        // The test on min_radius must accompany the squared comparison, since squaring loses the
        // sign. A min_radius of 0.01 gives in = -0.02, and in * in = 0.0004 would wrongly cover
        // points closer than 0.02.
        zero_expected = list[t]->min_radius > 0.03 && in * in > d2;
      }
      inner += zero_expected;
    }
    if (zero_expected) {
      ASSERT_EQ(f.radius.data[k], 0.0) << k;
      ASSERT_EQ(f.radius_limit.data[k], 0.0) << k;
      ASSERT_EQ(f.radius_next.data[k], 0.0) << k;
      ASSERT_EQ(f.edge_distance.data[k], 0.0) << k;
    } else {
      // A square that passes the three filters may still have radius 0, so it is counted here and
      // not asserted.
      sized += f.radius.data[k] > 0.0;
    }
  }
  EXPECT_GT(inactive, 0);
  EXPECT_GT(outside, 0);
  EXPECT_GT(inner, 0);
  EXPECT_GT(sized, 0);
}

TEST(FineStage, BubblesWithoutStrongerNeighboursKeepTheirLimitAndNoneExceedsIt) {
  const FineBlock& b = Shared();
  const FineGrid& f = b.F();
  // Search range in squares: two reaches plus one spacing, rounded up. A reach of 0.25 and a
  // spacing of 0.125 give 0.625 / 0.125 = 5 squares to each side.
  const int32_t R = static_cast<int32_t>(
      std::ceil((2.0 * b.s.fine_reach + b.s.fine_spacing) / b.s.fine_spacing));
  int alone = 0, yielded = 0;
  double peak = 0.0;
  for (int32_t r = 0; r < f.rows; ++r) {
    for (int32_t c = 0; c < f.columns; ++c) {
      const uint64_t k = static_cast<uint64_t>(r) * f.columns + c;
      // Taken before the filters below, so the peak is the maximum over the whole grid, which is
      // what radius_peak is compared with.
      peak = std::max(peak, f.radius.data[k]);
      EXPECT_LE(f.radius.data[k], f.radius_limit.data[k]);
      if (!f.active.data[k] || !(f.radius_limit.data[k] > 0.0)) continue;
      // The last run covers only the window without extra margin.
      if (!b.Inside(f.x.data[k], f.y.data[k], b.s.fine_margin)) {
        EXPECT_EQ(f.radius.data[k], 0.0);
        continue;
      }
      bool stronger = false;
      for (int32_t rr = std::max(r - R, 0); rr <= std::min(r + R, f.rows - 1); ++rr)
        for (int32_t cc = std::max(c - R, 0); cc <= std::min(c + R, f.columns - 1); ++cc) {
          const uint64_t q = static_cast<uint64_t>(rr) * f.columns + cc;
          // The lower priority value is the stronger one, and the comparison is strict, so an
          // equal neighbour does not count.
          if (q != k && f.active.data[q] && f.priority.data[q] < f.priority.data[k]) stronger = true;
        }
      // Only the absence of a stronger neighbour allows a firm claim. With one in range the bubble
      // may still be too far away to shrink, so the other branch just counts those that did.
      if (!stronger) {
        EXPECT_EQ(f.radius.data[k], f.radius_limit.data[k]);
        ++alone;
      } else if (f.radius.data[k] < f.radius_limit.data[k]) {
        ++yielded;
      }
    }
  }
  EXPECT_GT(alone, 0);
  EXPECT_GT(yielded, 0);
  EXPECT_EQ(f.radius_peak, peak);
  EXPECT_GT(peak, 0.0);
}

TEST(FineStage, PrioritiesPutLargeAndLuckyBubblesFirst) {
  const FineBlock& b = Shared();
  const FineGrid& f = b.F();
  // The square's draw, as the seed pass takes it.
  const uint32_t state = HashSeed(static_cast<uint32_t>(b.s.seed) ^ 0xA200u);
  for (int32_t k = 0; k < f.count; ++k) {
    // Turns the array index back into world square numbers, which makes the draw independent of
    // where the block starts. With 8 columns and origin_i = -1, k = 10 is column -1 + 2 = 1 in the
    // second row.
    const int32_t col = f.origin_i + k % f.columns, row = f.origin_j + k / f.columns;
    const double draw = HashDraw(LatticeHash(state, col, row), 4);
    // The minus sign puts big limits and high draws first. A draw of 0.5 with half the maximum
    // radius gives -(0.075 + 0.5) = -0.575. The draw adds less than 0.15, so a larger gap in
    // relative size always decides. The comparison is exact, so the terms must be combined in the
    // same way as in the stage.
    ASSERT_EQ(f.priority.data[k], -(0.15 * draw + f.radius_limit.data[k] / b.s.fine_radius_max));
  }
}

TEST(FineStage, FineBubblesDoNotDependOnTheThreadCount) {
  const RenderSettings s = pattern_test::DefaultSettings();
  FineBlock one(s, 2.0, -1.0, 4.5, 1.5, 1);
  const FineGrid& a = one.F();
  for (int threads : {2, 8}) {
    FineBlock many(s, 2.0, -1.0, 4.5, 1.5, threads);
    const FineGrid& b = many.F();
    // The counts must agree before the loop indexes both grids with the same k.
    ASSERT_EQ(a.count, b.count);
    for (int32_t k = 0; k < a.count; ++k) {
      ASSERT_TRUE(SameBits(a.x.data[k], b.x.data[k]) && SameBits(a.y.data[k], b.y.data[k]) &&
                  a.active.data[k] == b.active.data[k] &&
                  SameBits(a.edge_distance.data[k], b.edge_distance.data[k]) &&
                  SameBits(a.radius_limit.data[k], b.radius_limit.data[k]) &&
                  SameBits(a.radius.data[k], b.radius.data[k]) &&
                  SameBits(a.radius_next.data[k], b.radius_next.data[k]))
          << threads << " threads, square " << k;
    }
    EXPECT_EQ(a.radius_peak, b.radius_peak);
  }
}

TEST(FineStage, WithoutStrengthNothingIsActive) {
  RenderSettings s = pattern_test::DefaultSettings();
  // Changed after the defaults are made, so the grid is still laid out and filled; just the
  // activity and the radii go to zero.
  s.bubble_strength = 0.0;
  FineBlock b(s, 0.0, 0.0, 1.0, 1.0, 2);
  const FineGrid& f = b.F();
  ASSERT_GT(f.count, 0);
  for (int32_t k = 0; k < f.count; ++k) {
    EXPECT_EQ(f.active.data[k], 0);
    EXPECT_EQ(f.radius.data[k], 0.0);
  }
  EXPECT_EQ(f.radius_peak, 0.0);
}

// ---- FineSmoothPass on a hand-made grid ---------------------------------------------------------
// One row of squares; the window is wide open.
struct SmoothRow {
  RenderSettings s = pattern_test::DefaultSettings();
  Workspace ws;
  std::vector<double> output;

  // Fills each array that the smoothing could read with zeros and leaves the squares inactive
  // until Set is called. The output starts at -1, which no radius can be, so an entry the pass did
  // not write stays recognisable.
  explicit SmoothRow(int32_t columns) {
    FineGrid& f = ws->fine;
    f.spacing = s.fine_spacing;
    f.columns = columns;
    f.rows = 1;
    f.count = columns;
    for (GrowArray<double>* a : {&f.x, &f.y, &f.rand, &f.edge_distance, &f.radius_limit,
                                 &f.radius, &f.line_half_width, &f.priority, &f.radius_next})
      GrowAssign(*a, columns, 0.0);
    GrowAssign(f.active, columns, static_cast<uint8_t>(0));
    output.assign(columns, -1.0);
  }
  // The position is free of the square index, so bubbles in different squares can be placed as
  // close together as a test needs.
  void Set(int32_t k, double x, double room, double priority) {
    FineGrid& f = ws->fine;
    f.x.data[k] = x;
    f.y.data[k] = 0.0;
    f.active.data[k] = 1;
    f.edge_distance.data[k] = room;
    f.line_half_width.data[k] = 0.01;
    const double gain = s.bubble_growth + 1.0;
    const double g = std::max(room - 0.01, 0.0);
    const double cap = std::max(std::min(g * s.fine_falloff, 0.6 * s.fine_reach), 0.6 * s.fine_radius_max);
    // Works out the limit from the room, so that an unconstrained bubble has a known result. The
    // ramp runs with the gain and is divided by it again, then capped; the cap never drops below
    // 0.6 of the maximum radius, even when the room is smaller than the line's half width.
    f.radius_limit.data[k] = std::min(GrowRamp(s, room, 0.01, s.fine_radius_max, gain) / gain, cap);
    f.priority.data[k] = priority;
  }
  void Run() {
    const FineGrid& f = ws->fine;
    // The limits serve as the input radii and the result goes to output, so a test can compare
    // both after a single pass. The grid has one row, and one call with index 0 covers it.
    const FineSmoothArgs args{&s, ws.ws.get(), &f, -100.0, 100.0, -100.0, 100.0, 0.0, 3,
                              f.radius_limit.data, output.data(), s.fine_radius_max};
    FineSmoothPass(&args, 0);
  }
};

TEST(FineSmooth, EqualPrioritiesDoNotConstrainEachOther) {
  SmoothRow row(2);
  row.Set(0, 0.0, 0.2, -0.5);
  row.Set(1, 0.02, 0.2, -0.5);
  // Without a positive limit the comparisons below would hold for two zeros and show nothing.
  ASSERT_GT(row.ws->fine.radius_limit.data[0], 0.0);
  row.Run();
  EXPECT_EQ(row.output[0], row.ws->fine.radius_limit.data[0]);
  EXPECT_EQ(row.output[1], row.ws->fine.radius_limit.data[1]);
}

TEST(FineSmooth, TheWeakerOfTwoCloseBubblesGivesWayAndTheStrongerDoesNot) {
  SmoothRow row(3);
  row.Set(0, 0.0, 0.2, -0.9);    // stronger
  row.Set(1, 0.02, 0.2, -0.5);   // weaker, close by
  row.Set(2, 0.0, 0.2, -0.1);    // inactive square: written by nobody
  // Set has just switched the square on, so this must follow it.
  row.ws->fine.active.data[2] = 0;
  row.Run();
  EXPECT_EQ(row.output[0], row.ws->fine.radius_limit.data[0]);
  EXPECT_LT(row.output[1], row.ws->fine.radius_limit.data[1]);
  EXPECT_EQ(row.output[2], -1.0);
}

}  // namespace

namespace {

// Every allocation of the stage in turn is made to fail: no access beyond
// the arrays actually held, the flag set, and a grid the shading can trust
// (count 0 or every array holding count entries).
TEST(FineStage, SurvivesAFailedGrowthAtAnyPoint) {
  const RenderSettings s = pattern_test::DefaultSettings();
  int failed_runs = 0;
  bool completed = false;  // reached a run past the stage's last allocation
  for (uint64_t nth = 1; nth <= 200 && !completed; ++nth) {
    // A new workspace for each round, so the stage has to allocate its arrays again and the count
    // of allocations starts from the same state.
    Workspace ws;
    const BlockGeometry g = pattern_test::GeometryFor(s, 0.0, 0.0, 1.5, 1.5);
    pattern_test::ThreadRunner runner(1);
    pattern_test::BuildCells(s, ws.ws.get(), g, runner.runner);
    int32_t err = 0;
    RunJunctionBubbleStage(s, ws.ws.get(), g, runner.runner, &err);
    ASSERT_EQ(g_allocation_failed.load(), 0);
    const uint64_t failures = PlatformHeapGetStats().failures;
    // Armed only after the cells and junction bubbles are built, so nth counts the allocations of
    // the fine stage alone; it is disarmed straight after the stage.
    PlatformHeapFailNth(nth);
    RunFineBubbleStage(s, ws.ws.get(), g, runner.runner, &err);
    PlatformHeapFailNth(0);
    const bool failed = PlatformHeapGetStats().failures > failures;
    // The exchange reads the flag and clears it in one step, which the assertion before the stage
    // needs in the next round.
    EXPECT_EQ(g_allocation_failed.exchange(0), failed ? 1 : 0) << nth;
    failed_runs += failed;
    const FineGrid& f = ws->fine;
    if (f.count > 0) {
      const uint64_t n = static_cast<uint64_t>(f.count);
      EXPECT_GE(f.radius.size, n);
      EXPECT_GE(f.x.size, n);
      EXPECT_GE(f.y.size, n);
    }
    // A round without a failure means nth lies past the last allocation. If the stage made 12,
    // rounds 1 to 12 would fail and round 13 would end the loop.
    completed = !failed;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(failed_runs, 5);
}

}  // namespace
