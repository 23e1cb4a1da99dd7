// Height map pieces on hand-made site lists: the dome, the evaluation order,
// and when the corner sub-grid is used.
#include "effect/shade/height_map.h"

#include <gtest/gtest.h>

#include <cmath>

#include "effect/shade/pixel_to_pattern.h"
#include "effect/shade/tile_driver.h"
#include "test_support/shade_test_support.h"

namespace {

using shade_test::Circle;
using shade_test::TestFrame;
using shade_test::TestImage;

// Default parameters for a square image of the given size, switched to height-map output. The wave
// stays off unless a test passes an amount.
ParamValues HeightParams(int32_t size, double wave = 0.0) {
  ParamValues p = shade_test::DefaultParams(size, size);
  p.output_mode = kOutputHeightMap;
  p.wave_amount = wave;
  return p;
}

// Fills the tile's site list by hand, in the order given, so a site's position in the braces is
// the index HeightAt reports. site_refs holds pointers into sites, so both arrays get their full
// size before the first pointer is taken. A later call overwrites the list from the start.
void SetList(TileScratch& t, std::initializer_list<CellSite> sites) {
  GrowResize(t.sites, sites.size());
  GrowResize(t.site_refs, sites.size());
  t.site_count = 0;
  for (const CellSite& c : sites) {
    t.sites.data[t.site_count] = c;
    t.site_refs.data[t.site_count] = &t.sites.data[t.site_count];
    ++t.site_count;
  }
}

TEST(DomeHeight, PeaksAtTheCentreScaledByCellSizeAndFallsOutward) {
  RenderSettings s{};
  s.size_max = 1.6;
  // The dome's top is the radius over a term that grows with size_max: 0.3 / (0.384 + 0.5) is
  // about 0.339. For radius 5 the same quotient is about 5.66, which is why that site tests the
  // cap.
  const double ceiling = 0.3 / (1.6 * 0.24 + 0.5);
  const CellSite small = Circle(0, 0, 0.3), big = Circle(0, 0, 5.0);
  // At the centre of a circle the field is minus the radius and the distance is 0. A neighbour
  // value of 1e30 means that no neighbour lowers the dome.
  EXPECT_EQ(ceiling, DomeHeight(s, -0.3, 1e30, 0.0, small));
  EXPECT_EQ(1.0, DomeHeight(s, -5.0, 1e30, 0.0, big));  // capped at 1
  // Starts above the cap of 1, so the first height passes the comparison whatever it is.
  double previous = 2.0;
  for (double d = 0.0; d < 0.3; d += 0.01) {
    // Walks outward from the centre with field and distance kept consistent: at distance d the
    // field of this circle is d - 0.3, which stays negative for the whole loop.
    const double h = DomeHeight(s, -(0.3 - d), 1e30, d, small);
    EXPECT_LE(h, previous);
    EXPECT_GE(h, 0.0);
    previous = h;
  }
  // A near neighbour (small c) lowers the dome.
  EXPECT_LT(DomeHeight(s, -0.2, 0.05, 0.1, small), DomeHeight(s, -0.2, 1e30, 0.1, small));
}

TEST(HeightMap, EmptySiteListGivesBlackTile) {
  TestImage image(200, 200, kPixelFormat16Bit);
  TestFrame f(HeightParams(200, 100.0), image);
  f.context.tile_size = 128;
  f.context.block_x0 = f.context.block_y0 = 0;
  // The tiling is set by hand: 200 pixels in tiles of 128 need two tiles each way, the second
  // covering the remaining 72. The four calls below must therefore reach every pixel, including
  // those in the cut-off tiles.
  f.context.block_x1 = f.context.block_y1 = 200;
  f.context.tiles_across = f.context.tiles_down = 2;
  for (int32_t n = 0; n < 4; ++n) ShadeTile(f.context, n, f.scratch->slots[0].tile_items);
  for (int32_t y = 0; y < 200; ++y) {
    for (int32_t x = 0; x < 200; ++x) {
      // Height 0 is still opaque: channel 0 is alpha, at the 16-bit full scale of 32768, and the
      // three colour channels are 0.
      ASSERT_EQ(32768.0, image.Channel(x, y, 0));
      for (int c = 1; c < 4; ++c) ASSERT_EQ(0.0, image.Channel(x, y, c));
    }
  }
}

TEST(HeightMap, CircleSiteHasItsCeilingAtTheCentreAndNothingOutside) {
  TestImage image(64, 64, kPixelFormatFloat);
  TestFrame f(HeightParams(64), image);
  TileScratch& t = f.scratch->slots[0].tile_items;
  // The centres are 2 apart, so the midpoint (2, 2) is 0.7 outside the first circle and 0.8
  // outside the second.
  SetList(t, {Circle(1.0, 2.0, 0.3), Circle(3.0, 2.0, 0.2)});
  const RenderSettings& s = f.context.settings;
  HeightSample sample;
  const double centre = HeightAt(s, t, 1.0, 2.0, &sample);
  EXPECT_EQ(std::fmin(0.3 / (s.size_max * 0.24 + 0.5), 1.0), centre);
  EXPECT_EQ(0, sample.site);
  EXPECT_EQ(0.0, sample.distance);
  EXPECT_EQ(1e30, sample.neighbour);  // round sites have no neighbour term
  EXPECT_LT(sample.field, 0.0);
  // The same sample is passed again on purpose: site and neighbour must be written for a point
  // outside every site too, not left over from the previous call.
  const double between = HeightAt(s, t, 2.0, 2.0, &sample);
  EXPECT_EQ(0.0, between);
  EXPECT_EQ(-1, sample.site);
  EXPECT_GE(sample.field, 0.0);
  EXPECT_EQ(1e30, sample.neighbour);
  // Only the count is cleared. The old entries are still in the arrays, and the point is the first
  // circle's centre, so a result of 0 shows that the count alone decides what is read.
  t.site_count = 0;
  EXPECT_EQ(0.0, HeightAt(s, t, 1.0, 2.0, &sample));
  EXPECT_EQ(-1, sample.site);
}

TEST(HeightMap, PixelsAreVisitedBlockByBlockInAStableOrder) {
  TestImage image(300, 300, kPixelFormat8Bit);
  TestFrame f(HeightParams(300), image);
  TileScratch& t = f.scratch->slots[0].tile_items;
  // The rectangle is half-open: x from 10 to 137 and y from 20 to 147, which makes 128 x 128
  // pixels.
  ASSERT_TRUE(SortPixelsByBlock(f.context, t, 10, 20, 138, 148));
  const int32_t n = 128 * 128;
  std::vector<int32_t> seen(n, 0);
  int64_t previous_key = INT64_MIN, previous_p = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = t.pixel_order.data[i];
    ASSERT_GE(p, 0);
    ASSERT_LT(p, n);
    ++seen[p];
    // An entry of pixel_order is a row-major index within the rectangle, not the image: p = 130 is
    // column 2 of row 1, pixel (12, 21).
    const PatternPoint q = PixelCentreToPattern(f.context, 10 + p % 128, 20 + p / 128);
    // Blocks are a quarter of a pattern unit wide, ordered by row and then by column. The point u
    // = 0.3, v = 0.6 lies in column 1 of row 2 and gets key 200001. The factor only has to exceed
    // the spread of columns in the rectangle.
    const int64_t key = static_cast<int64_t>(std::floor(4.0 * q.v)) * 100000 +
                        static_cast<int64_t>(std::floor(4.0 * q.u));
    ASSERT_GE(key, previous_key);
    if (key == previous_key) {
      ASSERT_GT(p, previous_p);  // stable within a block
    }
    previous_key = key;
    previous_p = p;
  }
  // The order must be a permutation: a pixel missed or visited twice would show up here even if
  // the keys were sorted.
  for (int32_t c : seen) ASSERT_EQ(1, c);
}

TEST(HeightMap, WidelySpreadPixelsAreVisitedRowByRow) {
  // Pattern Size 1 at half resolution: each output pixel spans about four
  // blocks, far more keys than pixels.
  ParamValues p = HeightParams(40);
  p.pattern_size = 1.0;
  TestImage image(20, 20, kPixelFormat8Bit);
  TestFrame f(p, image, 0.5);
  // At 0.75 pattern units a pixel step crosses three quarter-unit blocks, so 10 x 10 pixels spread
  // over roughly 30 x 30 blocks, about 900 keys for 100 pixels.
  ASSERT_GE(f.context.settings.pattern_per_output_pixel, 0.75);
  TileScratch& t = f.scratch->slots[0].tile_items;
  EXPECT_FALSE(SortPixelsByBlock(f.context, t, 0, 0, 10, 10));
  // A single row of the same pixels is still cheap to sort.
  EXPECT_TRUE(SortPixelsByBlock(f.context, t, 0, 0, 10, 1));
}

// The corner sub-grid needs a line and sub-cells of at least one pixel.
TEST(HeightMap, SubGridOnlyWithLinesAndWhenSubCellsSpanAPixel) {
  struct Case {
    double line_width;
    double pattern_size;
    int32_t expect;
  };
  // The first case meets both conditions. The second takes away the line and the third shrinks the
  // pattern, so each condition is shown to switch the sub-grid off by itself.
  for (const Case c : {Case{5.0, 400.0, 16}, Case{0.0, 400.0, 0}, Case{5.0, 20.0, 0}}) {
    ParamValues p = HeightParams(64);
    p.line_width = c.line_width;
    p.pattern_size = c.pattern_size;
    TestImage image(64, 64, kPixelFormat8Bit);
    TestFrame f(p, image);
    TileScratch& t = f.scratch->slots[0].tile_items;
    t.source = f.workspace;
    CachedHeight(f.context, t, 5, 5);
    // The block's cache entry is valid with or without a sub-grid; subgrid_res of 0 is a cached
    // answer too, not a sign that the block is still to be prepared.
    EXPECT_EQ(1, t.cache->cache_valid);
    EXPECT_EQ(c.expect, t.cache->subgrid_res) << c.line_width << " " << c.pattern_size;
  }
}

// A failed growth of the corner arrays: the block is evaluated exactly and
// nothing is indexed past the arrays.
TEST(HeightMap, ShortCornerArraysFallBackToExactEvaluation) {
  TestImage image(64, 64, kPixelFormat8Bit);
  TestFrame f(HeightParams(64), image);
  TileScratch& t = f.scratch->slots[0].tile_items;
  t.source = f.workspace;
  // The flag is global: it is cleared first so that the 1 below can only come from this call, and
  // cleared again at the end so that later tests don't inherit it.
  g_allocation_failed.store(0);
  // Allocation failures are switched on for this one call and off again before the checks.
  PlatformHeapFailFrom(1);
  const double h = CachedHeight(f.context, t, 5, 5);
  PlatformHeapFailFrom(0);
  EXPECT_EQ(0.0, h);
  EXPECT_EQ(1, g_allocation_failed.load());
  EXPECT_EQ(0, t.cache->subgrid_res);
  EXPECT_EQ(1, t.cache->cache_valid);
  g_allocation_failed.store(0);
}

}  // namespace
