// Cell outlines and junction links: isolated and swallowed cells, ignored
// neighbours, the wobble, links of a regular lattice and of a whole block,
// and independence from the number of threads.
#include "effect/pattern/cell_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "effect/pattern/hash_noise.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::Workspace;

constexpr double kPi = 3.14159265358979323846;

// A small site grid of exact hexagonal lattice positions around (col, row),
// equal weights and pivot sizes, and a cell grid of the cells within `inner`
// of it (every neighbour of those cells lies in the site grid).
struct SmallBlock {
  RenderSettings s = pattern_test::DefaultSettings();
  Workspace ws;
  int32_t site_i0 = 0, site_j0 = 0, site_columns = 0, site_rows = 0;
  int32_t cell_i0 = 0, cell_j0 = 0, cell_columns = 0, cell_rows = 0;

  SmallBlock(int32_t col, int32_t row, int32_t inner) {
    const int32_t reach = inner + 2;
    site_i0 = col - reach;
    site_j0 = row - reach;
    site_columns = site_rows = 2 * reach + 1;
    const uint64_t n = static_cast<uint64_t>(site_columns) * site_rows;
    GrowResize(ws->site_anchor_x, n);
    GrowResize(ws->site_anchor_y, n);
    GrowResize(ws->site_size, n);
    GrowResize(ws->site_weight, n);
    GrowResize(ws->site_hash, n);
    for (int32_t r = 0; r < site_rows; ++r) {
      for (int32_t c = 0; c < site_columns; ++c) {
        const int32_t gc = site_i0 + c, gr = site_j0 + r;
        const uint64_t k = Index(gc, gr);
        ws->site_anchor_x.data[k] = (gc + 0.5 + 0.5 * (gr & 1)) * 1.07457;
        ws->site_anchor_y.data[k] = (gr + 0.5) * 0.930604914078;
        ws->site_size.data[k] = s.size_pivot;
        ws->site_weight.data[k] = 0.0;
        const uint32_t E = LatticeHash(HashSeed(static_cast<uint32_t>(s.seed)), gc, gr);
        ws->site_hash.data[k] = static_cast<int32_t>(E ^ (E >> 17));
      }
    }
    cell_i0 = col - inner;
    cell_j0 = row - inner;
    cell_columns = cell_rows = 2 * inner + 1;
  }

  uint64_t Index(int32_t col, int32_t row) const {
    return static_cast<uint64_t>(row - site_j0) * site_columns + (col - site_i0);
  }

  void Build() {
    const uint64_t cells = static_cast<uint64_t>(cell_columns) * cell_rows;
    GrowResize(ws->cells, cells);
    GrowResize(ws->cell_links, cells * kLinksPerCell);
    const CellBuildArgs args{&s,      ws.ws.get(), cell_columns, cell_i0, cell_j0,
                             site_j0, site_columns, site_i0,     s.seed};
    for (int32_t i = 0; i < cell_columns * cell_rows; ++i) CellBuildPass(&args, i);
  }

  const CellSite& Cell(int32_t col, int32_t row) const {
    return ws->cells.data[(row - cell_j0) * cell_columns + (col - cell_i0)];
  }
};

uint32_t CellHash(const RenderSettings& s, int32_t col, int32_t row) {
  return LatticeHash(HashSeed(static_cast<uint32_t>(s.seed)), col, row);
}

bool Dropped(const RenderSettings& s, int32_t col, int32_t row) {
  return s.drop_chance > 0.0 && s.drop_chance > HashDraw(CellHash(s, col, row), 0x7A55);
}

// A cell of row 0 that survives a high drop chance while all 24 of its
// neighbours are dropped.
int32_t FindIsolatedColumn(const RenderSettings& s) {
  for (int32_t col = 0; col < 1000000; ++col) {
    if (Dropped(s, col, 0)) continue;
    bool all = true;
    for (int dr = -2; dr <= 2 && all; ++dr)
      for (int dc = -2; dc <= 2 && all; ++dc)
        if ((dr || dc) && !Dropped(s, col + dc, dr)) all = false;
    if (all) return col;
  }
  return -1;
}

void ExpectRemovedRecord(const CellSite& c) {
  EXPECT_EQ(c.removed, 1);
  EXPECT_EQ(c.link_count, 0);
  EXPECT_EQ(c.base_radius, -1.0);
  EXPECT_EQ(c.min_radius, -1.0);
  EXPECT_EQ(c.max_radius, -1.0);
  EXPECT_EQ(c.field_scale, 1.0);
  EXPECT_EQ(c.edge_bias, 0.0);
  EXPECT_EQ(c.noise_weight, 1.0);
  for (double p : c.profile) EXPECT_EQ(p, -1.0);
}

// ---- single cells ---------------------------------------------------------------------

TEST(CellShapes, IsolatedSiteKeepsTwoInEveryDirectionAndHasNoLinks) {
  RenderSettings probe = pattern_test::DefaultSettings();
  probe.drop_chance = 0.99;
  const int32_t col = FindIsolatedColumn(probe);
  ASSERT_GE(col, 0);

  for (const bool curved : {false, true}) {
    SmallBlock b(col, 0, 0);
    b.s.drop_chance = 0.99;
    if (!curved) b.s.curve_a = b.s.curve_b = 0.0;
    b.Build();
    const CellSite& c = b.Cell(col, 0);
    const double po = b.s.profile_outset;
    ASSERT_EQ(c.removed, 0);
    EXPECT_EQ(c.link_count, 0);
    EXPECT_EQ(c.base_radius, po + 2.0);  // the mean of 48 raw radii of exactly 2
    // The wobble is the only thing left on top of outset + 2: half = 1 and
    // no corner anywhere, so the bulge is at full strength.
    const uint32_t E = CellHash(b.s, col, 0);
    const double A2 = (0.3 + 0.7 * HashDraw(E, 0x13)) * b.s.curve_a * 2.0;
    const double P2 = 2.0 * kPi * HashDraw(E, 0x14);
    const double A3 = HashDraw(E, 0x16) * b.s.curve_b * 2.0;
    const double P3 = 2.0 * kPi * HashDraw(E, 0x17);
    for (int k = 0; k < 48; ++k) {
      const double theta = 2.0 * kPi * k / 48.0;
      const double w = A2 * std::cos(2.0 * (theta - P2)) + A3 * std::cos(3.0 * (theta - P3));
      const double bb = (std::sqrt(w * w + 1e-4) + w) * 0.5 - 0.005;
      const double bulge = 2.0 * (0.25 * bb) / (0.25 + bb + 1e-9);
      EXPECT_NEAR(c.profile[k], po + 2.0 + bulge, 1e-12) << "direction " << k;
      if (!curved) {
        EXPECT_NEAR(c.profile[k], po + 2.0, 1e-15);
      }
    }
    double fs = PatternPow(b.s.scale_reference * 0.5 * 1.07457 / 2.0, 1.6);
    fs = fs < 0.5 ? 0.5 : (fs > 2.0 ? 2.0 : fs);
    EXPECT_EQ(c.field_scale, fs);
    EXPECT_EQ(c.shaped, 1);
    EXPECT_EQ(c.edge_bias, 0.0);
    EXPECT_EQ(c.noise_weight, 1.0);
  }
}

TEST(CellShapes, NeighbourOnTopOfTheSiteIsIgnored) {
  // A neighbour within 1e-6 of the site would remove the cell by weight and
  // divide by zero otherwise; its weight must not matter at all.
  CellSite results[2];
  for (int variant = 0; variant < 2; ++variant) {
    SmallBlock b(10, 4, 0);
    b.s.drop_chance = 0.0;
    const uint64_t own = b.Index(10, 4), top = b.Index(11, 5);
    b.ws->site_anchor_x.data[top] = b.ws->site_anchor_x.data[own] + 1e-7;
    b.ws->site_anchor_y.data[top] = b.ws->site_anchor_y.data[own];
    b.ws->site_weight.data[top] = variant == 0 ? 0.5 : -0.5;
    b.Build();
    results[variant] = b.Cell(10, 4);
    EXPECT_EQ(results[variant].removed, 0);
    for (double p : results[variant].profile) EXPECT_TRUE(std::isfinite(p));
  }
  EXPECT_TRUE(pattern_test::SameSite(results[0], results[1]));
}

struct HeavyCase {
  double factor;  // neighbour weight excess over its distance
  bool removed;
};

class HeavierNeighbour : public ::testing::TestWithParam<HeavyCase> {};

TEST_P(HeavierNeighbour, RemovesTheCellOnlyAtNinetySevenPercentOfItsDistance) {
  SmallBlock b(6, 2, 0);
  b.s.drop_chance = 0.0;
  // The last neighbour of the scan: every other one is listed already.
  const uint64_t own = b.Index(6, 2), last = b.Index(8, 4);
  const double dx = b.ws->site_anchor_x.data[last] - b.ws->site_anchor_x.data[own];
  const double dy = b.ws->site_anchor_y.data[last] - b.ws->site_anchor_y.data[own];
  b.ws->site_weight.data[last] = GetParam().factor * std::sqrt(dx * dx + dy * dy);
  b.Build();
  const CellSite& c = b.Cell(6, 2);
  EXPECT_EQ(c.removed, GetParam().removed ? 1 : 0);
  if (GetParam().removed) {
    ExpectRemovedRecord(c);
    EXPECT_EQ(c.x, b.ws->site_anchor_x.data[own]);
    EXPECT_EQ(c.col, 6);
    EXPECT_EQ(c.row, 2);
  } else {
    EXPECT_GT(c.base_radius, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Weights, HeavierNeighbour,
                         ::testing::Values(HeavyCase{0.98, true}, HeavyCase{0.9700001, true},
                                           HeavyCase{0.96, false}, HeavyCase{0.0, false}));

TEST(CellShapes, DroppedSeedGivesARemovedCell) {
  RenderSettings probe = pattern_test::DefaultSettings();
  probe.drop_chance = 0.5;
  int32_t col = 0;
  while (!Dropped(probe, col, 3)) ++col;
  SmallBlock b(col, 3, 0);
  b.s.drop_chance = 0.5;
  b.Build();
  ExpectRemovedRecord(b.Cell(col, 3));
  EXPECT_EQ(b.Cell(col, 3).link_start, 0);
}

TEST(CellShapes, WithoutEdgeCurveTheProfileIsOutsetPlusRaw) {
  // Jitter the sites so the cell has real corners and straight stretches.
  SmallBlock b(20, 6, 0);
  b.s.drop_chance = 0.0;
  b.s.curve_a = b.s.curve_b = 0.0;
  for (uint64_t k = 0; k < b.ws->site_anchor_x.size; ++k) {
    b.ws->site_anchor_x.data[k] += 0.2 * std::sin(3.7 * k);
    b.ws->site_anchor_y.data[k] += 0.2 * std::cos(5.3 * k);
    b.ws->site_weight.data[k] = 0.1 * std::sin(1.9 * k);
  }
  b.Build();
  const CellSite& c = b.Cell(20, 6);
  ASSERT_EQ(c.removed, 0);
  // base_radius is outset + mean raw radius; with no wobble the profile adds
  // nothing to the raw radii, so its mean is the same.
  double sum = 0.0, lo = 1e9, hi = 0.0;
  for (double p : c.profile) {
    sum += p - b.s.profile_outset;
    lo = p < lo ? p : lo;
    hi = p > hi ? p : hi;
  }
  EXPECT_NEAR(b.s.profile_outset + sum / 48.0, c.base_radius, 1e-12);
  EXPECT_EQ(c.min_radius, lo);
  EXPECT_EQ(c.max_radius, hi);
  EXPECT_LT(c.max_radius, 1.0);  // bounded by its neighbours, not the 2.0 start
}

// ---- links ------------------------------------------------------------------------------

using Link = std::tuple<int32_t, int32_t, int32_t, int32_t>;

std::set<Link> LinksOf(const BandWorkspace& ws, const CellSite& c) {
  std::set<Link> out;
  for (int32_t t = 0; t < c.link_count; ++t) {
    const CellLink& l = ws.cell_links.data[c.link_start + t];
    out.insert({l.col_a, l.row_a, l.col_b, l.row_b});
  }
  return out;
}

TEST(CellShapes, RegularLatticeStoresEachJunctionOnceInItsLowestCell) {
  // On an exact hexagonal lattice every cell is the lowest of exactly two of
  // its six corners: the one with its east and south-east neighbours and the
  // one with its two southern neighbours.
  SmallBlock b(4, 6, 2);
  b.s.drop_chance = 0.0;
  b.Build();
  for (int32_t row = 5; row <= 7; ++row) {
    for (int32_t col = 3; col <= 5; ++col) {
      const CellSite& c = b.Cell(col, row);
      ASSERT_EQ(c.removed, 0);
      const int32_t sw = (row & 1) ? col : col - 1, se = sw + 1;
      const std::set<Link> links = LinksOf(*b.ws, c);
      ASSERT_EQ(links.size(), 2u) << col << "," << row;
      const bool east = links.count({col + 1, row, se, row + 1}) + links.count({se, row + 1, col + 1, row});
      const bool south = links.count({sw, row + 1, se, row + 1}) + links.count({se, row + 1, sw, row + 1});
      EXPECT_TRUE(east) << col << "," << row;
      EXPECT_TRUE(south) << col << "," << row;
    }
  }
}

TEST(CellShapes, WholeBlockJunctionsAreUniqueAndOwnedByTheirLowestCell) {
  const RenderSettings s = pattern_test::DefaultSettings();
  Workspace ws;
  const BlockGeometry g = pattern_test::GeometryFor(s, 0.0, 0.0, 6.0, 5.0);
  pattern_test::ThreadRunner runner(2);
  pattern_test::BuildCells(s, ws.ws.get(), g, runner.runner);

  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>> junctions;
  int removed = 0, live = 0, total = 0;
  for (int32_t i = 0; i < g.cell_columns * g.cell_rows; ++i) {
    const CellSite& c = ws->cells.data[i];
    EXPECT_EQ(c.link_start, i * kLinksPerCell);
    if (c.removed) {
      ++removed;
      EXPECT_EQ(c.link_count, 0);
      EXPECT_EQ(c.base_radius, -1.0);
      continue;
    }
    ++live;
    EXPECT_GE(c.min_radius, 0.0);
    EXPECT_LE(c.min_radius, c.max_radius);
    for (int32_t t = 0; t < c.link_count; ++t) {
      const CellLink& l = ws->cell_links.data[c.link_start + t];
      // Owner first in (row, col) order; the three cells sorted as a key.
      const auto before = [&](int32_t col, int32_t row) {
        return c.row < row || (c.row == row && c.col < col);
      };
      EXPECT_TRUE(before(l.col_a, l.row_a));
      EXPECT_TRUE(before(l.col_b, l.row_b));
      EXPECT_FALSE(l.col_a == l.col_b && l.row_a == l.row_b);
      EXPECT_LE(std::abs(l.col_a - c.col), 2);
      EXPECT_LE(std::abs(l.row_a - c.row), 2);
      std::pair<int32_t, int32_t> p{l.row_a, l.col_a}, q{l.row_b, l.col_b};
      if (q < p) std::swap(p, q);
      const bool fresh = junctions.insert({c.row, c.col, p.first, p.second, q.first, q.second}).second;
      EXPECT_TRUE(fresh) << "junction stored twice at " << c.col << "," << c.row;
      ++total;
    }
  }
  EXPECT_GT(removed, 0);  // Disperse 100 drops some cells
  // A planar partition has about two junctions per cell.
  EXPECT_GT(total, 3 * live / 2);
  EXPECT_LT(total, 5 * live / 2);
}

TEST(CellShapes, CellsAndLinksDoNotDependOnTheThreadCount) {
  const RenderSettings s = pattern_test::DefaultSettings();
  const BlockGeometry g = pattern_test::GeometryFor(s, -3.0, 2.0, 4.0, 8.0);
  const uint64_t cells = static_cast<uint64_t>(g.cell_columns) * g.cell_rows;
  Workspace reference;
  {
    pattern_test::ThreadRunner one(1);
    pattern_test::BuildCells(s, reference.ws.get(), g, one.runner);
  }
  for (int threads : {2, 8}) {
    Workspace ws;
    pattern_test::ThreadRunner runner(threads);
    pattern_test::BuildCells(s, ws.ws.get(), g, runner.runner);
    ASSERT_EQ(ws->cells.size, cells);
    // Only the stored links are defined; compare those.
    for (uint64_t i = 0; i < cells; ++i) {
      const CellSite& c = ws->cells.data[i];
      ASSERT_TRUE(pattern_test::SameSite(c, reference->cells.data[i])) << threads << " threads, cell " << i;
      EXPECT_EQ(std::memcmp(ws->cell_links.data + c.link_start,
                            reference->cell_links.data + c.link_start,
                            sizeof(CellLink) * c.link_count),
                0);
    }
  }
}

TEST(CellShapes, ShortSiteArraysAfterAFailedGrowthGiveRemovedCells) {
  // The site arrays hold fewer entries than the grid: no read past them.
  SmallBlock b(5, 5, 1);
  b.ws->site_weight.size = 3;
  b.Build();
  for (int32_t i = 0; i < 9; ++i) {
    const CellSite& c = b.ws->cells.data[i];
    EXPECT_EQ(c.removed, 1);
    EXPECT_EQ(c.link_count, 0);
  }
}

}  // namespace
