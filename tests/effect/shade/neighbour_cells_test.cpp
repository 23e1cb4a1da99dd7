// The neighbour distance's kept cells: on a real block, a distance through
// the cache kept from earlier points, of the same cell or of another one,
// is the distance worked out afresh, and the cache is remade whenever the
// cell changes.
#include "effect/shade/neighbour_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "effect/shade/height_map.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::SameBits;

TEST(NeighbourCells, KeptCellsGiveTheFreshDistance) {
  const RenderSettings st = pattern_test::DefaultSettings();
  pattern_test::Workspace ws;
  pattern_test::BuildSixBySixCells(st, ws);
  const BandWorkspace& b = *ws;
  std::mt19937 rng(515);
  std::uniform_real_distribution<double> offset(-0.45, 0.45), width(0.0, 0.02);
  std::uniform_int_distribution<uint64_t> pick(0, b.cells.size - 1);
  NeighbourCells cells{};
  int32_t compared = 0, remade = 0;
  for (int run = 0; run < 400; ++run) {
    // A copy, as a site list holds it.
    const CellSite w = b.cells.data[pick(rng)];
    if (w.removed || w.shaped <= 0) continue;
    const bool same_cell = cells.valid && cells.col == w.col && cells.row == w.row;
    // A few points of the cell in a row, as the exact samples of a sub-cell come.
    for (int k = 0; k < 6; ++k) {
      const double u = w.x + offset(rng), v = w.y + offset(rng), off = width(rng);
      const double d = k == 5 ? 0.0 : std::hypot(u - w.x, v - w.y);
      const double pu = k == 5 ? w.x : u, pv = k == 5 ? w.y : v;
      const double kept = NeighbourDistance(b, w, pu, pv, d, off, &cells);
      const double fresh = NeighbourDistance(b, w, pu, pv, d, off);
      ASSERT_TRUE(SameBits(kept, fresh))
          << "run " << run << ", point " << k << ": " << kept << " vs " << fresh;
      ASSERT_TRUE(cells.valid && cells.col == w.col && cells.row == w.row);
      ++compared;
    }
    if (!same_cell) ++remade;
    // The cells around are the grid's, in scan order, w itself left out.
    for (int32_t i = 0; i < cells.count; ++i) {
      const CellSite& n = *cells.around[i];
      EXPECT_FALSE(n.removed);
      EXPECT_LE(std::abs(n.col - w.col), 2);
      EXPECT_LE(std::abs(n.row - w.row), 2);
      EXPECT_FALSE(n.col == w.col && n.row == w.row);
      if (i > 0) {
        const CellSite& p = *cells.around[i - 1];
        EXPECT_TRUE(p.row < n.row || (p.row == n.row && p.col < n.col));
      }
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(remade, 100);
}

}  // namespace
