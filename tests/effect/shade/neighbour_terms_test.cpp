// The height map's neighbour terms: four at a time in AVX2 lanes they are
// the point-by-point terms bit for bit, on the cells of a real block and
// with a neighbour centred on the point.
#include "effect/shade/neighbour_terms.h"

#include <gtest/gtest.h>

#include <random>

#include "effect/pattern/cell_field_lanes.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::SameBits;

// One run's output, with room for the largest neighbour count. q[k] means something only where
// has_bound[k] is set.
struct Terms {
  double val[kMaxNeighbourTerms], q[kMaxNeighbourTerms];
  uint8_t has_bound[kMaxNeighbourTerms];
};

// Runs the terms on the chosen target from zeroed output. The target is a global setting and stays
// switched after the return, so the test saves the one it found and puts it back at the end.
Terms TermsWith(FieldLanesTarget target, const CellSite& w, const NeighbourPoint& p, const CellSite* const* around,
                int32_t count) {
  Terms t{};
  EXPECT_TRUE(UseFieldLanesTarget(target));
  NeighbourTerms(w, p, around, count, t.val, t.q, t.has_bound);
  return t;
}

TEST(NeighbourTerms, LanesGiveThePointByPointTerms) {
  if (!FieldLanesTargetAvailable(FieldLanesTarget::kAvx2)) GTEST_SKIP() << "this processor has no AVX2";
  const FieldLanesTarget before = CurrentFieldLanesTarget();
  const RenderSettings st = pattern_test::DefaultSettings();
  pattern_test::Workspace ws;
  pattern_test::BuildSixBySixCells(st, ws);
  const BandWorkspace& b = *ws;
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> offset(-0.6, 0.6), unit(-1.0, 1.0);
  int compared = 0;
  for (uint64_t cell = 0; cell < b.cells.size && compared < 4000; ++cell) {
    const CellSite& w = b.cells.data[cell];
    if (w.removed) continue;
    const int32_t i0 = static_cast<int32_t>(cell % b.cell_columns), j0 = static_cast<int32_t>(cell / b.cell_columns);
    const CellSite* around[kMaxNeighbourTerms];
    int32_t count = 0;
    for (int32_t dj = -2; dj <= 2; ++dj)
      for (int32_t di = -2; di <= 2; ++di) {
        const int32_t i = i0 + di, j = j0 + dj;
        if ((di || dj) && i >= 0 && j >= 0 && i < b.cell_columns && j < b.cell_rows)
          around[count++] = &b.cells.data[static_cast<uint64_t>(j) * b.cell_columns + i];
      }
    for (int sample = 0; sample < 8; ++sample) {
      NeighbourPoint p{w.x + offset(rng), w.y + offset(rng), 0.0, 0.0, 0.2 * unit(rng), 0.01 * unit(rng)};
      const double d = std::hypot(p.u - w.x, p.v - w.y);
      p.nwx = (p.u - w.x) / d;
      p.nwy = (p.v - w.y) / d;
      // Now and then a neighbour sits exactly on the point.
      if (sample == 7 && count > 0) {
        p.u = around[count / 2]->x;
        p.v = around[count / 2]->y;
      }
      const Terms scalar = TermsWith(FieldLanesTarget::kScalar, w, p, around, count);
      const Terms lanes = TermsWith(FieldLanesTarget::kAvx2, w, p, around, count);
      for (int32_t k = 0; k < count; ++k) {
        ASSERT_TRUE(SameBits(scalar.val[k], lanes.val[k]) && scalar.has_bound[k] == lanes.has_bound[k] &&
                    (!scalar.has_bound[k] || SameBits(scalar.q[k], lanes.q[k])))
            << "cell " << cell << ", neighbour " << k << ": val " << lanes.val[k] << " vs " << scalar.val[k]
            << ", q " << lanes.q[k] << " vs " << scalar.q[k];
      }
      if (sample == 7 && count > 0) {
        EXPECT_EQ(0, lanes.has_bound[count / 2]);
      }
      ++compared;
    }
  }
  UseFieldLanesTarget(before);
  EXPECT_GT(compared, 1000);
}

}  // namespace
