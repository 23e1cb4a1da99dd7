// Once a worker's lists have grown, shading allocates nothing: shading the
// same block again, tile by tile, makes no heap request at all.
#include <gtest/gtest.h>

#include "effect/render/block_loop.h"
#include "effect/shade/tile_driver.h"
#include "test_support/shade_test_support.h"

namespace {

TEST(ShadingMemory, ShadingAgainAllocatesNothing) {
  for (int32_t mode : shade_test::kAllOutputModes) {
    ParamValues p = shade_test::DefaultParams(400, 300);
    p.pattern_size = 150.0;
    p.output_mode = mode;
    shade_test::TestImage image(400, 300, kPixelFormat16Bit);
    shade_test::TestFrame f(p, image);
    shade_test::FakeInData in;
    shade_test::g_fake_host = shade_test::FakeHostMode{1, false};
    ASSERT_EQ(PF_Err_NONE, RunBlockLoop(&in.in, &f.context));
    // With a single block, the tile numbers below cover the whole frame, and the shading above has
    // already grown the lists for all of them.
    ASSERT_EQ(400, f.context.block_x1) << "one block";
    const int32_t tiles = f.context.tiles_across * f.context.tiles_down;
    // The block loop may have left another base, and tile numbers count from it.
    f.context.tile_base = 0;
    const PlatformHeapStats before = PlatformHeapGetStats();
    for (int32_t i = 0; i < tiles; ++i) ASSERT_EQ(PF_Err_NONE, ShadeTileCallback(&f.context, 0, i, tiles));
    // The second pass runs backwards, so the tiles meet the lists in a different order than they
    // grew in.
    for (int32_t i = tiles - 1; i >= 0; --i) ShadeTileCallback(&f.context, 0, i, tiles);
    const PlatformHeapStats after = PlatformHeapGetStats();
    EXPECT_EQ(before.allocations, after.allocations) << "mode " << mode;
    // Equal allocations alone would miss a list being released, so the frees are compared too.
    EXPECT_EQ(before.frees, after.frees) << "mode " << mode;
    EXPECT_EQ(0, g_allocation_failed.load());
  }
}

}  // namespace
