// The tile driver: tile rectangles, the gather box, the slot claim and the
// stack fallback.
#include "effect/shade/tile_driver.h"

#include <gtest/gtest.h>

#include "effect/shade/pixel_to_pattern.h"
#include "test_support/shade_test_support.h"

namespace {

using shade_test::TestFrame;
using shade_test::TestImage;

// A block of 300 x 100 pixels starting at (20, 10) of a 330 x 120 output.
void SetBlock(RenderContext& c) {
  c.tile_size = 128;
  c.block_x0 = 20;
  c.block_y0 = 10;
  c.block_x1 = 320;
  c.block_y1 = 110;
  c.tiles_across = 3;
  c.tiles_down = 1;
  c.tile_base = 0;
}

// Round cells in a row across the block, so that the shading has sites.
void AddCells(TestFrame& f) {
  BandWorkspace& w = *f.workspace;
  w.cell_i0 = -50;
  w.cell_j0 = -50;
  w.cell_columns = 100;
  w.cell_rows = 100;
  GrowResize(w.cells, 100 * 100);
  for (int32_t j = 0; j < 100; ++j) {
    for (int32_t i = 0; i < 100; ++i) {
      CellSite& c = w.cells.data[j * 100 + i];
      c.col = i - 50;
      c.row = j - 50;
      c.x = (i - 50) * 0.2;
      c.y = (j - 50) * 0.2;
      c.base_radius = c.max_radius = 0.09;
      c.shaped = 0;
    }
  }
}

TEST(TileDriver, TilesOfAThreeHundredPixelBlockAre128And128And44Wide) {
  for (int32_t mode : {kOutputFullPattern, kOutputHeightMap}) {
    for (int32_t n = 0; n < 3; ++n) {
      TestImage image(330, 120, kPixelFormat8Bit);
      ParamValues p = shade_test::DefaultParams(330, 120);
      p.output_mode = mode;
      TestFrame f(p, image);
      SetBlock(f.context);
      ShadeTile(f.context, n, f.scratch->slots[0].tile_items);
      const int32_t x0 = 20 + 128 * n, x1 = n < 2 ? x0 + 128 : 320;
      int64_t written = 0;
      for (int32_t y = 0; y < 120; ++y) {
        for (int32_t x = 0; x < 330; ++x) {
          const bool inside = x >= x0 && x < x1 && y >= 10 && y < 110;
          EXPECT_EQ(!inside, image.PixelUntouched(x, y)) << n << " " << x << "," << y;
          written += inside;
        }
      }
      EXPECT_EQ((x1 - x0) * 100, written);
      EXPECT_EQ(n < 2 ? 128 : 44, x1 - x0);
    }
  }
}

TEST(TileDriver, SecondRowOfTilesStartsOneTileDown) {
  TestImage image(64, 64, kPixelFormatFloat);
  TestFrame f(shade_test::DefaultParams(64, 64), image);
  f.context.tile_size = 16;
  f.context.block_x0 = 0;
  f.context.block_y0 = 0;
  f.context.block_x1 = 40;
  f.context.block_y1 = 40;
  f.context.tiles_across = 3;
  f.context.tiles_down = 3;
  ShadeTile(f.context, 4, f.scratch->slots[0].tile_items);  // row 1, column 1
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      EXPECT_EQ(!(x >= 16 && x < 32 && y >= 16 && y < 32), image.PixelUntouched(x, y));
}

TEST(TileDriver, CallbackBeyondTheTileCountDoesNothing) {
  TestImage image(330, 120, kPixelFormat16Bit);
  TestFrame f(shade_test::DefaultParams(330, 120), image);
  SetBlock(f.context);
  AddCells(f);
  f.context.tile_base = 2;
  const PlatformHeapStats before = PlatformHeapGetStats();
  EXPECT_EQ(PF_Err_NONE, ShadeTileCallback(&f.context, 0, 1, 2));   // n = 3
  EXPECT_EQ(PF_Err_NONE, ShadeTileCallback(&f.context, 0, 40, 2));  // far beyond
  const PlatformHeapStats after = PlatformHeapGetStats();
  EXPECT_EQ(before.allocations, after.allocations);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 330; ++x) ASSERT_TRUE(image.PixelUntouched(x, y));
  for (const ThreadScratchSlot& slot : f.scratch->slots) {
    EXPECT_EQ(0, slot.busy);
    EXPECT_EQ(nullptr, slot.tile_items.sites.data);
  }
  // The last tile of the block itself is shaded.
  EXPECT_EQ(PF_Err_NONE, ShadeTileCallback(&f.context, 0, 0, 2));
  EXPECT_FALSE(image.PixelUntouched(300, 50));
}

TEST(TileDriver, CallbackTakesTheFirstFreeSlotAndGivesItBack) {
  TestImage image(330, 120, kPixelFormat8Bit);
  TestFrame f(shade_test::DefaultParams(330, 120), image);
  SetBlock(f.context);
  AddCells(f);
  f.scratch->slots[0].busy = 1;
  f.scratch->slots[1].busy = 1;
  EXPECT_EQ(PF_Err_NONE, ShadeTileCallback(&f.context, 0, 0, 3));
  EXPECT_EQ(nullptr, f.scratch->slots[0].tile_items.sites.data);
  EXPECT_EQ(nullptr, f.scratch->slots[1].tile_items.sites.data);
  EXPECT_NE(nullptr, f.scratch->slots[2].tile_items.sites.data);
  EXPECT_GT(f.scratch->slots[2].tile_items.site_count, 0);
  EXPECT_EQ(0, f.scratch->slots[2].busy);
  EXPECT_EQ(1, f.scratch->slots[0].busy);  // someone else's claim stays
}

// The 65th simultaneous worker: all 64 slots are held, so it shades on its
// own stack and frees everything it grew.
TEST(TileDriver, SixtyFifthWorkerShadesOnTheStackAndLeavesNoMemory) {
  for (int32_t mode : shade_test::kAllOutputModes) {
    TestImage reference(330, 120, kPixelFormatFloat), image(330, 120, kPixelFormatFloat);
    ParamValues p = shade_test::DefaultParams(330, 120);
    p.output_mode = mode;
    TestFrame fr(p, reference), f(p, image);
    SetBlock(fr.context);
    SetBlock(f.context);
    AddCells(fr);
    AddCells(f);
    for (int32_t i = 0; i < 3; ++i) ShadeTileCallback(&fr.context, 0, i, 3);

    for (ThreadScratchSlot& slot : f.scratch->slots) slot.busy = 1;
    const PlatformHeapStats before = PlatformHeapGetStats();
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(PF_Err_NONE, ShadeTileCallback(&f.context, 0, i, 3));
    const PlatformHeapStats after = PlatformHeapGetStats();
    EXPECT_GT(after.allocations, before.allocations) << "the stack slot grew its lists";
    EXPECT_EQ(before.live_blocks, after.live_blocks) << "mode " << mode;
    EXPECT_EQ(before.live_bytes, after.live_bytes) << "mode " << mode;
    for (const ThreadScratchSlot& slot : f.scratch->slots) {
      EXPECT_EQ(1, slot.busy);
      EXPECT_EQ(nullptr, slot.tile_items.sites.data);
      EXPECT_EQ(nullptr, slot.block_cache.sites.data);
    }
    EXPECT_TRUE(image.SamePixels(reference)) << "mode " << mode;
  }
}

// With "Wave Amount" 0 the gather box is the tile's own pixel-edge box: a
// cell ending exactly 1.3 past it is gathered, one a little farther is not.
TEST(TileDriver, WithoutWaveTheGatherBoxIsTheTileBox) {
  for (double wave : {0.0, 100.0}) {
    TestImage image(330, 120, kPixelFormat8Bit);
    ParamValues p = shade_test::DefaultParams(330, 120);
    p.wave_amount = wave;
    TestFrame f(p, image);
    SetBlock(f.context);
    BandWorkspace& w = *f.workspace;
    w.cell_i0 = -10;
    w.cell_j0 = -10;
    w.cell_columns = 20;
    w.cell_rows = 20;
    GrowResize(w.cells, 400);
    for (int32_t k = 0; k < 400; ++k) {
      w.cells.data[k].x = 1e3;
      w.cells.data[k].removed = 1;
    }
    // Tile 0 covers pixels [20, 148) x [10, 110); its right edge in pattern
    // space (rotation 0, aspect 1) is u at x = 148.
    const PatternPoint right = PixelToPattern(f.context, 148, 60);
    CellSite& in = w.cells.data[10 * 20 + 10];
    in.removed = 0;
    in.x = right.u + 1.8;
    in.y = right.v;
    in.max_radius = 0.5;
    CellSite& out = w.cells.data[10 * 20 + 11];
    out = in;
    out.x = right.u + 1.8 + 1e-6;
    ShadeTile(f.context, 0, f.scratch->slots[0].tile_items);
    const TileScratch& t = f.scratch->slots[0].tile_items;
    if (wave == 0.0) {
      ASSERT_EQ(1, t.site_count);
      EXPECT_EQ(in.x, t.sites.data[0].x);
    } else {
      EXPECT_EQ(2, t.site_count);  // the box grew by the wave's reach
    }
  }
}

}  // namespace
