// The seed lattice, the relaxation steps and the site grid: jitter bounds,
// the Disperse switch, how dropped and coincident seeds behave, the step
// limit, the site copy, row-order independence and short arrays.
#include "effect/pattern/seed_lattice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effect/pattern/hash_noise.h"
#include "test_support/pattern_test_support.h"

namespace {

using pattern_test::DefaultParams;
using pattern_test::SettingsFrom;
using pattern_test::Workspace;

// Runs the seed, relaxation and site passes on small grids and checks the arrays they leave in a
// workspace. A Lattice owns one workspace: Seed fills positions and drop flags, CopyToPrev
// snapshots the positions, and Relax then reads the snapshot and writes new positions, so the
// three are called in that order. The site grid and thread tests use the shared support runner
// instead. Expected positions are recomputed here from kCol and kRow, the lattice spacing in x and
// y. Most comparisons are exact, because equal inputs must give equal bits.
constexpr double kCol = 1.07457, kRow = 0.930604914078;
// Equals 1.15 x kCol. Seeds this far apart must not push each other, while a pair at half this
// distance must.
constexpr double kReach = 1.2357555;

RenderSettings SettingsWithDisperse(double disperse) {
  ParamValues p = DefaultParams();
  p.disperse = disperse;
  return SettingsFrom(p);
}

// A lattice of the given size, filled by SeedLatticePass row by row.
struct Lattice {
  // i0 and j0 are the lattice coordinates of array column 0 and row 0; they may be negative.
  int32_t columns, rows, i0, j0;
  Workspace ws;
  // Grows the seed arrays and their copies but not the site arrays, which the last test relies on.
  // The count is widened to 64 bits before the multiplication.
  Lattice(int32_t c, int32_t r, int32_t col0, int32_t row0) : columns(c), rows(r), i0(col0), j0(row0) {
    const uint64_t n = static_cast<uint64_t>(c) * r;
    GrowResize(ws->seed_x, n);
    GrowResize(ws->seed_y, n);
    GrowResize(ws->seed_dropped, n);
    GrowResize(ws->seed_prev_x, n);
    GrowResize(ws->seed_prev_y, n);
  }
  // Rows run one after another on the calling thread, so no runner is needed.
  void Seed(const RenderSettings& s) {
    const SeedLatticeArgs args{&s, ws.ws.get(), columns, i0, j0, s.seed};
    for (int32_t i = 0; i < rows; ++i) SeedLatticePass(&args, i);
  }
  // Copies positions only. The drop flags have no second copy: Relax is handed seed_dropped
  // itself, so a flag set by hand counts without another copy.
  void CopyToPrev() {
    const size_t bytes = static_cast<size_t>(columns) * rows * sizeof(double);
    std::memcpy(ws->seed_prev_x.data, ws->seed_x.data, bytes);
    std::memcpy(ws->seed_prev_y.data, ws->seed_y.data, bytes);
  }
  // The pass gets the copied positions as its source and writes seed_x and seed_y, so one row's
  // result cannot influence another row. Index i stands for row i + step: with 14 rows and step 4,
  // i runs from 0 to 5 and rows 4 to 9 are written.
  void Relax(const RenderSettings& s, int32_t step) {
    const RelaxArgs args{&s, ws.ws.get(), step, columns, &ws->seed_dropped, &ws->seed_prev_x,
                         &ws->seed_prev_y};
    for (int32_t i = 0; i < rows - 2 * step; ++i) RelaxPass(&args, i);
  }
  // Places a seed in both the current and the copied positions.
  void Place(int32_t c, int32_t r, double x, double y) {
    const int64_t p = static_cast<int64_t>(r) * columns + c;
    // Both copies start equal, so a later difference between them can only come from a pass.
    ws->seed_x.data[p] = ws->seed_prev_x.data[p] = x;
    ws->seed_y.data[p] = ws->seed_prev_y.data[p] = y;
  }
  int64_t Index(int32_t c, int32_t r) const { return static_cast<int64_t>(r) * columns + c; }
};

// ---- seed lattice -------------------------------------------------------------------------
TEST(SeedLatticeTest, UnwarpedSeedsStayInsideTheirOwnLatticeCell) {
  const RenderSettings s = SettingsWithDisperse(0.0);
  // The 0.5 bounds below rest on this: a jitter of 0.5 allows at most half a cell of offset either
  // way.
  ASSERT_EQ(s.jitter, 0.5);
  Lattice lat(20, 16, -10, -7);
  lat.Seed(s);
  double largest = 0.0;
  for (int32_t r = 0; r < lat.rows; ++r) {
    for (int32_t c = 0; c < lat.columns; ++c) {
      const int32_t col = lat.i0 + c, row = lat.j0 + r;
      // Odd rows are shifted by half a column. The test row & 1 also works below zero: row -7 is
      // odd, so column -10 has its centre at (-10 + 0.5 + 0.5) x kCol = -9 x kCol.
      const double cx = (col + 0.5 + 0.5 * (row & 1)) * kCol, cy = (row + 0.5) * kRow;
      const int64_t p = lat.Index(c, r);
      const double ox = lat.ws->seed_x.data[p] - cx, oy = lat.ws->seed_y.data[p] - cy;
      // The tiny slack absorbs rounding from subtracting the centre again.
      EXPECT_LE(std::fabs(ox), 0.5 * kCol + 1e-12) << col << "," << row;
      EXPECT_LE(std::fabs(oy), 0.5 * kRow + 1e-12) << col << "," << row;
      // Offsets are divided by the cell size so that both axes compare as fractions of a cell,
      // where 0.5 is the limit.
      largest = std::fmax(largest, std::fmax(std::fabs(ox) / kCol, std::fabs(oy) / kRow));
    }
  }
  EXPECT_GT(largest, 0.4);  // the jitter really spreads the seeds
}

TEST(SeedLatticeTest, DisperseZeroDropsNothingAndSkipsTheWarp) {
  const RenderSettings s = SettingsWithDisperse(0.0);
  ASSERT_EQ(s.warp_amount, 0.0);
  ASSERT_EQ(s.drop_chance, 0.0);
  RenderSettings other_warp = s;
  // XOR with a nonzero constant changes each seed for certain, so equal positions below mean that
  // the warp seeds had no influence.
  for (int k = 0; k < 4; ++k) other_warp.warp_seeds[k] ^= 0x5555;
  Lattice a(40, 40, -20, -20), b(40, 40, -20, -20);
  a.Seed(s);
  b.Seed(other_warp);
  const size_t n = 40 * 40;
  for (size_t p = 0; p < n; ++p) EXPECT_EQ(a.ws->seed_dropped.data[p], 0) << p;
  EXPECT_EQ(std::memcmp(a.ws->seed_x.data, b.ws->seed_x.data, n * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(a.ws->seed_y.data, b.ws->seed_y.data, n * sizeof(double)), 0);
}

TEST(SeedLatticeTest, FullDisperseWarpsAndDropsSomeSeeds) {
  const RenderSettings s = SettingsWithDisperse(100.0);
  RenderSettings other_warp = s;
  // The same change as in the previous test, now expected to move seeds because the warp is on.
  for (int k = 0; k < 4; ++k) other_warp.warp_seeds[k] ^= 0x5555;
  Lattice a(40, 40, -20, -20), b(40, 40, -20, -20);
  a.Seed(s);
  b.Seed(other_warp);
  const size_t n = 40 * 40;
  int dropped = 0;
  // Flags are 0 or 1, so their sum is the number of dropped seeds; 12% of 1600 is 192.
  for (size_t p = 0; p < n; ++p) dropped += a.ws->seed_dropped.data[p];
  // 12% expected of 1600: far from both 0 and all.
  EXPECT_GT(dropped, 100);
  EXPECT_LT(dropped, 300);
  EXPECT_NE(std::memcmp(a.ws->seed_x.data, b.ws->seed_x.data, n * sizeof(double)), 0);
}

TEST(SeedLatticeTest, ASeedDependsOnlyOnItsLatticeCoordinates) {
  const RenderSettings s = SettingsFrom(DefaultParams());
  Lattice a(12, 10, -3, -4), b(20, 14, -7, -6);  // overlapping, shifted grids
  a.Seed(s);
  b.Seed(s);
  for (int32_t r = 0; r < a.rows; ++r) {
    for (int32_t c = 0; c < a.columns; ++c) {
      // Maps a cell of a to the cell of b with the same lattice coordinates: the offsets are -3 +
      // 7 = 4 columns and -4 + 6 = 2 rows. The largest indices reached, 15 and 11, stay inside b's
      // 20 x 14.
      const int64_t pa = a.Index(c, r), pb = b.Index(c + (a.i0 - b.i0), r + (a.j0 - b.j0));
      EXPECT_EQ(a.ws->seed_x.data[pa], b.ws->seed_x.data[pb]);
      EXPECT_EQ(a.ws->seed_y.data[pa], b.ws->seed_y.data[pb]);
      EXPECT_EQ(a.ws->seed_dropped.data[pa], b.ws->seed_dropped.data[pb]);
    }
  }
}

// ---- relaxation -----------------------------------------------------------------------------------
TEST(RelaxTest, DroppedSeedNeitherMovesNorPushes) {
  // Disperse 0 drops nothing by itself, so the one flag set by hand below is the only dropped seed
  // in either lattice.
  const RenderSettings s = SettingsWithDisperse(0.0);
  Lattice base(13, 13, -6, -6);
  base.Seed(s);
  const int32_t dc = 6, dr = 6;
  const int64_t d = base.Index(dc, dr);
  base.ws->seed_dropped.data[d] = 1;
  base.CopyToPrev();

  // Same lattice, but the dropped seed sits right on top of a neighbour.
  Lattice moved(13, 13, -6, -6);
  moved.Seed(s);
  moved.ws->seed_dropped.data[d] = 1;
  moved.CopyToPrev();
  const int64_t n = moved.Index(dc + 1, dr);
  // The 0.05 gap matters: exactly coincident seeds exert no force, so a full overlap would hide a
  // dropped seed that still pushes.
  moved.Place(dc, dr, moved.ws->seed_x.data[n] + 0.05, moved.ws->seed_y.data[n]);
  const double dropped_x = moved.ws->seed_x.data[d], dropped_y = moved.ws->seed_y.data[d];

  base.Relax(s, 2);
  moved.Relax(s, 2);
  EXPECT_EQ(moved.ws->seed_x.data[d], dropped_x);
  EXPECT_EQ(moved.ws->seed_y.data[d], dropped_y);
  int changed = 0;
  for (int32_t r = 0; r < 13; ++r) {
    for (int32_t c = 0; c < 13; ++c) {
      const int64_t p = base.Index(c, r);
      // The dropped seed was placed differently in the two lattices, so it is left out of the
      // comparison.
      if (p == d) continue;
      EXPECT_EQ(base.ws->seed_x.data[p], moved.ws->seed_x.data[p]) << c << "," << r;
      EXPECT_EQ(base.ws->seed_y.data[p], moved.ws->seed_y.data[p]) << c << "," << r;
      if (base.ws->seed_x.data[p] != base.ws->seed_prev_x.data[p]) ++changed;
    }
  }
  EXPECT_GT(changed, 0);  // the others did relax
}

TEST(RelaxTest, NoSeedMovesMoreThanTheStepLimit) {
  RenderSettings s = SettingsWithDisperse(0.0);
  s.relax_rate = 50.0;  // push hard so the limit is reached
  Lattice lat(16, 16, 0, 0);
  lat.Seed(s);
  lat.CopyToPrev();
  lat.Relax(s, 2);
  int at_limit = 0;
  // With step 2 on 16 rows and columns, indices 2 to 13 are the ones Relax writes.
  for (int32_t r = 2; r < 14; ++r) {
    for (int32_t c = 2; c < 14; ++c) {
      const int64_t p = lat.Index(c, r);
      const double mx = lat.ws->seed_x.data[p] - lat.ws->seed_prev_x.data[p];
      const double my = lat.ws->seed_y.data[p] - lat.ws->seed_prev_y.data[p];
      const double move = std::sqrt(mx * mx + my * my);
      // The limit applies to the length of the move, not to x and y separately.
      EXPECT_LE(move, 0.35 + 1e-12) << c << "," << r;
      if (move > 0.35 - 1e-9) ++at_limit;
    }
  }
  // Without a seed at the limit, the bound above could hold simply because the pushes were weak.
  EXPECT_GT(at_limit, 0);
}

TEST(RelaxTest, CoincidentAndDistantSeedsExertNoForce) {
  const RenderSettings s = SettingsWithDisperse(0.0);
  Lattice lat(9, 9, 0, 0);
  // Every seed at least the reach away from every other...
  for (int32_t r = 0; r < 9; ++r)
    for (int32_t c = 0; c < 9; ++c) lat.Place(c, r, c * kReach, r * kReach);
  // ...except one pair that coincides exactly.
  lat.Place(5, 4, 4 * kReach, 4 * kReach);
  // Seeds (4,4) and (5,4) now share one position. The starting positions are saved because Relax
  // overwrites the current ones.
  std::vector<double> before_x(lat.ws->seed_prev_x.data, lat.ws->seed_prev_x.data + 81);
  std::vector<double> before_y(lat.ws->seed_prev_y.data, lat.ws->seed_prev_y.data + 81);
  lat.Relax(s, 2);
  for (int64_t p = 0; p < 81; ++p) {
    EXPECT_EQ(lat.ws->seed_x.data[p], before_x[p]) << p;
    EXPECT_EQ(lat.ws->seed_y.data[p], before_y[p]) << p;
  }

  // Just inside the reach, the same neighbours do push.
  lat.Place(5, 4, 5 * kReach * 0.9, 4 * kReach);
  // Seed (5,4) now sits at 4.5 reaches, half a reach right of seed (4,4), which must therefore
  // move left.
  lat.Relax(s, 2);
  EXPECT_LT(lat.ws->seed_x.data[lat.Index(4, 4)], 4 * kReach);
}

TEST(RelaxTest, OnlyInteriorRowsAndColumnsAreWritten) {
  const RenderSettings s = SettingsWithDisperse(0.0);  // no dropped seed in the way
  Lattice lat(14, 14, -7, -7);
  lat.Seed(s);
  lat.CopyToPrev();
  // Only the current x values are overwritten. The copies stay intact, so the pass still has real
  // positions to read and the marker shows which entries it wrote.
  for (int64_t p = 0; p < 14 * 14; ++p) lat.ws->seed_x.data[p] = -999.0;
  lat.Relax(s, 4);
  for (int32_t r = 0; r < 14; ++r) {
    for (int32_t c = 0; c < 14; ++c) {
      const bool interior = r >= 4 && r < 10 && c >= 4 && c < 10;
      const double x = lat.ws->seed_x.data[lat.Index(c, r)];
      if (interior)
        EXPECT_NE(x, -999.0) << c << "," << r;
      else
        EXPECT_EQ(x, -999.0) << c << "," << r;
    }
  }
}

// ---- site grid ---------------------------------------------------------------------------------------
TEST(SiteGridTest, CopiesSeedsAndDerivesKeySizeAndWeight) {
  const RenderSettings s = SettingsFrom(DefaultParams());
  Workspace ws;
  const BlockGeometry g = pattern_test::GeometryFor(s, -3.0, -2.0, 4.0, 3.0);
  pattern_test::ThreadRunner runner(1);
  pattern_test::RunSeedPasses(s, ws.ws.get(), g, runner.runner);
  const uint32_t state = HashSeed(static_cast<uint32_t>(s.seed));
  int dropped_copied = 0;
  for (int32_t r = 0; r < g.site_rows; ++r) {
    for (int32_t c = 0; c < g.site_columns; ++c) {
      const int64_t k = static_cast<int64_t>(r) * g.site_columns + c;
      const int32_t col = g.site_i0 + c, row = g.site_j0 + r;
      // Both grids are addressed through the same absolute lattice coordinates, since their
      // origins and widths differ.
      const int64_t p = static_cast<int64_t>(row - g.lattice_j0) * g.lattice_columns + (col - g.lattice_i0);
      ASSERT_EQ(ws->site_x.data[k], ws->seed_x.data[p]);
      ASSERT_EQ(ws->site_y.data[k], ws->seed_y.data[p]);
      ASSERT_EQ(ws->site_anchor_x.data[k], ws->seed_x.data[p]);
      ASSERT_EQ(ws->site_anchor_y.data[k], ws->seed_y.data[p]);
      dropped_copied += ws->seed_dropped.data[p];
      // The key gives the cell hash back with the same step.
      const uint32_t key = static_cast<uint32_t>(ws->site_hash.data[k]);
      // Undoes key = h ^ (h >> 17): applying the step twice leaves h ^ (h >> 34), and a 32-bit
      // value shifted by 34 in total is 0. For example, 0x00020000 becomes 0x00020001 and then
      // 0x00020000 again.
      ASSERT_EQ(key ^ (key >> 17), LatticeHash(state, col, row));
      const double size = ws->site_size.data[k];
      ASSERT_GE(size, s.size_min);
      ASSERT_LE(size, s.size_max);
      const double weight = ws->site_weight.data[k];
      ASSERT_LE(std::fabs(weight), s.weight_limit);
      // The sign of the weight tells the side of the pivot; a size equal to the pivot must not
      // give a positive weight.
      ASSERT_EQ(weight > 0.0, size > s.size_pivot) << size;
    }
  }
  EXPECT_GT(dropped_copied, 0);  // dropped seeds are copied like the rest
}

// ---- threads and short arrays ------------------------------------------------------------------------
TEST(SeedPassesTest, ThreadCountDoesNotChangeAnyBit) {
  const RenderSettings s = SettingsFrom(DefaultParams());
  const BlockGeometry g = pattern_test::GeometryFor(s, -10.0, -8.0, 12.0, 9.0);
  Workspace one, many;
  pattern_test::ThreadRunner serial(1), parallel(8);
  pattern_test::RunSeedPasses(s, one.ws.get(), g, serial.runner);
  pattern_test::RunSeedPasses(s, many.ws.get(), g, parallel.runner);
  // Compares sizes first, then raw bytes, so even 0.0 against -0.0 would count as a difference.
  auto same = [](const auto& a, const auto& b) {
    return a.size == b.size && std::memcmp(a.data, b.data, a.size * sizeof(*a.data)) == 0;
  };
  EXPECT_TRUE(same(one->seed_x, many->seed_x));
  EXPECT_TRUE(same(one->seed_y, many->seed_y));
  EXPECT_TRUE(same(one->seed_dropped, many->seed_dropped));
  EXPECT_TRUE(same(one->site_x, many->site_x));
  EXPECT_TRUE(same(one->site_y, many->site_y));
  EXPECT_TRUE(same(one->site_size, many->site_size));
  EXPECT_TRUE(same(one->site_weight, many->site_weight));
  EXPECT_TRUE(same(one->site_hash, many->site_hash));
}

TEST(SeedPassesTest, RowsBeyondShortArraysAreLeftAlone) {
  const RenderSettings s = SettingsWithDisperse(0.0);
  Lattice lat(10, 10, 0, 0);
  lat.Seed(s);
  lat.CopyToPrev();
  for (int64_t p = 0; p < 100; ++p) lat.ws->seed_x.data[p] = -999.0;
  // As after a failed growth: the arrays hold fewer entries than the grid.
  lat.ws->seed_x.size = 35;
  // Only the recorded size shrank. The memory still holds 100 entries, so the checks up to index
  // 39 read valid values.
  const SeedLatticeArgs seeds{&s, lat.ws.ws.get(), 10, 0, 0, s.seed};
  SeedLatticePass(&seeds, 2);  // row 2 ends at 30: written
  SeedLatticePass(&seeds, 3);  // row 3 ends at 40 > 35: skipped whole
  for (int64_t p = 20; p < 30; ++p) EXPECT_NE(lat.ws->seed_x.data[p], -999.0) << p;
  for (int64_t p = 30; p < 40; ++p) EXPECT_EQ(lat.ws->seed_x.data[p], -999.0) << p;

  lat.ws->seed_x.size = 100;
  for (int64_t p = 0; p < 100; ++p) lat.ws->seed_x.data[p] = -999.0;
  lat.ws->seed_prev_y.size = 55;
  // Row 2 needs rows 0 to 4, which is 50 entries; row 3 would need 60.
  lat.Relax(s, 2);  // row r reads up to row r + 2: only row 2 fits in 55
  for (int32_t c = 2; c < 8; ++c) EXPECT_NE(lat.ws->seed_x.data[lat.Index(c, 2)], -999.0) << c;
  for (int32_t r = 3; r < 8; ++r)
    for (int32_t c = 2; c < 8; ++c) EXPECT_EQ(lat.ws->seed_x.data[lat.Index(c, r)], -999.0) << c << "," << r;
  lat.ws->seed_prev_y.size = 100;

  // Site arrays never grown: the pass writes nothing, and every claim was
  // given back.
  const SiteGridArgs sites{&s, lat.ws.ws.get(), 4, 1, 1, 0, 10, 0, s.seed};
  // The source arrays have their full size again, so the site arrays are the ones too short here.
  SiteGridPass(&sites, 0);
  EXPECT_EQ(lat.ws->site_x.data, nullptr);
  // A scratch slot still marked busy would mean that the early exit kept its claim.
  for (int32_t k = 0; k < kScratchSlots; ++k) EXPECT_EQ(lat.ws->pass_scratch_busy[k], 0);
}

}  // namespace
