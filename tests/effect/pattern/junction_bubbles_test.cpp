// Junction bubbles: the ramp, the scan of hand-made junctions (collinear
// sites, closed gaps), the stage over real blocks (extent and neighbouring
// blocks, overlaps and ranks, bucket grid, round sites) and independence
// from the number of threads.
#include "effect/pattern/junction_bubbles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "effect/pattern/cell_field.h"
#include "effect/pattern/hash_noise.h"
#include "effect/pattern/lattice_spacing.h"
#include "effect/pattern/junction_bubble_passes.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::SameBits;
using pattern_test::Workspace;

// ---- GrowRamp ------------------------------------------------------------------------------

struct RampCase {
  // Also serves as the test's name suffix, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  double e, lhw, c, gain;
};

class GrowRampBranches : public ::testing::TestWithParam<RampCase> {};

// Recomputes the thresholds beside the function and takes the branches in the same order. The
// order matters when c is 0: lo and hi are then both 0, and testing v >= hi before the division
// avoids dividing by hi - lo = 0.
TEST_P(GrowRampBranches, FollowsItsThreeBranches) {
  const RenderSettings s = pattern_test::DefaultSettings();
  const RampCase& k = GetParam();
  const double v = std::max(k.gain * (k.e - k.lhw), 0.0);
  // Up to lo the result is 0, and from hi on it is v itself. With lhw = 0.02, c = 0.2 and a
  // ramp_scale of 1, lo = min(0.07, 0.025) = 0.025 and hi = min(0.16, 0.056) = 0.056.
  const double lo = std::min(0.35 * k.c, 1.25 * k.lhw) * s.ramp_scale;
  const double hi = s.ramp_scale * std::min(0.8 * k.c, 2.8 * k.lhw);
  const double r = GrowRamp(s, k.e, k.lhw, k.c, k.gain);
  if (lo >= v) {
    EXPECT_EQ(r, 0.0);
  } else if (v >= hi) {
    EXPECT_EQ(r, v);
  } else {
    // This line is 0 at v = lo and hi at v = hi, so it meets both other branches without a jump.
    // With lo = 0.025 and hi = 0.056, v = 0.04 gives 0.015 * 0.056 / 0.031, about 0.027.
    EXPECT_EQ(r, (v - lo) * hi / (hi - lo));
    EXPECT_GT(r, 0.0);
    EXPECT_LT(r, v);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrowRampBranches,
    ::testing::Values(RampCase{"negative_room", 0.01, 0.02, 0.2, 2.0},
                      RampCase{"below_threshold", 0.021, 0.02, 0.2, 2.0},
                      RampCase{"on_the_ramp", 0.05, 0.02, 0.2, 2.0},
                      RampCase{"straight_line", 0.3, 0.02, 0.2, 2.0},
                      RampCase{"zero_cap", 0.3, 0.02, 0.0, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GrowRamp, ZeroBelowTheThresholdAndContinuousWhereTheRampMeetsTheLine) {
  const RenderSettings s = pattern_test::DefaultSettings();
  const double lhw = 0.02, c = 0.2, gain = 2.0;
  EXPECT_EQ(GrowRamp(s, 0.0, lhw, c, gain), 0.0);
  EXPECT_EQ(GrowRamp(s, lhw, lhw, c, gain), 0.0);
  const double hi = std::min(0.8 * c, 2.8 * lhw);
  // Solves gain * (e - lhw) = hi for e: 0.02 + 0.056 / 2 = 0.048. A step of 1e-9 to either side
  // changes the result by a few 1e-9, far below the tolerance of 1e-7.
  const double e_hi = lhw + hi / gain;  // v = hi
  EXPECT_NEAR(GrowRamp(s, e_hi - 1e-9, lhw, c, gain), hi, 1e-7);
  EXPECT_NEAR(GrowRamp(s, e_hi + 1e-9, lhw, c, gain), hi, 1e-7);
}

// ---- hand-made junctions -------------------------------------------------------------------
// A 5 x 5 cell grid whose single interior cell (2, 2) owns one junction with
// the cells Q and P. Cells are shaped discs of one radius; sites share the
// grid and all weigh 0.
struct HandJunction {
  RenderSettings s = pattern_test::DefaultSettings();
  Workspace ws;
  double ring[kRingCount][2];

  // Sets up just what the scan needs, without the cell stage. The ring offsets are built last,
  // from the settings as they are then; a test that changes s afterwards keeps this ring.
  HandJunction(double radius) {
    s.bubble_strength = 1.0;
    s.bubble_threshold = -10.0;  // every junction is accepted
    // With the grid's origin at 0, world column and row are also the array indices.
    ws->cell_i0 = ws->cell_j0 = 0;
    ws->cell_columns = ws->cell_rows = 5;
    GrowResize(ws->cells, 25);
    GrowResize(ws->cell_links, 25 * kLinksPerCell);
    GrowResize(ws->site_weight, 25);
    for (int32_t k = 0; k < 25; ++k) {
      CellSite& c = ws->cells.data[k];
      c.col = k % 5;
      c.row = k / 5;
      // Odd rows are shifted by half a column. In units of the column spacing, cell (2, 2) lies at
      // 2.5, (3, 2) at 3.5 and (2, 3) at 3.0, so these three form a triangle with the last one
      // centred between the others.
      c.x = (c.col + 0.5 + 0.5 * (c.row & 1)) * kLatticeColumnSpacing;
      c.y = (c.row + 0.5) * kLatticeRowSpacing;
      c.shaped = 1;
      c.base_radius = c.min_radius = c.max_radius = radius;
      // A constant profile keeps a shaped cell a plain disc, so its edge is known in each
      // direction.
      for (double& p : c.profile) p = radius;
      // Each cell owns a fixed run of kLinksPerCell links, which is why the link array holds 25
      // times that many.
      c.link_start = k * kLinksPerCell;
      ws->site_weight.data[k] = 0.0;
    }
    BuildRingOffsets(s, ring);
  }

  // No range check: column and row must lie between 0 and 4.
  CellSite& Cell(int32_t col, int32_t row) { return ws->cells.data[row * 5 + col]; }

  // Owner (2, 2) with the junction (qc, qr), (pc, pr); runs the scan pass.
  const BubbleRecord* Scan(int32_t qc, int32_t qr, int32_t pc, int32_t pr) {
    CellSite& o = Cell(2, 2);
    o.link_count = 1;
    ws->cell_links.data[o.link_start] = CellLink{qc, qr, pc, pr};
    // Running offsets for one interior cell: its links take the candidate slots from 0 up to, but
    // not including, 1.
    GrowAssign(ws->scan_index, 2, 0);
    ws->scan_index.data[1] = 1;
    GrowResize(ws->bubble_candidates, 1);
    // The keep flag starts at 7, which would read as kept. A null result therefore shows that the
    // pass itself wrote 0 and did not merely skip the slot.
    GrowAssign(ws->bubble_keep, 1, static_cast<uint8_t>(7));
    const BubbleScanArgs args{&s, ws.ws.get(), 1, 5, 0, 0, 5, s.seed, 0, 0, 5,
                              -100.0, 100.0, -100.0, 100.0, kRingCount, ring};
    BubbleScanPass(&args, 0);
    // Points into the workspace, so the next scan on the same object may overwrite the record;
    // copy it first if it is still needed.
    return ws->bubble_keep.data[0] ? ws->bubble_candidates.data : nullptr;
  }
};

TEST(BubbleScan, AcceptedJunctionOfThreeCellsGetsACandidateAtItsVertex) {
  HandJunction h(0.45);
  const BubbleRecord* b = h.Scan(3, 2, 2, 3);
  ASSERT_NE(b, nullptr);
  // Equal weights: the vertex is equidistant from the three sites.
  const CellSite &O = h.Cell(2, 2), &Q = h.Cell(3, 2), &P = h.Cell(2, 3);
  const double dO = std::hypot(b->vertex_x - O.x, b->vertex_y - O.y);
  EXPECT_NEAR(std::hypot(b->vertex_x - Q.x, b->vertex_y - Q.y), dO, 1e-9);
  EXPECT_NEAR(std::hypot(b->vertex_x - P.x, b->vertex_y - P.y), dO, 1e-9);
  EXPECT_EQ(b->col, 2);
  EXPECT_EQ(b->row, 2);
  EXPECT_GE(b->rank, 0.0);
  EXPECT_LT(b->rank, 1.0);
  // The discs leave a gap at the vertex: the bubble has room.
  EXPECT_GT(b->edge_distance, 0.0);
  EXPECT_GT(b->radius, 0.0);
  EXPECT_LE(b->radius, b->radius_cap);
  const FieldContext context{&h.s, h.ws.ws.get()};
  // The stored distance is the field at the bubble's final position, not at its vertex, and it
  // must match to the last bit.
  EXPECT_EQ(b->edge_distance, FieldAtPoint(context, b->x, b->y, h.ws->pass_scratch[0].field));
  // The order of the two neighbours in the link does not matter.
  const BubbleRecord first = *b;
  const BubbleRecord* swapped = h.Scan(2, 3, 3, 2);
  ASSERT_NE(swapped, nullptr);
  EXPECT_TRUE(SameBits(swapped->x, first.x) && SameBits(swapped->y, first.y));
  // The rank must not depend on the order of the link's two cells, or the same junction could win
  // in one place and yield in another.
  EXPECT_EQ(swapped->rank, first.rank);
}

TEST(BubbleScan, CollinearSitesNeverGiveABubble) {
  HandJunction h(0.45);
  // Put P on the line through O and Q.
  CellSite& O = h.Cell(2, 2);
  CellSite& Q = h.Cell(3, 2);
  CellSite& P = h.Cell(4, 2);
  // Three sites with the same y have no point equidistant from all of them, so no vertex exists.
  // Copying O's y makes them collinear exactly, whatever the site formula rounds to.
  P.y = Q.y = O.y;
  EXPECT_EQ(h.Scan(3, 2, 4, 2), nullptr);
  EXPECT_EQ(h.ws->bubble_keep.data[0], 0);
}

TEST(BubbleScan, RemovedOrMissingNeighboursSkipTheJunction) {
  HandJunction h(0.45);
  h.Cell(3, 2).removed = 1;
  EXPECT_EQ(h.Scan(3, 2, 2, 3), nullptr);
  // A fresh grid, because cell (3, 2) of the first one stays marked as removed.
  HandJunction g(0.45);
  // Row 9 lies beyond the grid's last row 4, so the cell must be rejected by its indices before
  // its data is read.
  EXPECT_EQ(g.Scan(3, 2, 2, 9), nullptr);  // P outside the cell grid
}

TEST(BubbleScan, WithEveryRingSampleInsideCellsTheBubbleStaysAtItsVertex) {
  // A fifth cell, not part of the junction, covers the whole gap: every
  // ring sample lies deep inside it.
  HandJunction h(0.45);
  CellSite& big = h.Cell(2, 1);
  // The radii and the profile are raised together, since a shaped cell carries both and they have
  // to agree.
  big.base_radius = big.min_radius = big.max_radius = 3.0;
  for (double& p : big.profile) p = 3.0;
  const BubbleRecord* b = h.Scan(3, 2, 2, 3);
  ASSERT_NE(b, nullptr);
  // No ring sample found a better place, so the position equals the vertex exactly and is not just
  // near it.
  EXPECT_EQ(b->x, b->vertex_x);
  EXPECT_EQ(b->y, b->vertex_y);
  EXPECT_LT(b->edge_distance, 0.0);
  EXPECT_EQ(b->radius, 0.0);  // kept, but with no room
}

TEST(BubbleScan, NoStrengthKeepsNoCandidate) {
  HandJunction h(0.45);
  h.s.bubble_strength = 0.0;
  // This is the junction the first scan test accepts; only the strength differs, so the strength
  // alone must reject it.
  EXPECT_EQ(h.Scan(3, 2, 2, 3), nullptr);
}

TEST(BubbleScan, VertexOutsideTheExtentIsSkipped) {
  HandJunction h(0.45);
  const BubbleRecord* b = h.Scan(3, 2, 2, 3);
  ASSERT_NE(b, nullptr);
  // Saved as a number, because the pass below writes to the same candidate slot.
  const double vx = b->vertex_x;
  // Bounds that end just before the vertex's reach.
  const BubbleScanArgs args{&h.s, h.ws.ws.get(), 1, 5, 0, 0, 5, h.s.seed, 0, 0, 5,
                            -100.0, vx - h.s.feature_reach - 1e-9, -100.0, 100.0, kRingCount, h.ring};
  BubbleScanPass(&args, 0);
  EXPECT_EQ(h.ws->bubble_keep.data[0], 0);
}

// An interior cell needs two cells on each side, so five columns are the least that contain one.
// Thirty rows and three links per cell make sure that the width alone causes the empty result.
TEST(JunctionStage, CellGridNarrowerThanFiveColumnsHasNoCandidates) {
  const RenderSettings s = pattern_test::DefaultSettings();
  Workspace ws;
  ws->cell_columns = 4;
  ws->cell_rows = 30;
  GrowResize(ws->cells, 120);
  for (uint64_t k = 0; k < 120; ++k) ws->cells.data[k].link_count = 3;
  pattern_test::ThreadRunner runner(2);
  int32_t err = 0;
  RunJunctionBubbleStage(s, ws.ws.get(), BlockGeometry{}, runner.runner, &err);
  // Even with nothing to scan, the offsets keep their leading 0, so the total number of candidates
  // can still be read from the last entry.
  EXPECT_EQ(ws->scan_index.size, 1u);
  EXPECT_EQ(ws->scan_index.data[0], 0);
  EXPECT_EQ(ws->bubble_candidates.size, 0u);
  EXPECT_EQ(ws->bubbles.size, 0u);
  EXPECT_EQ(ws->bubble_cells.size, 0u);
  EXPECT_EQ(ws->bubble_grid.columns, 0);
  EXPECT_EQ(err, 0);
}

// ---- real blocks -------------------------------------------------------------------------------

struct RealBlock {
  RenderSettings s;
  Workspace ws;
  BlockGeometry g{};
  // Runs the cell stage and the junction stage only, and keeps the workspace for inspection. The
  // result should be the same for any value of threads.
  RealBlock(const RenderSettings& settings, double x0, double y0, double x1, double y1, int threads)
      : s(settings) {
    g = pattern_test::GeometryFor(s, x0, y0, x1, y1);
    pattern_test::ThreadRunner runner(threads);
    pattern_test::BuildCells(s, ws.ws.get(), g, runner.runner);
    int32_t err = 0;
    RunJunctionBubbleStage(s, ws.ws.get(), g, runner.runner, &err);
    EXPECT_EQ(err, 0);
  }
  const BubbleRecord& Bubble(uint64_t k) const { return ws->bubbles.data[k]; }
  uint64_t Count() const { return ws->bubbles.size; }
  // Is (col, row) an interior cell of this block's cell grid?
  bool Interior(int32_t col, int32_t row, int32_t margin = 2) const {
    // The range is half open at the upper end. A grid that starts at column 10 with 20 columns and
    // a margin of 2 has the interior columns 12 to 27.
    return col >= g.cell_i0 + margin && col < g.cell_i0 + g.cell_columns - margin &&
           row >= g.cell_j0 + margin && row < g.cell_j0 + g.cell_rows - margin;
  }
};

// Compares the doubles by their bits, so a difference in the last place between two runs is found
// as well.
bool SameBubble(const BubbleRecord& a, const BubbleRecord& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.edge_distance, b.edge_distance) &&
         SameBits(a.line_half_width, b.line_half_width) && SameBits(a.radius_cap, b.radius_cap) &&
         SameBits(a.rank, b.rank) && SameBits(a.radius, b.radius) &&
         SameBits(a.grown_radius, b.grown_radius) && a.col == b.col && a.row == b.row &&
         SameBits(a.vertex_x, b.vertex_x) && SameBits(a.vertex_y, b.vertex_y);
}

TEST(JunctionStage, NeighbouringBlocksAgreeAndEachKeepsOnlyVerticesWithinItsReach) {
  const RenderSettings s = pattern_test::DefaultSettings();
  // The two blocks share the edge x = 6, so junctions close to it are found by both.
  RealBlock a(s, 0.0, 0.0, 6.0, 6.0, 2);
  RealBlock b(s, 6.0, 0.0, 12.0, 6.0, 2);
  ASSERT_GT(a.Count(), 20u);
  ASSERT_GT(b.Count(), 20u);
  using Key = std::tuple<int32_t, int32_t, double, double>;  // owner and vertex
  // Exact doubles can serve as keys here only because both blocks must compute a vertex to the
  // same bits. A tiny deviation would show up as a missing entry.
  std::map<Key, const BubbleRecord*> in_a;
  for (uint64_t k = 0; k < a.Count(); ++k) {
    const BubbleRecord& r = a.Bubble(k);
    EXPECT_GE(r.vertex_x, a.g.bounds_min_x - s.feature_reach);
    EXPECT_LE(r.vertex_x, a.g.bounds_max_x + s.feature_reach);
    EXPECT_GE(r.vertex_y, a.g.bounds_min_y - s.feature_reach);
    EXPECT_LE(r.vertex_y, a.g.bounds_max_y + s.feature_reach);
    in_a[{r.col, r.row, r.vertex_x, r.vertex_y}] = &r;
  }
  int skipped_by_a = 0, shared = 0;
  for (uint64_t k = 0; k < b.Count(); ++k) {
    const BubbleRecord& r = b.Bubble(k);
    // Leaves out owners near the rim of A's cell grid, whose junctions A need not have scanned.
    // The margin of 4 is two cells stricter than the default.
    if (!a.Interior(r.col, r.row, 4)) continue;
    const auto it = in_a.find({r.col, r.row, r.vertex_x, r.vertex_y});
    if (r.vertex_x > a.g.bounds_max_x + s.feature_reach) {
      // A scanned this junction (its owner is inside A) but it lies beyond
      // A's reach; B, which contains it, has it.
      EXPECT_EQ(it, in_a.end());
      ++skipped_by_a;
    } else if (r.vertex_x > 6.0 && r.vertex_x < 9.0) {
      // Well inside both blocks' cells: the same candidate, bit for bit.
      ASSERT_NE(it, in_a.end()) << "missing in the left block";
      // Both records are copied so that the one field that may differ can be blanked without
      // touching the blocks.
      BubbleRecord x = *it->second, y = r;
      x.grown_radius = y.grown_radius = 0.0;  // depends on each block's other bubbles
      EXPECT_TRUE(SameBubble(x, y));
      ++shared;
    }
  }
  EXPECT_GT(skipped_by_a, 0);
  EXPECT_GT(shared, 0);
}

// Checks the growth against a plain search over all pairs, which does not use the bucket grid and
// so would notice a partner that the grid missed.
TEST(JunctionStage, LowerRankKeepsItsRadiusAndNoBubbleEverGrows) {
  const RenderSettings s = pattern_test::DefaultSettings();
  RealBlock b(s, 0.0, 0.0, 8.0, 8.0, 2);
  const uint64_t n = b.Count();
  ASSERT_GT(n, 30u);
  int kept = 0, shrunk = 0;
  double grown_max = 0.0;
  for (uint64_t i = 0; i < n; ++i) {
    const BubbleRecord& me = b.Bubble(i);
    grown_max = std::max(grown_max, me.grown_radius);
    if (me.radius <= 0.0) {
      EXPECT_EQ(me.grown_radius, 0.0);
      continue;
    }
    EXPECT_LE(me.grown_radius, me.radius);
    bool yields = false;  // overlaps a bubble of lower rank
    for (uint64_t j = 0; j < n; ++j) {
      const BubbleRecord& o = b.Bubble(j);
      // A bubble yields only to a strictly lower rank, and a bubble with radius 0 pushes nobody
      // away.
      if (j == i || !(me.rank > o.rank) || !(o.radius > 0.0)) continue;
      // Touching counts with a slack of 0.1. Radii of 0.1 and 0.05 reach 0.25, so centres 0.2
      // apart overlap: 0.0625 > 0.04. Comparing squares avoids the root.
      const double reach = o.radius + me.radius + 0.1;
      if (reach * reach > (o.x - me.x) * (o.x - me.x) + (o.y - me.y) * (o.y - me.y)) yields = true;
    }
    if (!yields) {
      EXPECT_EQ(me.grown_radius, me.radius) << "bubble " << i;
      ++kept;
    } else if (me.grown_radius < me.radius) {
      ++shrunk;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(shrunk, 0);
  EXPECT_EQ(b.ws->bubble_grown_max, grown_max);
}

TEST(JunctionStage, OfTwoOverlappingBubblesTheHigherRankIsSizedAgainstTheOther) {
  RenderSettings s = pattern_test::DefaultSettings();
  Workspace ws;  // no cells at all: only the bubbles matter
  BubbleRecord low{}, high{};
  // The centres are 0.12 apart and both bubbles get the same room and cap, so their radii are
  // equal and the rank alone tells them apart.
  low.x = 0.0, low.y = 0.0, low.rank = 0.2;
  high.x = 0.12, high.y = 0.0, high.rank = 0.7;
  for (BubbleRecord* r : {&low, &high}) {
    r->edge_distance = 0.3;
    r->line_half_width = 0.02;
    r->radius_cap = 0.2;
    r->radius = std::min(GrowRamp(s, r->edge_distance, r->line_half_width, r->radius_cap,
                                  s.bubble_size_gain + 1.0),
                         r->radius_cap);
  }
  ASSERT_GT(low.radius, 0.0);
  GrowAppend(ws->bubbles, low);
  GrowAppend(ws->bubbles, high);
  GrowResize(ws->bubble_cells, 2);
  // The sites run parallel to the bubbles: entry k describes bubble k, at its radius before
  // growth.
  ws->bubble_cells.data[0] = BubbleSite(s, low, low.radius);
  ws->bubble_cells.data[1] = BubbleSite(s, high, high.radius);
  BubbleGrid& grid = ws->bubble_grid;  // one bucket holding both
  grid.min_x = grid.min_y = 0.0;
  grid.cell_size = 1.0;
  grid.columns = grid.rows = 1;
  // Offsets 0 and 2 say that the single bucket holds both items.
  GrowAssign(grid.bucket_start, 2, 0);
  grid.bucket_start.data[1] = 2;
  GrowResize(grid.bucket_items, 2);
  grid.bucket_items.data[0] = 0;
  grid.bucket_items.data[1] = 1;
  const BubbleGrowArgs args{&s, ws.ws.get(), 0, 0, 0, 0, std::max(low.radius, high.radius)};
  // One call sizes one bubble. Both sites keep the radii from before growth, so the second call
  // does not depend on the result of the first.
  BubbleGrowPass(&args, 0);
  BubbleGrowPass(&args, 1);
  EXPECT_EQ(ws->bubbles.data[0].grown_radius, low.radius);
  // Only the first site is listed, since the field that limits the higher rank comes from the
  // lower one alone.
  CellSite* list[] = {ws->bubble_cells.data};
  const double e = EvaluateCellField(s, list, 1, high.x, high.y, ws->pass_scratch[0].field,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
  // The same ramp as before, fed with the distance to the other bubble in place of the distance to
  // the cells. The bubble's own radius is the last bound, so it can shrink but not grow.
  const double expected =
      std::min({GrowRamp(s, e, high.line_half_width, high.radius_cap, s.bubble_size_gain + 1.0),
                high.radius_cap, high.radius});
  EXPECT_EQ(ws->bubbles.data[1].grown_radius, expected);
  EXPECT_LT(expected, high.radius);
  // Equal ranks: neither yields.
  ws->bubbles.data[1].rank = 0.2;
  // The pass starts from radius and not from the earlier grown_radius, so a second call can
  // restore the full size.
  BubbleGrowPass(&args, 1);
  EXPECT_EQ(ws->bubbles.data[1].grown_radius, high.radius);
}

TEST(JunctionStage, BucketGridFilesEveryBubbleOnceInListOrder) {
  const RenderSettings s = pattern_test::DefaultSettings();
  RealBlock b(s, 0.0, 0.0, 8.0, 8.0, 2);
  const BubbleGrid& grid = b.ws->bubble_grid;
  const uint64_t n = b.Count();
  ASSERT_GT(grid.columns, 0);
  double r_max = 0.0, min_x = 1e300, min_y = 1e300;
  for (uint64_t k = 0; k < n; ++k) {
    r_max = std::max(r_max, b.Bubble(k).radius);
    min_x = std::min(min_x, b.Bubble(k).x);
    min_y = std::min(min_y, b.Bubble(k).y);
  }
  // Any two bubbles reach at most 2 * r_max + 0.1 including the slack, which is less than one
  // bucket side, so partners lie in the same bucket or an adjacent one. A largest radius of 0.1
  // gives 0.32; one of 0.05 gives 0.22 and is raised to 0.25.
  EXPECT_EQ(grid.cell_size, std::max(2.0 * r_max + 0.12, 0.25));
  EXPECT_EQ(grid.min_x, min_x);
  EXPECT_EQ(grid.min_y, min_y);
  const uint64_t buckets = static_cast<uint64_t>(grid.columns) * grid.rows;
  // One entry more than buckets, so the end of bucket q can be read as the start of q + 1, even
  // for the last one.
  ASSERT_EQ(grid.bucket_start.size, buckets + 1);
  EXPECT_EQ(grid.bucket_start.data[0], 0);
  EXPECT_EQ(static_cast<uint64_t>(grid.bucket_start.data[buckets]), n);
  std::vector<int> seen(n, 0);
  for (uint64_t q = 0; q < buckets; ++q) {
    for (int32_t k = grid.bucket_start.data[q]; k < grid.bucket_start.data[q + 1]; ++k) {
      const int32_t item = grid.bucket_items.data[k];
      ++seen[item];
      // Items rise within a bucket, so a search meets the bubbles in a fixed order, whichever way
      // the buckets were filled.
      if (k > grid.bucket_start.data[q]) {
        EXPECT_LT(grid.bucket_items.data[k - 1], item);
      }
      const BubbleRecord& r = b.Bubble(item);
      // The minimum keeps a bubble on the far edge in the last bucket, where the division could
      // otherwise give an index one too high.
      const int32_t cx = std::min(static_cast<int32_t>(std::floor((r.x - min_x) / grid.cell_size)), grid.columns - 1);
      const int32_t cy = std::min(static_cast<int32_t>(std::floor((r.y - min_y) / grid.cell_size)), grid.rows - 1);
      EXPECT_EQ(static_cast<uint64_t>(cy) * grid.columns + cx, q);
    }
  }
  for (uint64_t k = 0; k < n; ++k) EXPECT_EQ(seen[k], 1);
}

TEST(JunctionStage, RoundSitesCarryTheRadiusAndTheSmallBubbleBias) {
  const RenderSettings s = pattern_test::DefaultSettings();
  RealBlock b(s, 0.0, 0.0, 6.0, 6.0, 2);
  ASSERT_EQ(b.ws->bubble_cells.size, b.Count());
  // Bubbles smaller than this get a bias on their edge.
  const double cap = std::min(0.5 * s.fine_radius_max, 2.0 * s.line_thickness);
  int biased = 0;
  for (uint64_t k = 0; k < b.Count(); ++k) {
    const BubbleRecord& r = b.Bubble(k);
    const CellSite& c = b.ws->bubble_cells.data[k];
    EXPECT_EQ(c.x, r.x);
    EXPECT_EQ(c.y, r.y);
    EXPECT_EQ(c.base_radius, r.radius);
    EXPECT_EQ(c.max_radius, r.radius);
    EXPECT_EQ(c.min_radius, 0.0);
    EXPECT_EQ(c.field_scale, s.bubble_fill);
    EXPECT_EQ(c.noise_weight, s.bubble_rim);
    EXPECT_EQ(c.shaped, 0);
    EXPECT_EQ(c.removed, 0);
    // The bias grows as the radius falls short of the cap and ends at 0 there without a jump. With
    // a cap of 0.04, a radius of 0.01 gives 1.5 * 0.03 = 0.045 and a radius of 0 gives 0.06.
    EXPECT_EQ(c.edge_bias, r.radius < cap ? 1.5 * (cap - r.radius) : 0.0);
    biased += c.edge_bias > 0.0;
  }
  EXPECT_GT(biased, 0);  // radius-0 candidates are kept and get the bias
}

TEST(JunctionStage, NoKeptCandidateLeavesNoBubbles) {
  RenderSettings s = pattern_test::DefaultSettings();
  s.bubble_threshold = 10.0;  // the mask never reaches it
  RealBlock b(s, 0.0, 0.0, 4.0, 4.0, 2);
  // Candidate slots are laid out from the links before the mask decides, so they exist even though
  // none is kept.
  EXPECT_GT(b.ws->bubble_candidates.size, 0u);
  EXPECT_EQ(b.Count(), 0u);
  EXPECT_EQ(b.ws->bubble_cells.size, 0u);
  EXPECT_EQ(b.ws->bubble_grid.columns, 0);
  EXPECT_EQ(b.ws->bubble_grown_max, 0.0);
}

TEST(JunctionStage, BubblesDoNotDependOnTheThreadCount) {
  const RenderSettings s = pattern_test::DefaultSettings();
  // The block reaches below zero in x, so negative cell columns take part in the comparison.
  RealBlock one(s, -4.0, 3.0, 5.0, 10.0, 1);
  ASSERT_GT(one.Count(), 30u);
  for (int threads : {2, 8}) {
    RealBlock many(s, -4.0, 3.0, 5.0, 10.0, threads);
    // The counts must match before the records can be compared index by index; this also requires
    // the same order in the list.
    ASSERT_EQ(many.Count(), one.Count());
    for (uint64_t k = 0; k < one.Count(); ++k)
      ASSERT_TRUE(SameBubble(many.Bubble(k), one.Bubble(k))) << threads << " threads, bubble " << k;
    for (uint64_t k = 0; k < one.Count(); ++k)
      ASSERT_TRUE(pattern_test::SameSite(many.ws->bubble_cells.data[k], one.ws->bubble_cells.data[k]));
    EXPECT_EQ(many.ws->bubble_grown_max, one.ws->bubble_grown_max);
  }
}

}  // namespace

namespace {

// Every allocation of the stage in turn is made to fail: the stage must
// never touch memory beyond the arrays it actually got, and must leave the
// flag set.
TEST(JunctionStage, SurvivesAFailedGrowthAtAnyPoint) {
  const RenderSettings s = pattern_test::DefaultSettings();
  int failed_runs = 0;
  bool completed = false;  // reached a run past the stage's last allocation
  // The limit of 200 only guards against an endless loop; running into it leaves completed false
  // and fails the test.
  for (uint64_t nth = 1; nth <= 200 && !completed; ++nth) {
    Workspace ws;
    const BlockGeometry g = pattern_test::GeometryFor(s, 0.0, 0.0, 2.0, 2.0);
    // A single thread keeps the order of the allocations the same in each round, so nth always
    // hits the same one.
    pattern_test::ThreadRunner runner(1);
    pattern_test::BuildCells(s, ws.ws.get(), g, runner.runner);
    // The flag must be clear after the cells are built, or the check after the stage could blame
    // it for an earlier failure.
    ASSERT_EQ(g_allocation_failed.load(), 0);
    const uint64_t failures = PlatformHeapGetStats().failures;
    PlatformHeapFailNth(nth);
    int32_t err = 0;
    RunJunctionBubbleStage(s, ws.ws.get(), g, runner.runner, &err);
    PlatformHeapFailNth(0);
    // Whether the nth allocation was reached is read from the heap's own counter and not from the
    // stage, so the flag can be checked against it.
    const bool failed = PlatformHeapGetStats().failures > failures;
    EXPECT_EQ(g_allocation_failed.exchange(0), failed ? 1 : 0) << nth;
    failed_runs += failed;
    const BubbleGrid& grid = ws->bubble_grid;
    // A column count of 0 marks the grid as unusable. Otherwise a reader walks bucket_start and
    // bucket_items without further checks, so both must have their full size, with one item for
    // each bubble.
    if (grid.columns > 0) {
      const uint64_t buckets = static_cast<uint64_t>(grid.columns) * grid.rows;
      EXPECT_EQ(grid.bucket_start.size, buckets + 1);
      EXPECT_EQ(grid.bucket_items.size, ws->bubbles.size);
    }
    completed = !failed;
  }
  EXPECT_TRUE(completed);
  // Makes sure that the injected failures really struck the stage at several different points.
  EXPECT_GT(failed_runs, 5);
}

}  // namespace
