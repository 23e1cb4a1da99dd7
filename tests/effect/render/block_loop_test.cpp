// The block loop driven directly with a small fake host: block and tile
// geometry, batch sizes, abort and host error codes, the fan-out rules, the
// bubble resets, memory failures, and bit-identical construction for any
// number of worker threads.
#include "effect/render/block_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "effect/platform/win_services.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"
#include "effect/shade/tile_driver.h"
#include "test_support/default_params.h"

namespace {

// ---- a fake host -------------------------------------------------------------------------
struct IterateCall {
  A_long iterations;
  // True when the callback is ShadeTileCallback. For construction passes the fields below stay 0.
  bool shading;
  // For shading calls, the context's block and batch fields at the call.
  int32_t block_x0, block_y0, block_x1, block_y1, tiles_across, tiles_down, tile_base;
};

struct FakeHost {
  // With 1, items run in order on the calling thread and no thread is started.
  int threads = 1;            // worker threads per iterate_generic call
  int abort_at = 0;           // 1-based abort call that reports abort_code (0: never)
  PF_Err abort_code = 0;
  int iterate_fail_at = 0;    // 1-based iterate_generic call that reports iterate_code
  PF_Err iterate_code = 0;
  // Runs on for the life of the host, as calls does, so the 1-based positions above count over
  // repeated runs of one Frame.
  int abort_calls = 0;
  std::vector<IterateCall> calls;
};

// Set by the Frame constructor and again by Run, because tests may hold two Frames at once; it is
// null after a Frame is destroyed.
FakeHost* g_host = nullptr;  // the callbacks carry no host pointer of their own

// Counts before comparing, so the first call is number 1 and an abort_at of 0 matches no call.
PF_Err FakeAbort(PF_ProgPtr) {
  ++g_host->abort_calls;
  return g_host->abort_calls == g_host->abort_at ? g_host->abort_code : PF_Err_NONE;
}

// Runs all n items even when this call is due to fail, and returns the code afterwards, so a
// failure here means finished work with an error code rather than missing work.
PF_Err FakeIterate(A_long n, void* refcon, PF_IterateGenericFunc fn) {
  FakeHost& h = *g_host;
  IterateCall call{n, fn == &ShadeTileCallback, 0, 0, 0, 0, 0, 0, 0};
  if (call.shading) {
    // The cast is valid only for shading calls, whose refcon is the render context. The fields are
    // copied now because tile_base and the block box change between calls.
    const RenderContext& c = *static_cast<const RenderContext*>(refcon);
    call.block_x0 = c.block_x0;
    call.block_y0 = c.block_y0;
    call.block_x1 = c.block_x1;
    call.block_y1 = c.block_y1;
    call.tiles_across = c.tiles_across;
    call.tiles_down = c.tiles_down;
    call.tile_base = c.tile_base;
  }
  // Recorded before the workers start, so the vector is touched by the calling thread alone.
  h.calls.push_back(call);
  if (h.threads <= 1) {
    for (A_long i = 0; i < n; ++i) fn(refcon, 0, i, n);
  } else {
    std::atomic<A_long> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < h.threads; ++t)
      pool.emplace_back([&, t] {
        // The atomic counter gives each index to exactly one thread, in an order that varies
        // between runs; the determinism test depends on that variation.
        for (A_long i = next.fetch_add(1); i < n; i = next.fetch_add(1)) fn(refcon, t, i, n);
      });
    // Joining before the return keeps refcon valid for the workers and lets the caller read the
    // results without further locking.
    for (std::thread& t : pool) t.join();
  }
  return static_cast<int>(h.calls.size()) == h.iterate_fail_at ? h.iterate_code : PF_Err_NONE;
}

// ---- a frame ------------------------------------------------------------------------------------
ParamValues DefaultParams() {
  ParamValues p = DefaultParamValues();
  p.cell_color[0] = 0.2f;  // unlike the line colour in every channel
  p.cell_color[1] = 0.4f;
  p.cell_color[2] = 0.6f;
  return p;
}

// Output, context and work blocks filled the way the smart render fills them
// for a full-resolution 8-bit frame; "Position" at the layer centre.
struct Frame {
  FakeHost host;
  PF_UtilCallbacks utils{};
  PF_InData in_data{};
  std::vector<PF_Pixel> pixels;
  PF_EffectWorld world{};
  RenderContext context{};
  std::unique_ptr<BandWorkspace> workspace{new BandWorkspace};
  std::unique_ptr<ThreadScratch> scratch{new ThreadScratch};

  // A tile_size of 0 asks for the size to be derived from the settings; other values are used as
  // given, which lets a test force many small tiles.
  Frame(int32_t width, int32_t height, ParamValues p, int32_t tile_size = 0) {
    g_host = &host;
    utils.iterate_generic = &FakeIterate;
    in_data.utils = &utils;
    in_data.inter.abort = &FakeAbort;
    // A known fill that shading must replace; one test looks for pixels still holding it.
    pixels.assign(static_cast<size_t>(width) * height, PF_Pixel{1, 2, 3, 4});
    world.data = pixels.data();
    world.width = width;
    world.height = height;
    world.rowbytes = width * static_cast<A_long>(sizeof(PF_Pixel));
    p.position_x = width / 2.0;
    p.position_y = height / 2.0;
    // Must come before the tile size, which is computed from the derived settings. It also needs
    // the position set above.
    DeriveRenderSettings(p, 1.0, 1.0, 1.0, 0.0, &context.settings);
    context.output_world = &world;
    context.pixel_format = kPixelFormat8Bit;
    context.scale_x = context.scale_y = 1.0;
    context.output_width = width;
    context.output_height = height;
    if (tile_size == 0) {
      const RenderSettings& s = context.settings;
      // Half a cell in output pixels, rounded down. The lower bound of 0.01 keeps the division
      // away from zero.
      const double t = std::floor(s.pattern_size * s.cell_scale / (s.pixel_scale > 0.01 ? s.pixel_scale : 0.01) * 0.5);
      // Clamped to 16 to 128: the default pattern size ends at 128 and a pattern size of 2 at 16,
      // as the geometry tests assert.
      tile_size = t < 16 ? 16 : t > 128 ? 128 : static_cast<int32_t>(t);
    }
    context.tile_size = tile_size;
    PrepareWorkBlocks(workspace.get(), scratch.get());
    context.workspace = workspace.get();
    context.scratch = scratch.get();
    context.base_alpha = 1.0f;
  }
  // The blocks are released before the two owning pointers free the structures that refer to them.
  ~Frame() {
    ReleaseWorkBlocks(workspace.get(), scratch.get());
    g_host = nullptr;
  }
  // The context points at this object's own world, and in_data at its utils. A copy would keep
  // pointing into the original and would release the same work blocks again.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  PF_Err Run(const BlockLoopHooks* hooks = nullptr) {
    // Another Frame may have been built or destroyed since the constructor ran, leaving the
    // pointer on the wrong host or null.
    g_host = &host;
    return RunBlockLoop(&in_data, &context, hooks);
  }
  std::vector<IterateCall> ShadingCalls() const {
    std::vector<IterateCall> out;
    for (const IterateCall& c : host.calls)
      if (c.shading) out.push_back(c);
    return out;
  }
};

// What the construction left in the workspace, per block.
struct BuiltBlock {
  // Values are copied out because the next block reuses the same workspace.
  BlockGeometry geometry;
  int32_t x0, y0, x1, y1;
  std::vector<double> seed_x, seed_y, site_x, site_y, site_size, site_weight;
  std::vector<uint8_t> seed_dropped;
  std::vector<int32_t> site_hash;
  std::vector<CellLink> cell_links;
  std::vector<double> cell_values;  // selected CellSite fields, padding left out
  std::vector<double> bubble_values, fine_radius;
  uint64_t bubbles;
  int32_t bubble_columns, bubble_rows, fine_count;
  double bubble_grown_max, fine_radius_peak;
};

template <typename E>
std::vector<E> Copy(const GrowArray<E>& a) {
  // An array of size 0 gives an empty vector even when its data pointer is null, since adding 0 to
  // null is allowed.
  return std::vector<E>(a.data, a.data + a.size);
}

// The hook runs when a block's construction is complete and before its first shading batch, so a
// block can be captured and still not be shaded.
void CaptureBlock(void* user, const RenderContext& c, const BlockGeometry& g) {
  const BandWorkspace& w = *c.workspace;
  BuiltBlock b{};
  b.geometry = g;
  b.x0 = c.block_x0;
  b.y0 = c.block_y0;
  b.x1 = c.block_x1;
  b.y1 = c.block_y1;
  b.seed_x = Copy(w.seed_x);
  b.seed_y = Copy(w.seed_y);
  b.seed_dropped = Copy(w.seed_dropped);
  b.site_x = Copy(w.site_x);
  b.site_y = Copy(w.site_y);
  b.site_size = Copy(w.site_size);
  b.site_weight = Copy(w.site_weight);
  b.site_hash = Copy(w.site_hash);
  b.cell_links = Copy(w.cell_links);
  for (uint64_t k = 0; k < w.cells.size; ++k) {
    const CellSite& s = w.cells.data[k];
    // Fields are listed one by one because padding bytes have no defined value and would upset a
    // byte comparison. The flags and integers become doubles so that one vector can hold them.
    b.cell_values.insert(b.cell_values.end(), {s.x, s.y, s.base_radius, s.min_radius, s.max_radius,
                                               s.field_scale, s.edge_bias, s.noise_weight,
                                               double(s.shaped), double(s.removed), double(s.col),
                                               double(s.row), double(s.link_start), double(s.link_count)});
    b.cell_values.insert(b.cell_values.end(), s.profile, s.profile + 48);
  }
  for (uint64_t k = 0; k < w.bubbles.size; ++k) {
    const BubbleRecord& r = w.bubbles.data[k];
    b.bubble_values.insert(b.bubble_values.end(), {r.x, r.y, r.radius, r.grown_radius, r.rank});
  }
  b.fine_count = w.fine.count;
  // The radii are read only when the count says there are any; otherwise the vector stays empty.
  if (w.fine.count > 0) b.fine_radius = Copy(w.fine.radius);
  b.bubbles = w.bubbles.size;
  b.bubble_columns = w.bubble_grid.columns;
  b.bubble_rows = w.bubble_grid.rows;
  b.bubble_grown_max = w.bubble_grown_max;
  b.fine_radius_peak = w.fine.radius_peak;
  // user is the address of Capture::blocks, handed over through the hooks.
  static_cast<std::vector<BuiltBlock>*>(user)->push_back(std::move(b));
}

struct Capture {
  std::vector<BuiltBlock> blocks;
  // Holds the address of the blocks member above, so a Capture must stay where it is while its
  // hooks are in use.
  BlockLoopHooks hooks{&CaptureBlock, &blocks};
};

class BlockLoopTest : public ::testing::Test {
 protected:
  // The processor count, the armed allocation failure and the failure flag are global, so values
  // left by another test would change this one.
  void SetUp() override {
    PlatformSetProcessorCount(0);
    PlatformHeapFailNth(0);
    g_allocation_failed.store(0);
  }
  // Runs even when an ASSERT leaves a test early, so an armed failure cannot reach the next test.
  void TearDown() override {
    PlatformSetProcessorCount(0);
    PlatformHeapFailNth(0);
    g_allocation_failed.store(0);
  }
};

// ---- sizes ------------------------------------------------------------------------------------------
TEST_F(BlockLoopTest, BlockSizeIsAboutFortyEightColumnsInWholeTiles) {
  ParamValues p = DefaultParams();
  RenderSettings s;
  DeriveRenderSettings(p, 1.0, 1.0, 1.0, 0.0, &s);
  // 400 x R x 1.07457 x 48 / 128 = 144.2 tiles.
  EXPECT_EQ(BlockSizeFor(s, 128), 128 * 144);
  // Rounded down to whole tiles: 5 x 16 = 80. Several tests below use this pattern size to get
  // 80-pixel blocks.
  p.pattern_size = 2.0;  // 5.77 tiles of 16
  DeriveRenderSettings(p, 1.0, 1.0, 1.0, 0.0, &s);
  EXPECT_EQ(BlockSizeFor(s, 16), 80);
  p.pattern_size = 0.01;  // below one tile: one tile
  DeriveRenderSettings(p, 1.0, 1.0, 1.0, 0.0, &s);
  EXPECT_EQ(BlockSizeFor(s, 16), 16);
  p.pattern_size = 1e9;  // the column count is capped, then at most 4096 tiles
  DeriveRenderSettings(p, 1.0, 1.0, 1.0, 0.0, &s);
  EXPECT_EQ(BlockSizeFor(s, 16), 16 * 4096);
  // The settings still hold the huge pattern size, so the tile limit applies again and the result
  // is 4096 pixels.
  EXPECT_EQ(BlockSizeFor(s, 0), 1 * 4096);  // a tile size of 0 counts as 1
}

TEST_F(BlockLoopTest, BatchIsEightTilesPerProcessorBetween64And512) {
  const struct {
    DWORD processors;
    int32_t batch;
  } cases[] = {{1, 64}, {4, 64}, {8, 64}, {9, 72}, {16, 128}, {64, 512}, {100, 512}};
  for (const auto& c : cases) {
    PlatformSetProcessorCount(c.processors);
    EXPECT_EQ(TilesPerBatch(), c.batch) << c.processors;
  }
}

// ---- geometry --------------------------------------------------------------------------------------
TEST_F(BlockLoopTest, Block300x200WithTile128IsSixTilesInOneBatch) {
  Frame f(300, 200, DefaultParams());
  // The tile counts below follow from this size: 300 / 128 rounds up to 3 across and 200 / 128 to
  // 2 down.
  ASSERT_EQ(f.context.tile_size, 128);
  Capture cap;
  EXPECT_EQ(f.Run(&cap.hooks), PF_Err_NONE);
  ASSERT_EQ(cap.blocks.size(), 1u);
  const std::vector<IterateCall> shading = f.ShadingCalls();
  ASSERT_EQ(shading.size(), 1u);
  EXPECT_EQ(shading[0].iterations, 6);
  EXPECT_EQ(shading[0].tiles_across, 3);
  EXPECT_EQ(shading[0].tiles_down, 2);
  EXPECT_EQ(shading[0].tile_base, 0);
  EXPECT_EQ(shading[0].block_x1, 300);
  EXPECT_EQ(shading[0].block_y1, 200);
  EXPECT_EQ(f.host.abort_calls, 2);  // block start and the one batch
  // Every pixel was written.
  for (const PF_Pixel& px : f.pixels) ASSERT_FALSE(px.alpha == 1 && px.red == 2 && px.green == 3 && px.blue == 4);
}

TEST_F(BlockLoopTest, BlocksGoInBandsFromTheTopAndAreCutAtTheEdges) {
  ParamValues p = DefaultParams();
  p.pattern_size = 2.0;  // block 80 pixels, tile 16
  p.bubble_amount = 0.0;  // bubbles play no part here and cost time
  Frame f(170, 90, p);
  ASSERT_EQ(f.context.tile_size, 16);
  Capture cap;
  EXPECT_EQ(f.Run(&cap.hooks), PF_Err_NONE);
  // Left to right, then down. The 170 pixels split into 80 + 80 + 10 and the 90 into 80 + 10.
  const int32_t expected[6][4] = {{0, 0, 80, 80},   {80, 0, 160, 80},   {160, 0, 170, 80},
                                  {0, 80, 80, 90}, {80, 80, 160, 90}, {160, 80, 170, 90}};
  ASSERT_EQ(cap.blocks.size(), 6u);
  const std::vector<IterateCall> shading = f.ShadingCalls();
  ASSERT_EQ(shading.size(), 6u);
  for (int b = 0; b < 6; ++b) {
    EXPECT_EQ(cap.blocks[b].x0, expected[b][0]) << b;
    EXPECT_EQ(cap.blocks[b].y0, expected[b][1]) << b;
    EXPECT_EQ(cap.blocks[b].x1, expected[b][2]) << b;
    EXPECT_EQ(cap.blocks[b].y1, expected[b][3]) << b;
    // Adding 15 rounds the division up: a width of 80 gives 95 / 16 = 5 tiles and the cut width of
    // 10 gives 25 / 16 = 1.
    const int32_t across = (expected[b][2] - expected[b][0] + 15) / 16;
    const int32_t down = (expected[b][3] - expected[b][1] + 15) / 16;
    EXPECT_EQ(shading[b].tiles_across, across) << b;
    EXPECT_EQ(shading[b].tiles_down, down) << b;
    EXPECT_EQ(shading[b].iterations, across * down) << b;
  }
  // Six blocks with two checks each, one at the start and one before the batch. A block has at
  // most 25 tiles, so a single batch is enough.
  EXPECT_EQ(f.host.abort_calls, 12);
}

TEST_F(BlockLoopTest, GridsAreNestedAroundTheBlockBox) {
  ParamValues p = DefaultParams();
  p.pattern_size = 2.0;
  p.wave_amount = 0.0;  // no margin: the box is the block's corners
  p.bubble_amount = 0.0;
  Frame f(170, 90, p);
  Capture cap;
  ASSERT_EQ(f.Run(&cap.hooks), PF_Err_NONE);
  const RenderSettings& s = f.context.settings;
  ASSERT_EQ(s.wave_displacement, 0.0);
  // Extra rings of cells, needed when features reach further than the fixed margins cover. A
  // negative result means no extra ring.
  const double em = std::ceil((s.feature_reach + 0.3 - 1.7) / 0.930604914078);
  const int32_t e = em > 0 ? static_cast<int32_t>(em) : 0;
  for (const BuiltBlock& b : cap.blocks) {
    const BlockGeometry& g = b.geometry;
    // Rotation 0: u and v follow x and y directly.
    EXPECT_EQ(g.bounds_min_x, (b.x0 - s.position_x) * s.pattern_per_pixel);
    EXPECT_EQ(g.bounds_max_x, (b.x1 - s.position_x) * s.pattern_per_pixel);
    EXPECT_EQ(g.bounds_min_y, (b.y0 - s.position_y) * s.pattern_per_pixel);
    EXPECT_EQ(g.bounds_max_y, (b.y1 - s.position_y) * s.pattern_per_pixel);
    EXPECT_EQ(g.i0, static_cast<int32_t>(std::floor(g.bounds_min_x / 1.07457)) - e);
    EXPECT_EQ(g.j0, static_cast<int32_t>(std::floor(g.bounds_min_y / 0.930604914078)) - e);
    // i0 + ni is one past the last column. Checking the end rather than ni keeps the expectation
    // independent of the start.
    EXPECT_EQ(g.i0 + g.ni, static_cast<int32_t>(std::floor(g.bounds_max_x / 1.07457)) + e + 4);
    EXPECT_EQ(g.j0 + g.nj, static_cast<int32_t>(std::floor(g.bounds_max_y / 0.930604914078)) + e + 4);
    // The margins shrink from the seed lattice to the sites to the cells. In columns they are 14,
    // 10 and 8 before i0 and 10, 6 and 4 past the end, so the lattice exceeds the site grid by 4
    // on each side and the site grid exceeds the cells by 2.
    EXPECT_EQ(g.lattice_i0, g.i0 - 14);
    EXPECT_EQ(g.lattice_j0, g.j0 - 13);
    EXPECT_EQ(g.lattice_columns, g.ni + 24);
    EXPECT_EQ(g.lattice_rows, g.nj + 23);
    EXPECT_EQ(g.site_i0, g.i0 - 10);
    EXPECT_EQ(g.site_columns, g.ni + 16);
    EXPECT_EQ(g.site_rows, g.nj + 15);
    EXPECT_EQ(g.cell_i0, g.i0 - 8);
    EXPECT_EQ(g.cell_j0, g.j0 - 7);
    EXPECT_EQ(g.cell_columns, g.ni + 12);
    EXPECT_EQ(g.cell_rows, g.nj + 11);
    // The arrays must match the grids exactly, since rows are addressed by the grid's column
    // count.
    EXPECT_EQ(b.seed_x.size(), static_cast<size_t>(g.lattice_columns) * g.lattice_rows);
    EXPECT_EQ(b.site_hash.size(), static_cast<size_t>(g.site_columns) * g.site_rows);
    EXPECT_EQ(b.cell_links.size(), static_cast<size_t>(g.cell_columns) * g.cell_rows * kLinksPerCell);
  }
}

TEST_F(BlockLoopTest, HeightMapBoxIsAQuarterUnitLargerOnEverySide) {
  ParamValues p = DefaultParams();
  Frame full(300, 200, p);
  p.output_mode = kOutputHeightMap;
  // Both Frames stay alive through the test; Run points the callbacks at the right host each time.
  Frame height(300, 200, p);
  Capture a, b;
  ASSERT_EQ(full.Run(&a.hooks), PF_Err_NONE);
  ASSERT_EQ(height.Run(&b.hooks), PF_Err_NONE);
  ASSERT_EQ(a.blocks.size(), 1u);
  ASSERT_EQ(b.blocks.size(), 1u);
  const BlockGeometry &ga = a.blocks[0].geometry, &gb = b.blocks[0].geometry;
  // Exact equality works because the two runs differ only in the added margin.
  EXPECT_EQ(gb.bounds_min_x, ga.bounds_min_x - 0.25);
  EXPECT_EQ(gb.bounds_min_y, ga.bounds_min_y - 0.25);
  EXPECT_EQ(gb.bounds_max_x, ga.bounds_max_x + 0.25);
  EXPECT_EQ(gb.bounds_max_y, ga.bounds_max_y + 0.25);
}

TEST_F(BlockLoopTest, SingleTileBlocksAreShadedOneIterationPerCall) {
  ParamValues p = DefaultParams();
  p.pattern_size = 0.5;  // block of one 16-pixel tile
  Frame f(48, 32, p, 16);
  // A block of one tile makes 48 x 32 pixels into 3 x 2 = 6 blocks.
  ASSERT_EQ(BlockSizeFor(f.context.settings, 16), 16);
  Capture cap;
  ASSERT_EQ(f.Run(&cap.hooks), PF_Err_NONE);
  EXPECT_EQ(cap.blocks.size(), 6u);
  const std::vector<IterateCall> shading = f.ShadingCalls();
  // Unlike a construction fan-out, which runs a single item directly, shading goes to the host
  // even for one tile.
  ASSERT_EQ(shading.size(), 6u);  // always through the host, even for one tile
  for (const IterateCall& c : shading) {
    EXPECT_EQ(c.iterations, 1);
    EXPECT_EQ(c.tiles_across * c.tiles_down, 1);
  }
}

TEST_F(BlockLoopTest, ManyTilesAreShadedInBatchesWithAnAbortCheckBeforeEach) {
  PlatformSetProcessorCount(1);  // batches of 64
  Frame f(320, 160, DefaultParams(), 16);  // one block of 20 x 10 tiles
  ASSERT_EQ(f.Run(), PF_Err_NONE);
  const std::vector<IterateCall> shading = f.ShadingCalls();
  ASSERT_EQ(shading.size(), 4u);
  // The 200 tiles split into three full batches of 64 and a remainder of 8.
  const A_long sizes[4] = {64, 64, 64, 8};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(shading[k].iterations, sizes[k]);
    // tile_base is the index of the batch's first tile within the block, so the callback can turn
    // a batch-relative item number into a tile.
    EXPECT_EQ(shading[k].tile_base, 64 * k);
  }
  // One check at the start of the block and one before each of the four batches.
  EXPECT_EQ(f.host.abort_calls, 1 + 4);
}

// ---- codes ------------------------------------------------------------------------------------------
TEST_F(BlockLoopTest, AbortAtBlockStartComesBackUnchanged) {
  Frame f(300, 200, DefaultParams());
  f.host.abort_at = 1;
  // An arbitrary value, so a loop that replaced it with a code of its own would be noticed.
  f.host.abort_code = 0x1234;
  Capture cap;
  EXPECT_EQ(f.Run(&cap.hooks), 0x1234);
  // No host call at all shows that the check comes before any construction work.
  EXPECT_TRUE(f.host.calls.empty());
  EXPECT_TRUE(cap.blocks.empty());
}

TEST_F(BlockLoopTest, AbortBeforeABatchComesBackUnchanged) {
  Frame f(300, 200, DefaultParams());
  // Call 1 is the start of the block, so call 2 falls between construction and shading.
  f.host.abort_at = 2;
  f.host.abort_code = -7;
  Capture cap;
  EXPECT_EQ(f.Run(&cap.hooks), -7);
  EXPECT_EQ(cap.blocks.size(), 1u);  // built, never shaded
  EXPECT_TRUE(f.ShadingCalls().empty());
}

TEST_F(BlockLoopTest, AbortAtALaterBlockKeepsEarlierBlocksShaded) {
  ParamValues p = DefaultParams();
  p.pattern_size = 2.0;
  p.bubble_amount = 0.0;
  Frame f(200, 100, p);
  f.host.abort_at = 3;  // block 0 start, block 0 batch, block 1 start
  f.host.abort_code = 99;
  EXPECT_EQ(f.Run(), 99);
  // The frame has 3 x 2 = 6 blocks, but only block 0 gets past both of its checks.
  EXPECT_EQ(f.ShadingCalls().size(), 1u);
}

TEST_F(BlockLoopTest, PassErrorLetsTheBlockFinishItsPassesThenStops) {
  Frame f(300, 200, DefaultParams());
  f.host.iterate_fail_at = 1;  // the seed lattice fan-out
  f.host.iterate_code = 55;
  Capture cap;
  EXPECT_EQ(f.Run(&cap.hooks), 55);
  // The error from the first fan-out is kept while the remaining passes run, and it is examined
  // only before shading.
  EXPECT_GE(f.host.calls.size(), 5u);  // relax twice, sites and cells still ran
  EXPECT_TRUE(f.ShadingCalls().empty());
  // The hook still runs for this block, so a capture alone does not prove that construction
  // succeeded.
  ASSERT_EQ(cap.blocks.size(), 1u);
}

TEST_F(BlockLoopTest, ShadingErrorEndsTheLoopAfterThatBatch) {
  PlatformSetProcessorCount(1);
  Frame f(320, 160, DefaultParams(), 16);
  // Find the first shading call's number, then fail exactly there.
  {
    // An identical frame makes the same sequence of host calls, so the position found here also
    // holds for f. Destroying the probe clears g_host, which f.Run sets again.
    Frame probe(320, 160, DefaultParams(), 16);
    ASSERT_EQ(probe.Run(), PF_Err_NONE);
    int first = 0;
    while (!probe.host.calls[first].shading) ++first;
    // Converts the 0-based index to the host's 1-based count.
    f.host.iterate_fail_at = first + 1;
  }
  f.host.iterate_code = 77;
  EXPECT_EQ(f.Run(), 77);
  // Only the failing batch was sent; without the error there would have been four.
  EXPECT_EQ(f.ShadingCalls().size(), 1u);
}

// ---- fan-out -----------------------------------------------------------------------------------------
struct FanOutProbe {
  // One counter per item, so tests may fan out at most 8 items. The counters are atomic because
  // worker threads may increment them.
  std::atomic<int> hits[8];
  std::thread::id caller;
  std::atomic<bool> off_caller{false};
};

void ProbePass(const void* args, int32_t i) {
  // Pass arguments arrive as const, but the probes in these tests are ordinary non-const objects,
  // so casting the const away and writing is allowed.
  FanOutProbe& p = *const_cast<FanOutProbe*>(static_cast<const FanOutProbe*>(args));
  p.hits[i].fetch_add(1);
  if (std::this_thread::get_id() != p.caller) p.off_caller.store(true);
}

TEST_F(BlockLoopTest, FanOutSkipsTheHostForZeroOrOneItem) {
  Frame f(16, 16, DefaultParams());
  f.host.threads = 4;
  // Armed for the first host call: if one of the small fan-outs reached the host, its code 31
  // would come back instead of 0.
  f.host.iterate_fail_at = 1;
  f.host.iterate_code = 31;
  const PassRunner runner = MakeHostPassRunner(&f.in_data);
  FanOutProbe probe{};
  probe.caller = std::this_thread::get_id();

  EXPECT_EQ(runner.fan_out(runner.host, 0, &probe, &ProbePass), 0);
  // A negative count behaves like zero: no item runs and the host is not called.
  EXPECT_EQ(runner.fan_out(runner.host, -3, &probe, &ProbePass), 0);
  EXPECT_TRUE(f.host.calls.empty());
  EXPECT_EQ(probe.hits[0].load(), 0);

  EXPECT_EQ(runner.fan_out(runner.host, 1, &probe, &ProbePass), 0);
  EXPECT_TRUE(f.host.calls.empty());
  EXPECT_EQ(probe.hits[0].load(), 1);
  // Even with four host threads, a single item must run on the thread that asked for it.
  EXPECT_FALSE(probe.off_caller.load());

  // More items go through the host, whose code comes back.
  EXPECT_EQ(runner.fan_out(runner.host, 8, &probe, &ProbePass), 31);
  ASSERT_EQ(f.host.calls.size(), 1u);
  EXPECT_EQ(f.host.calls[0].iterations, 8);
  // Item 0 ran once in the single-item call and once here; the other items ran once.
  EXPECT_EQ(probe.hits[0].load(), 2);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(probe.hits[i].load(), 1) << i;
}

struct ProbeArgs {
  FanOutProbe* probe;
};
// Gives the probe the typed signature that FanOutPass takes as a template argument.
void ProbeTypedPass(const ProbeArgs* args, int32_t i) { ProbePass(args->probe, i); }

TEST_F(BlockLoopTest, PassErrorKeepsTheFirstCodeAndLaterPassesStillRun) {
  Frame f(16, 16, DefaultParams());
  const PassRunner runner = MakeHostPassRunner(&f.in_data);
  FanOutProbe probe{};
  const ProbeArgs args{&probe};
  int32_t pass_error = 0;
  f.host.iterate_fail_at = 2;
  f.host.iterate_code = 12;
  // Host call 1 succeeds, so the error stays 0. Call 2 then stores 12, and call 3 returns 13
  // without replacing it.
  FanOutPass<ProbeArgs, ProbeTypedPass>(runner, 3, args, &pass_error);
  EXPECT_EQ(pass_error, 0);
  FanOutPass<ProbeArgs, ProbeTypedPass>(runner, 3, args, &pass_error);
  EXPECT_EQ(pass_error, 12);
  f.host.iterate_fail_at = 3;
  f.host.iterate_code = 13;
  FanOutPass<ProbeArgs, ProbeTypedPass>(runner, 3, args, &pass_error);
  EXPECT_EQ(pass_error, 12);
  // Item 2 is the last of each fan-out of three, so 3 hits show that neither error cut a fan-out
  // short.
  EXPECT_EQ(probe.hits[2].load(), 3);  // every fan-out ran all its items
}

// ---- workspace resets and failures ----------------------------------------------------------------------
TEST_F(BlockLoopTest, WithoutBubbleStrengthEveryBlockHasNoBubbles) {
  ParamValues p = DefaultParams();
  p.bubble_amount = 0.0;
  p.pattern_size = 2.0;
  Frame f(200, 100, p);
  ASSERT_EQ(f.context.settings.bubble_strength, 0.0);
  // Leftovers from an earlier block must not survive.
  GrowResize(f.workspace->bubbles, 3);
  // Each leftover is nonzero, so a field the loop forgot to reset would show up in the captured
  // blocks.
  f.workspace->bubble_grid.columns = 5;
  f.workspace->bubble_grid.rows = 4;
  f.workspace->bubble_grown_max = 2.5;
  f.workspace->fine.count = 9;
  f.workspace->fine.radius_peak = 0.3;
  Capture cap;
  ASSERT_EQ(f.Run(&cap.hooks), PF_Err_NONE);
  // All six blocks are checked, not just the first, which is the one that starts with the
  // leftovers.
  ASSERT_EQ(cap.blocks.size(), 6u);
  for (const BuiltBlock& b : cap.blocks) {
    EXPECT_EQ(b.bubbles, 0u);
    EXPECT_EQ(b.bubble_columns, 0);
    EXPECT_EQ(b.bubble_rows, 0);
    EXPECT_EQ(b.bubble_grown_max, 0.0);
    EXPECT_EQ(b.fine_count, 0);
    EXPECT_EQ(b.fine_radius_peak, 0.0);
  }
}

TEST_F(BlockLoopTest, UnaddressableBlockEndsTheLoopAsOutOfMemory) {
  Frame f(64, 64, DefaultParams());
  // Changed after the settings were derived, so the extreme value reaches the geometry step as it
  // is.
  f.context.settings.pixel_aspect = 1e15;  // lattice columns beyond 32 bits
  EXPECT_EQ(f.Run(), PF_Err_NONE);
  // Running out of memory is reported through this flag, while the return value stays PF_Err_NONE;
  // the caller has to look at both.
  EXPECT_EQ(g_allocation_failed.load(), 1);
  EXPECT_TRUE(f.host.calls.empty());
}

TEST_F(BlockLoopTest, FailedGrowthAnywhereEndsSafely) {
  // Count the allocations of a whole small frame, then fail each one in turn:
  // the loop must never touch memory it does not have (checked by the
  // sanitizer builds) and must end with 0 and the flag set.
  ParamValues p = DefaultParams();
  p.pattern_size = 60.0;
  uint64_t allocations = 0;
  {
    // A difference is taken because the counter also includes allocations made by earlier tests.
    const PlatformHeapStats before = PlatformHeapGetStats();
    Frame f(96, 64, p);
    ASSERT_EQ(f.Run(), PF_Err_NONE);
    allocations = PlatformHeapGetStats().allocations - before.allocations;
  }
  // Guards the loop below, which would pass without testing anything if no allocations were
  // counted.
  ASSERT_GT(allocations, 10u);
  RecordProperty("allocations", static_cast<int>(allocations));
  for (uint64_t n = 1; n <= allocations; ++n) {
    // A fresh Frame starts with ungrown arrays, so each round goes through the same sequence of
    // allocations.
    Frame f(96, 64, p);
    // The flag stays set once a growth has failed, so it is cleared to show that this round's
    // failure set it.
    g_allocation_failed.store(0);
    PlatformHeapFailNth(n);
    EXPECT_EQ(f.Run(), PF_Err_NONE) << n;
    // Disarmed before the checks and before the next Frame is built, so the failure stays confined
    // to Run.
    PlatformHeapFailNth(0);
    EXPECT_EQ(g_allocation_failed.load(), 1) << n;
  }
}

TEST_F(BlockLoopTest, FirstGrowthFailureStopsBeforeAnyPass) {
  Frame f(300, 200, DefaultParams());
  Capture cap;
  PlatformHeapFailNth(1);  // the first seed array
  EXPECT_EQ(f.Run(&cap.hooks), PF_Err_NONE);
  EXPECT_EQ(g_allocation_failed.load(), 1);
  // The arrays are grown before the first fan-out, so a failed growth leaves no passes running on
  // short arrays.
  EXPECT_TRUE(f.host.calls.empty());
  EXPECT_TRUE(cap.blocks.empty());
}

// ---- determinism ----------------------------------------------------------------------------------------
TEST_F(BlockLoopTest, ConstructionAndPixelsAreBitIdenticalForOneTwoAndEightThreads) {
  ParamValues p = DefaultParams();
  p.pattern_size = 2.0;  // blocks of 80 pixels: two blocks side by side
  // A rotated pattern takes the construction away from the simple case where u and v follow x and
  // y.
  p.rotation_degrees = 30.0;
  std::vector<BuiltBlock> reference;
  std::vector<PF_Pixel> reference_pixels;
  // One thread must come first, since its run supplies the reference for the other two.
  for (int threads : {1, 2, 8}) {
    Frame f(96, 48, p);
    f.host.threads = threads;
    Capture cap;
    ASSERT_EQ(f.Run(&cap.hooks), PF_Err_NONE);
    ASSERT_GT(cap.blocks.size(), 1u);
    if (threads == 1) {
      // The blocks are moved out and the continue follows at once, so the emptied capture is not
      // used again.
      reference = std::move(cap.blocks);
      reference_pixels = f.pixels;
      continue;
    }
    ASSERT_EQ(cap.blocks.size(), reference.size());
    for (size_t b = 0; b < reference.size(); ++b) {
      const BuiltBlock &x = cap.blocks[b], &r = reference[b];
      // Compares lengths, then bytes, so a difference in the last bit of a double fails. The u[0]
      // inside sizeof is not evaluated, which makes empty vectors acceptable.
      auto same = [](const auto& u, const auto& v) {
        return u.size() == v.size() && std::memcmp(u.data(), v.data(), u.size() * sizeof(u[0])) == 0;
      };
      EXPECT_TRUE(same(x.seed_x, r.seed_x)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.seed_y, r.seed_y)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.seed_dropped, r.seed_dropped)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.site_x, r.site_x)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.site_y, r.site_y)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.site_size, r.site_size)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.site_weight, r.site_weight)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.site_hash, r.site_hash)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.cell_values, r.cell_values)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.bubble_values, r.bubble_values)) << threads << " threads, block " << b;
      EXPECT_TRUE(same(x.fine_radius, r.fine_radius)) << threads << " threads, block " << b;
    }
    // Pixels are compared as well, because shading also runs on the workers and tiles finish in
    // varying order.
    EXPECT_EQ(std::memcmp(f.pixels.data(), reference_pixels.data(), f.pixels.size() * sizeof(PF_Pixel)), 0)
        << threads << " threads";
  }
}

}  // namespace
