// Gathering a site list: order (cells row by row, junction bubbles by
// index, fine bubbles row by row), reach, the records written, growth.
#include "effect/shade/gather_sites.h"

#include <gtest/gtest.h>

#include "test_support/shade_test_support.h"

namespace {

// A hand-made block workspace: a cell grid whose cells all lie far away
// unless a test places them, no bubbles.
struct Workspace {
  // Both blocks are owned by this struct: the constructor allocates them and the destructor frees
  // them.
  BandWorkspace* w;
  ThreadScratch* scratch;
  RenderSettings s;

  Workspace() {
    w = static_cast<BandWorkspace*>(HeapAlloc(GetProcessHeap(), 0, sizeof(BandWorkspace)));
    scratch = static_cast<ThreadScratch*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadScratch)));
    PrepareWorkBlocks(w, scratch);
    DeriveRenderSettings(shade_test::DefaultParams(1000, 1000), 1, 1, 1, 0, &s);
    // The window covers columns -4 to 4 and rows -3 to 3, so lattice indices can be negative while
    // array indices start at 0.
    w->cell_i0 = -4;
    w->cell_j0 = -3;
    w->cell_columns = 9;
    w->cell_rows = 7;
    GrowResize(w->cells, 9 * 7);
    for (int32_t j = 0; j < 7; ++j) {
      for (int32_t i = 0; i < 9; ++i) {
        CellSite& c = Cell(i + w->cell_i0, j + w->cell_j0);
        // Around 1000 the cells are far out of reach of the test box, so only those moved by Place
        // can enter a list.
        c.x = 1000.0 + i;
        c.y = 1000.0 + j;
        c.base_radius = c.max_radius = 0.5;
        c.shaped = 1;
        c.col = i + w->cell_i0;
        c.row = j + w->cell_j0;
      }
    }
  }
  ~Workspace() {
    // The arrays must be released while the blocks holding their pointers still exist.
    ReleaseWorkBlocks(w, scratch);
    HeapFree(GetProcessHeap(), 0, scratch);
    HeapFree(GetProcessHeap(), 0, w);
  }
  CellSite& Cell(int32_t col, int32_t row) {
    // Cells are stored row by row from the window's corner. Cell(2, 1) is (1 + 3) * 9 + (2 + 4) =
    // 42. Both indices must lie inside the window.
    return w->cells.data[(row - w->cell_j0) * w->cell_columns + (col - w->cell_i0)];
  }
  // Only position and reach change. Column and row keep the lattice index, which lets a test
  // recognise the cell in the gathered list.
  void Place(int32_t col, int32_t row, double x, double y, double max_radius) {
    CellSite& c = Cell(col, row);
    c.x = x;
    c.y = y;
    c.max_radius = max_radius;
  }
  TileScratch& Half() { return scratch->slots[0].tile_items; }
};

// The box runs from -1 to 0 in x and from 0 to 1 in y, the span from which the distances below are
// measured.
const PatternBox kBox = {-1.0, 0.0, 0.0, 1.0};

TEST(GatherSites, CellsRowByRowWithinReachOnlyAndNeverRemoved) {
  Workspace ws;
  // Placed out of order on purpose: the list follows the lattice.
  ws.Place(2, 1, -0.5, 0.5, 0.3);   // inside the box
  ws.Place(-1, 1, -3.0, 0.5, 1.0);  // 2 away, radius 1: 1 past its outline
  ws.Place(0, -1, -0.5, 0.2, 0.2);  // inside
  ws.Place(1, 0, 1.8, 0.5, 0.5);    // 1.8 away, radius 0.5: exactly 1.3
  ws.Place(-2, 0, 1.8 + 1e-9, 0.5, 0.5);  // just beyond 1.3
  ws.Place(3, 2, -0.5, 0.5, 0.4);   // inside but removed
  ws.Cell(3, 2).removed = 1;
  TileScratch& half = ws.Half();
  GatherSites(ws.s, kBox, ws.w, half);
  ASSERT_EQ(4, half.site_count);
  EXPECT_EQ(ws.w, half.source);
  // Sorted by row, then by column. The cell at (-2, 0) is out of reach by 1e-9 and (3, 2) is
  // marked removed, which leaves four.
  const int32_t expect[4][2] = {{0, -1}, {1, 0}, {-1, 1}, {2, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(expect[k][0], half.sites.data[k].col) << k;
    EXPECT_EQ(expect[k][1], half.sites.data[k].row) << k;
    // The references point into the site array itself, so they hold only as long as that array
    // does not move.
    EXPECT_EQ(&half.sites.data[k], half.site_refs.data[k]);
  }
  // A cell is copied whole.
  EXPECT_EQ(0, std::memcmp(&half.sites.data[3], &ws.Cell(2, 1), sizeof(CellSite)));
}

TEST(GatherSites, ANewListInvalidatesTheBlockCache) {
  Workspace ws;
  TileScratch& half = ws.Half();
  ASSERT_EQ(&ws.scratch->slots[0].block_cache, half.cache);
  // Set by hand to stand for results kept from an earlier list, which no longer match once the
  // sites change.
  half.cache->cache_valid = 1;
  GatherSites(ws.s, kBox, ws.w, half);
  EXPECT_EQ(0, half.cache->cache_valid);
}

// Junction bubbles: a bucket grid of 2 x 2 buckets over the box, with the
// bubble indices filed out of order.
void AddBubbles(Workspace& ws, bool with_grid) {
  const double xs[6] = {-0.5, -0.2, -0.8, -0.4, -0.6, -0.3};
  for (int k = 0; k < 6; ++k) {
    BubbleRecord b{};
    b.x = xs[k];
    b.y = 0.5;
    b.vertex_x = b.x;
    b.vertex_y = b.y;
    // Radii run from 0.02 to 0.07, so each bubble has its own and a mix-up of indices changes the
    // expected record.
    b.grown_radius = 0.02 + 0.01 * k;
    b.col = 0;
    b.row = 0;
    GrowAppend(ws.w->bubbles, b);
  }
  ws.w->bubbles.data[2].grown_radius = 1e-6;      // too small
  // The window ends at column 4, so this bubble is dropped although its position lies inside the
  // box.
  ws.w->bubbles.data[5].col = 40;                 // outside the lattice window
  ws.w->bubble_grown_max = 0.07;
  if (!with_grid) return;
  BubbleGrid& g = ws.w->bubble_grid;
  g.min_x = -1.0;
  g.min_y = 0.0;
  g.cell_size = 0.5;
  g.columns = 2;
  g.rows = 2;
  // Bucket b owns the items from starts[b] up to starts[b + 1]: {4, 1}, {3, 0}, {5} and {2}. Five
  // starts therefore describe four buckets.
  const int32_t starts[5] = {0, 2, 4, 5, 6};
  const int32_t items[6] = {4, 1, 3, 0, 5, 2};
  for (int32_t v : starts) GrowAppend(g.bucket_start, v);
  for (int32_t v : items) GrowAppend(g.bucket_items, v);
}

// Both ways of finding bubbles, through the grid and without it, must give the same list. Bubbles
// 2 and 5 are filtered out, leaving 0, 1, 3 and 4.
TEST(GatherSites, JunctionBubblesInAscendingIndexWhicheverBucketHoldsThem) {
  for (bool with_grid : {true, false}) {
    Workspace ws;
    AddBubbles(ws, with_grid);
    TileScratch& half = ws.Half();
    GatherSites(ws.s, kBox, ws.w, half);
    ASSERT_EQ(4, half.site_count) << with_grid;
    const int32_t expect[4] = {0, 1, 3, 4};
    // Bubbles with a radius below this cap get an extra edge bias of 1.5 times the shortfall; at
    // or above it the extra is zero.
    const double cap = std::fmin(0.5 * ws.s.fine_radius_max, 2.0 * ws.s.line_thickness);
    for (int k = 0; k < 4; ++k) {
      const BubbleRecord& b = ws.w->bubbles.data[expect[k]];
      const CellSite& site = half.sites.data[k];
      const double r = b.grown_radius;
      EXPECT_EQ(b.x, site.x) << k;
      EXPECT_EQ(r + ws.s.bubble_radius_growth * r, site.base_radius);
      EXPECT_EQ(site.base_radius, site.max_radius);
      EXPECT_EQ(0.0, site.min_radius);
      EXPECT_EQ(ws.s.bubble_fill, site.field_scale);
      EXPECT_EQ(0.25 * (ws.s.bubble_radius_growth * r) + (r < cap ? 1.5 * (cap - r) : 0.0),
                site.edge_bias);
      EXPECT_EQ(ws.s.bubble_rim, site.noise_weight);
      EXPECT_EQ(0, site.shaped);
      EXPECT_EQ(0, site.removed);
    }
  }
}

TEST(GatherSites, BubbleBeyondItsGatherMarginIsLeftOut) {
  Workspace ws;
  AddBubbles(ws, false);
  // Place bubble 0 so that its rim ends just past the gather margin.
  BubbleRecord& b = ws.w->bubbles.data[0];
  // Subtracting the radius puts the near rim 1e-6 beyond the margin. The y of 0.5 lies within the
  // box, so x alone decides.
  b.x = kBox.u_max + b.grown_radius + ws.s.bubble_gather_margin + 1e-6;
  b.vertex_x = b.x;
  TileScratch& half = ws.Half();
  GatherSites(ws.s, kBox, ws.w, half);
  ASSERT_EQ(3, half.site_count);
  EXPECT_EQ(ws.w->bubbles.data[1].x, half.sites.data[0].x);
}

void AddFineBubbles(Workspace& ws) {
  FineGrid& f = ws.w->fine;
  f.spacing = 0.25;
  f.spacing_y = 0.25;
  // Columns -4 to -1 and rows 0 to 3 at spacing 0.25 put the centres from -0.875 to -0.125 and
  // from 0.125 to 0.875, all inside the box.
  f.origin_i = -4;
  f.origin_j = 0;
  f.columns = 4;
  f.rows = 4;
  f.count = 16;
  f.radius_peak = 0.03;
  for (int32_t row = 0; row < 4; ++row) {
    for (int32_t col = 0; col < 4; ++col) {
      GrowAppend(f.x, (f.origin_i + col) * 0.25 + 0.125);
      GrowAppend(f.y, (f.origin_j + row) * 0.25 + 0.125);
      // Every third entry, 0, 3, 6, 9, 12 and 15, has no radius, so 10 of the 16 can be gathered.
      // The largest radius is 0.024, below the stated peak.
      GrowAppend(f.radius, (row * 4 + col) % 3 == 0 ? 0.0 : 0.01 + 0.001 * (row * 4 + col));
    }
  }
}

TEST(GatherSites, FineBubblesRowByRowAfterCellsAndJunctionBubbles) {
  Workspace ws;
  ws.Place(1, 1, -0.5, 0.5, 0.3);
  AddBubbles(ws, true);
  AddFineBubbles(ws);
  TileScratch& half = ws.Half();
  GatherSites(ws.s, kBox, ws.w, half);
  // 1 cell, 4 junction bubbles, then the 10 fine bubbles with a radius.
  ASSERT_EQ(1 + 4 + 10, half.site_count);
  EXPECT_EQ(1, half.sites.data[0].shaped);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(ws.s.bubble_fill, half.sites.data[k].field_scale);
  const FineGrid& f = ws.w->fine;
  // Fine bubbles start after the one cell and four junction bubbles.
  int32_t n = 5;
  const double cap = std::fmin(0.5 * ws.s.fine_radius_max, 2.0 * ws.s.line_thickness);
  for (int32_t k = 0; k < 16; ++k) {
    const double w = f.radius.data[k];
    if (w <= 1e-5) continue;
    const CellSite& site = half.sites.data[n++];
    // The radius grows by itself but by no more than the fine gap, so small bubbles double and
    // larger ones gain a fixed amount.
    const double p = std::fmin(w, ws.s.fine_gap);
    EXPECT_EQ(f.x.data[k], site.x) << k;
    EXPECT_EQ(f.y.data[k], site.y) << k;
    EXPECT_EQ(w + p, site.base_radius);
    EXPECT_EQ(w + p, site.max_radius);
    EXPECT_EQ(0.85, site.field_scale);
    EXPECT_EQ(0.25 * p + (w < cap ? 1.5 * (cap - w) : 0.0), site.edge_bias);
    EXPECT_EQ(ws.s.bubble_rim, site.noise_weight);
  }
  EXPECT_EQ(15, n);
}

// The array size moves in steps of 64 and does not shrink, so site_count alone says how many
// entries are valid: 63 need 64, and 63 + 10 = 73 need 128.
TEST(GatherSites, ListGrowsBySixtyFourAndKeepsItsMemory) {
  Workspace ws;
  // 63 cells inside the box.
  for (int32_t j = 0; j < 7; ++j)
    for (int32_t i = 0; i < 9; ++i) ws.Place(i + ws.w->cell_i0, j + ws.w->cell_j0, -0.5, 0.5, 0.3);
  TileScratch& half = ws.Half();
  GatherSites(ws.s, kBox, ws.w, half);
  EXPECT_EQ(63, half.site_count);
  EXPECT_EQ(64u, half.sites.size);
  AddFineBubbles(ws);
  GatherSites(ws.s, kBox, ws.w, half);
  EXPECT_EQ(73, half.site_count);
  EXPECT_EQ(128u, half.sites.size);
  const CellSite* data = half.sites.data;
  // Nothing lies near this box, so the count drops to 0 while the memory stays for the next list.
  GatherSites(ws.s, PatternBox{50, 50, 51, 51}, ws.w, half);
  EXPECT_EQ(0, half.site_count);
  EXPECT_EQ(128u, half.sites.size);
  GatherSites(ws.s, kBox, ws.w, half);
  EXPECT_EQ(data, half.sites.data);  // no new allocation
  for (int32_t i = 0; i < half.site_count; ++i) EXPECT_EQ(&half.sites.data[i], half.site_refs.data[i]);
}

TEST(GatherSites, FailedGrowthDropsWhatDoesNotFit) {
  Workspace ws;
  for (int32_t j = 0; j < 7; ++j)
    for (int32_t i = 0; i < 9; ++i) ws.Place(i + ws.w->cell_i0, j + ws.w->cell_j0, -0.5, 0.5, 0.3);
  TileScratch& half = ws.Half();
  // These tests have no fixture to reset the flag, so a value left by an earlier test is cleared
  // here and again at the end.
  g_allocation_failed.store(0);
  // Let the first growth of the list through, then refuse every request.
  GatherSites(ws.s, kBox, ws.w, half);  // grows sites to 64
  ASSERT_EQ(64u, half.sites.size);
  AddFineBubbles(ws);
  const uint64_t refs = half.site_refs.capacity;
  PlatformHeapFailFrom(1);
  GatherSites(ws.s, kBox, ws.w, half);
  PlatformHeapFailFrom(0);
  EXPECT_EQ(1, g_allocation_failed.load());
  EXPECT_LE(static_cast<uint64_t>(half.site_count), half.sites.size);
  EXPECT_LE(static_cast<uint64_t>(half.site_count), half.site_refs.size);
  // The full list would need 73 entries. Whatever exceeds the smaller of the two arrays is
  // dropped, and the sites that remain still match their references.
  EXPECT_EQ(static_cast<int32_t>(std::min<uint64_t>(64, refs)), half.site_count);
  for (int32_t i = 0; i < half.site_count; ++i) EXPECT_EQ(&half.sites.data[i], half.site_refs.data[i]);
  g_allocation_failed.store(0);
}

// A reach of 1.0 needs no extra cells. The second reach exceeds 1.4 by two and a half steps, which
// must round up to 3, since rounding down would miss cells at the edge.
TEST(GatherSites, LatticeMarginFollowsTheFeatureReach) {
  RenderSettings s{};
  s.feature_reach = 1.0;
  EXPECT_EQ(0, GatherLatticeMargin(s));
  s.feature_reach = 1.4 + 0.930604914078 * 2.5;
  EXPECT_EQ(3, GatherLatticeMargin(s));
}

}  // namespace
