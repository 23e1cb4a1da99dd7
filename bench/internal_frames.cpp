#include "bench/internal_frames.h"

#include <atomic>

#include "bench/bench_support.h"
#include "effect/platform/win_services.h"
#include "effect/render/block_loop.h"
#include "effect/shade/tile_driver.h"

namespace bench {

namespace {

// iterate_generic carries no user data: the pool (or the tile counter) of
// the frame being rendered is process-wide, set before and cleared after.
emulated_host::WorkerPool* g_pool = nullptr;

PF_Err PoolIterate(A_long n, void* refcon, PF_IterateGenericFunc fn) { return g_pool->Run(n, refcon, fn); }

// Sequential fan-out that counts heap requests per shaded tile, from the
// tile numbered count_from on (tiles numbered in shading order over the
// whole frame).
struct TileCounter {
  int64_t tiles_seen = 0;
  int64_t count_from = -1;  // < 0: count nothing
  uint64_t allocations = 0;
};
TileCounter g_tiles;

PF_Err CountingIterate(A_long n, void* refcon, PF_IterateGenericFunc fn) {
  for (A_long i = 0; i < n; ++i) {
    if (fn != &ShadeTileCallback) {
      if (const PF_Err err = fn(refcon, 0, i, n)) return err;
      continue;
    }
    const bool counted = g_tiles.count_from >= 0 && g_tiles.tiles_seen >= g_tiles.count_from;
    const uint64_t before = PlatformHeapGetStats().allocations;
    const PF_Err err = fn(refcon, 0, i, n);
    if (counted) g_tiles.allocations += PlatformHeapGetStats().allocations - before;
    ++g_tiles.tiles_seen;
    if (err) return err;
  }
  return PF_Err_NONE;
}

}  // namespace

ParamValues DefaultFrameParams(int32_t width, int32_t height) {
  return shade_test::DefaultParams(width, height);
}

InternalFrame::InternalFrame(const ParamValues& params, int32_t width, int32_t height,
                             int32_t pixel_format, int threads, double downsample)
    : params_(params),
      downsample_(downsample),
      image_(std::make_unique<shade_test::TestImage>(width, height, pixel_format)),
      pool_(std::make_unique<emulated_host::WorkerPool>(threads)) {}

InternalFrame::~InternalFrame() = default;

InternalRender InternalFrame::Render(bool every_pixel) {
  InternalRender out;
  std::atomic<uint64_t> evaluated{0};
  shade_test::FakeInData in;
  in.utils.iterate_generic = &PoolIterate;
  g_pool = pool_.get();
  g_allocation_failed.store(0);
  const double start = NowMs();
  PF_Err err;
  {
    // Work blocks allocated and released inside the timing, as the smart
    // render does for every frame.
    shade_test::TestFrame frame(params_, *image_, downsample_);
    frame.context.evaluate_every_pixel = every_pixel ? 1 : 0;
    frame.context.evaluated_pixels = &evaluated;
    err = RunBlockLoop(&in.in, &frame.context);
  }
  const double ms = NowMs() - start;
  g_pool = nullptr;
  if (err != PF_Err_NONE || g_allocation_failed.load() != 0) return out;
  out.ms = ms;
  out.evaluated = evaluated.load();
  out.hash = HashPixels(image_->world, image_->format == 2 ? 32 : image_->format == 1 ? 16 : 8);
  return out;
}

int64_t InternalFrame::NonZeroAlphaPixels() const {
  int64_t n = 0;
  for (int32_t y = 0; y < image_->world.height; ++y)
    for (int32_t x = 0; x < image_->world.width; ++x)
      if (image_->Channel(x, y, 0) != 0.0) ++n;
  return n;
}

uint64_t InternalFrame::AllocationsInSecondHalfOfTiles() {
  shade_test::FakeInData in;
  in.utils.iterate_generic = &CountingIterate;
  // A first pass only counts the tiles.
  int64_t tiles = 0;
  for (int pass = 0; pass < 2; ++pass) {
    g_tiles = TileCounter{};
    g_tiles.count_from = pass == 0 ? -1 : tiles / 2;
    g_allocation_failed.store(0);
    shade_test::TestFrame frame(params_, *image_, downsample_);
    RunBlockLoop(&in.in, &frame.context);
    tiles = g_tiles.tiles_seen;
  }
  const uint64_t allocations = g_tiles.allocations;
  g_tiles = TileCounter{};
  return allocations;
}

uint64_t InternalFrame::PeakHeapBytes() {
  PlatformHeapResetStats();
  const PlatformHeapStats before = PlatformHeapGetStats();
  if (Render(false).ms < 0.0) return 0;
  const PlatformHeapStats after = PlatformHeapGetStats();
  const int64_t live = before.live_bytes > 0 ? before.live_bytes : 0;
  return after.peak_bytes > static_cast<uint64_t>(live) ? after.peak_bytes - live : 0;
}

}  // namespace bench
