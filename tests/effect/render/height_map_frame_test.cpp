// The height map on real blocks: evaluation order, the corner sub-grid
// rule, heights on lines and at cell centres.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "effect/render/block_loop.h"
#include "effect/shade/gather_sites.h"
#include "effect/shade/height_map.h"
#include "effect/shade/pixel_to_pattern.h"
#include "effect/shade/pixel_writer.h"
#include "effect/shade/tile_driver.h"
#include "test_support/shade_test_support.h"

namespace {

using shade_test::TestFrame;
using shade_test::TestImage;

// The size has to stay small enough for the frame to fit in one block, which Render asserts.
constexpr int32_t kWidth = 320, kHeight = 200;

ParamValues Params(int32_t mode, double wave = 100.0) {
  ParamValues p = shade_test::DefaultParams(kWidth, kHeight);
  p.pattern_size = 120.0;
  p.output_mode = mode;
  p.wave_amount = wave;
  return p;
}

// Renders the frame; the output is one block, so afterwards the workspace
// still holds it and the context still describes it.
void Render(TestFrame& f) {
  shade_test::FakeInData in;
  shade_test::g_fake_host = shade_test::FakeHostMode{2, false};
  g_allocation_failed.store(0);
  ASSERT_EQ(PF_Err_NONE, RunBlockLoop(&in.in, &f.context));
  shade_test::g_fake_host = shade_test::FakeHostMode{};
  // The tests go on to use the context's block bounds and the workspace as a description of the
  // whole frame. With several blocks they would describe only part of it.
  ASSERT_EQ(0, f.context.block_x0);
  ASSERT_EQ(kWidth, f.context.block_x1);
  ASSERT_EQ(kHeight, f.context.block_y1);
}

// Only the output changes; block, tile grid and settings remain those of the finished render. The
// copy keeps a pointer to the image's world, so the image must outlive it.
RenderContext WritingTo(const RenderContext& c, TestImage& image) {
  RenderContext copy = c;
  copy.output_world = &image.world;
  copy.pixel_format = image.format;
  return copy;
}

// Half-open: x1 and y1 are the first column and row outside the tile.
struct TileRect {
  int32_t x0, y0, x1, y1;
};
// Tiles are numbered row by row, and those at the right and bottom are cut at the block's edge.
// With tiles of 64 and five across, tile 16 is row 3, column 1: x from 64 to 128, and y from 192
// to 200 instead of 256.
TileRect RectOf(const RenderContext& c, int32_t n) {
  const int32_t T = c.tile_size, row = n / c.tiles_across, col = n % c.tiles_across;
  const int32_t x0 = c.block_x0 + col * T, y0 = c.block_y0 + row * T;
  return {x0, y0, std::min(x0 + T, c.block_x1), std::min(y0 + T, c.block_y1)};
}

TEST(HeightMapFrame, SortedRowMajorAndReversedOrdersGiveTheSameHeights) {
  TestImage frame_image(kWidth, kHeight, kPixelFormatFloat);
  TestFrame f(Params(kOutputHeightMap), frame_image);
  Render(f);
  TestImage sorted(kWidth, kHeight, kPixelFormatFloat), row_major(kWidth, kHeight, kPixelFormatFloat), reversed(kWidth, kHeight, kPixelFormatFloat);
  const RenderContext cs = WritingTo(f.context, sorted);
  const RenderContext cr = WritingTo(f.context, row_major);
  const RenderContext cv = WritingTo(f.context, reversed);
  TileScratch& t = f.scratch->slots[0].tile_items;
  const int32_t tiles = f.context.tiles_across * f.context.tiles_down;
  ASSERT_GT(tiles, 1);
  for (int32_t n = 0; n < tiles; ++n) {
    const TileRect r = RectOf(f.context, n);
    // This has to come first in the loop, since the two passes below reuse the sites it gathers
    // into t.
    ShadeTile(cs, n, t);  // gathers, then visits block by block
    // Dropping the cache makes the next pass compute its own heights instead of reading those left
    // by the previous one.
    t.cache->cache_valid = 0;
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) WriteOutputPixel(cr, x, y, CachedHeight(cr, t, x, y));
    t.cache->cache_valid = 0;
    for (int32_t y = r.y1 - 1; y >= r.y0; --y)
      for (int32_t x = r.x1 - 1; x >= r.x0; --x) WriteOutputPixel(cv, x, y, CachedHeight(cv, t, x, y));
  }
  EXPECT_EQ(0, sorted.DifferentPixels(row_major));
  EXPECT_EQ(0, sorted.DifferentPixels(reversed));
  // Ties the tiles shaded by hand here to what the block loop itself wrote.
  EXPECT_EQ(0, sorted.DifferentPixels(frame_image));
}

// Every decided sub-cell follows the rule, and interpolated heights stay
// close to the exact ones.
TEST(HeightMapFrame, SubCellsAreInterpolatedOnlyDeepInsideOneShapedCell) {
  TestImage image(kWidth, kHeight, kPixelFormatFloat);
  TestFrame f(Params(kOutputHeightMap), image);
  Render(f);
  const RenderSettings& s = f.context.settings;
  TileScratch& t = f.scratch->slots[0].tile_items;
  TileScratch& block = *t.cache;
  // A cache block is 0.25 wide in pattern units and split into 16 sub-cells per side: 0.25 / 16 =
  // 1/64.
  const double sub = 1.0 / 64.0;
  int64_t interpolated = 0, exact = 0;
  double largest_error = 0.0;
  const int32_t tiles = f.context.tiles_across * f.context.tiles_down;
  for (int32_t n = 0; n < tiles; ++n) {
    const TileRect r = RectOf(f.context, n);
    GatherSites(s, PatternBox{-1e3, -1e3, -1e3, -1e3}, f.workspace, t);  // fresh tile: cache dropped
    t.source = f.workspace;
    for (int32_t y = r.y0; y < r.y1; ++y) {
      for (int32_t x = r.x0; x < r.x1; ++x) {
        // Must run before the cache is inspected: it brings in the block holding this pixel and
        // decides its sub-cell, which the checks below then read.
        const double h = CachedHeight(f.context, t, x, y);
        ASSERT_EQ(16, block.subgrid_res);
        const PatternPoint p = PixelCentreToPattern(f.context, x, y);
        // With cache_u = 2 the block starts at 0.5, so u = 0.55 gives 0.05 * 64 = 3.2 and index 3.
        // The clamp catches points that rounding puts just past an edge.
        const int32_t iu = std::clamp(static_cast<int32_t>(std::floor((p.u - block.cache_u * 0.25) / sub)), 0, 15);
        const int32_t iv = std::clamp(static_cast<int32_t>(std::floor((p.v - block.cache_v * 0.25) / sub)), 0, 15);
        const uint8_t state = block.subcell_state.data[iv * 16 + iu];
        ASSERT_TRUE(state == 1 || state == 2);
        // Sixteen sub-cells have 17 corners per side, so corners use a stride of 17 where states
        // use 16. For iu = 3 and iv = 2 the corners are 37, 38, 54 and 55, while the state is at
        // 35.
        const int32_t c00 = iv * 17 + iu;
        const int32_t corners[4] = {c00, c00 + 1, c00 + 17, c00 + 18};
        bool rule = block.corner_site.data[c00] >= 0;
        double deepest = -1e30;
        for (int32_t c : corners) {
          ASSERT_EQ(1, block.corner_done.data[c]);
          rule = rule && block.corner_site.data[c] == block.corner_site.data[c00];
          // The field is negative inside a cell, so the maximum belongs to the corner least far
          // inside. If that one passes the depth limit, all four do.
          deepest = std::max(deepest, block.corner_field.data[c]);
        }
        // The earlier test for a non-negative site guards this index through short-circuiting. The
        // depth limit is 2/64 = 0.03125, so a least deep corner at -0.03 forces exact evaluation.
        rule = rule && block.sites.data[block.corner_site.data[c00]].shaped == 1 && -deepest >= 2 * sub;
        ASSERT_EQ(rule ? 1 : 2, state);
        const double precise = HeightAt(s, block, p.u, p.v, nullptr);
        if (state == 1) {
          ++interpolated;
          largest_error = std::max(largest_error, std::fabs(h - precise));
        } else {
          ++exact;
          ASSERT_EQ(precise, h);
        }
        ASSERT_GE(h, 0.0);
        ASSERT_LE(h, 1.0);
      }
    }
  }
  std::printf("interpolated %lld pixels, exact %lld; largest interpolation error %.5f\n",
              static_cast<long long>(interpolated), static_cast<long long>(exact), largest_error);
  // Interpolation has to be the common case, or the error bound below would say little.
  EXPECT_GT(interpolated, exact);
  EXPECT_LT(largest_error, 0.02);
}

TEST(HeightMapFrame, PixelsOnALineHaveHeightZero) {
  TestImage lines(kWidth, kHeight, kPixelFormatFloat), heights(kWidth, kHeight, kPixelFormatFloat);
  TestFrame fl(Params(kOutputLinesOnly), lines), fh(Params(kOutputHeightMap), heights);
  Render(fl);
  Render(fh);
  int64_t on_line = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      // Partly covered pixels are skipped, because their centres may lie off the line, where the
      // height need not be zero.
      if (lines.Channel(x, y, 0) != 1.0) continue;  // full coverage: on a line
      ++on_line;
      ASSERT_EQ(0.0, heights.Channel(x, y, 1)) << x << "," << y;
    }
  }
  // Without this the test would pass on a frame that has no fully covered pixel.
  EXPECT_GT(on_line, 100);
}

TEST(HeightMapFrame, CellCentresReachTheirCeiling) {
  TestImage image(kWidth, kHeight, kPixelFormatFloat);
  TestFrame f(Params(kOutputHeightMap, 0.0), image);
  Render(f);
  const RenderSettings& s = f.context.settings;
  const BandWorkspace& w = *f.workspace;
  TileScratch& half = f.scratch->slots[1].tile_items;
  // Opposite image corners serve as the low and high limits in pattern space, so only cells
  // centred inside the frame are checked.
  const PatternPoint a = PixelToPattern(f.context, 0, 0), b = PixelToPattern(f.context, kWidth, kHeight);
  int32_t checked = 0;
  for (uint64_t k = 0; k < static_cast<uint64_t>(w.cell_columns) * w.cell_rows; ++k) {
    const CellSite& cell = w.cells.data[k];
    if (cell.removed || cell.x < a.u || cell.x > b.u || cell.y < a.v || cell.y > b.v) continue;
    // A box of zero size gathers the sites for just this one point.
    GatherSites(s, PatternBox{cell.x, cell.y, cell.x, cell.y}, f.workspace, half);
    HeightSample sample;
    const double h = HeightAt(s, half, cell.x, cell.y, &sample);
    ASSERT_GE(sample.site, 0);
    const CellSite& winner = half.sites.data[sample.site];
    // The gathered list has its own indices, so the cells are matched by column and row.
    if (winner.col != cell.col || winner.row != cell.row) continue;  // a bubble covers it
    EXPECT_EQ(0.0, sample.distance);
    // At distance zero the height depends only on the radius. For size_max = 1 the divisor is
    // 0.74, so a base_radius of 0.37 gives 0.5 and anything from 0.74 up is capped at 1.
    EXPECT_EQ(std::fmin(cell.base_radius / (s.size_max * 0.24 + 0.5), 1.0), h);
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

}  // namespace
