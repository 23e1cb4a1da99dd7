// Test support for the shading: output images of any depth, a frame context
// filled the way the smart render fills it, and a fake host whose
// iterate_generic runs iterations on several std::threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"
#include "effect/platform/win_services.h"
#include "effect/render/render_context.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"
#include "effect/shade/pixel_writer.h"
#include "test_support/default_params.h"

namespace shade_test {

// A circular site (no outline profile) of radius r at (x, y).
inline CellSite Circle(double x, double y, double r) {
  CellSite c = DefaultCellSite();
  c.x = x;
  c.y = y;
  c.base_radius = c.max_radius = r;
  return c;
}

// Every value of the two switches of the writer, for tests that go through
// all of them.
constexpr int32_t kAllOutputModes[] = {kOutputFullPattern, kOutputLinesOnly, kOutputHeightMap};
constexpr int32_t kAllPixelFormats[] = {kPixelFormat8Bit, kPixelFormat16Bit, kPixelFormatFloat};

// ---- output images ----------------------------------------------------------------
inline int32_t PixelBytes(int32_t format) {
  return format == kPixelFormatFloat ? 16 : format == kPixelFormat16Bit ? 8 : 4;
}

// A channel at full intensity, in the format's own units.
inline double FullIntensity(int32_t format) {
  return format == kPixelFormatFloat ? 1.0 : format == kPixelFormat16Bit ? 32768.0 : 255.0;
}

// An output world that owns its pixels; rows may carry padding so that
// rowbytes differs from width x pixel size.
struct TestImage {
  std::vector<uint8_t> bytes;
  PF_EffectWorld world;
  int32_t format;

  TestImage(int32_t width, int32_t height, int32_t pixel_format, int32_t row_padding = 0)
      : format(pixel_format) {
    std::memset(&world, 0, sizeof(world));
    world.width = width;
    world.height = height;
    world.rowbytes = width * PixelBytes(pixel_format) + row_padding;
    bytes.assign(static_cast<size_t>(world.rowbytes) * height, 0xCD);  // a recognisable fill
    world.data = bytes.data();
    if (pixel_format == kPixelFormat16Bit) world.world_flags = PF_WorldFlag_DEEP;
  }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;

  const uint8_t* Pixel(int32_t x, int32_t y) const {
    return bytes.data() + static_cast<size_t>(y) * world.rowbytes +
           static_cast<size_t>(x) * PixelBytes(format);
  }
  bool PixelUntouched(int32_t x, int32_t y) const {
    const uint8_t* p = Pixel(x, y);
    for (int32_t k = 0; k < PixelBytes(format); ++k)
      if (p[k] != 0xCD) return false;
    return true;
  }
  bool SamePixels(const TestImage& other) const {
    if (other.world.width != world.width || other.world.height != world.height) return false;
    const size_t row = static_cast<size_t>(world.width) * PixelBytes(format);
    for (int32_t y = 0; y < world.height; ++y)
      if (std::memcmp(Pixel(0, y), other.Pixel(0, y), row) != 0) return false;
    return true;
  }
  int64_t DifferentPixels(const TestImage& other) const {
    int64_t n = 0;
    for (int32_t y = 0; y < world.height; ++y)
      for (int32_t x = 0; x < world.width; ++x)
        if (std::memcmp(Pixel(x, y), other.Pixel(x, y), PixelBytes(format)) != 0) ++n;
    return n;
  }
  // Channel c (0 alpha, 1 red, 2 green, 3 blue) as a float in the format's
  // own units.
  double Channel(int32_t x, int32_t y, int c) const {
    const uint8_t* p = Pixel(x, y);
    if (format == kPixelFormatFloat) {
      float f;
      std::memcpy(&f, p + 4 * c, 4);
      return f;
    }
    if (format == kPixelFormat16Bit) {
      uint16_t v;
      std::memcpy(&v, p + 2 * c, 2);
      return v;
    }
    return p[c];
  }
};

// ---- the frame context ---------------------------------------------------------------
// The default parameter values, with "Position" at the centre of a layer of
// the given full-resolution size.
inline ParamValues DefaultParams(double layer_width, double layer_height) {
  return DefaultParamValues(layer_width / 2.0, layer_height / 2.0);
}

// Tile edge of about half a cell, as the smart render sets it.
inline int32_t TileSizeFor(const RenderSettings& s) {
  const double pixel_scale = s.pixel_scale > 0.01 ? s.pixel_scale : 0.01;
  const double edge = std::floor(s.pattern_size * s.cell_scale / pixel_scale * 0.5);
  if (edge > 128.0) return 128;
  if (edge >= 16.0) return static_cast<int32_t>(edge);
  return 16;
}

// A frame: its context and its two work blocks, released on destruction.
struct TestFrame {
  RenderContext context;
  BandWorkspace* workspace;
  ThreadScratch* scratch;

  // downsample: output pixels per full-resolution pixel (1, 1/2, ...).
  TestFrame(const ParamValues& values, TestImage& image, double downsample = 1.0,
            double time_seconds = 0.0, double pixel_aspect = 1.0) {
    std::memset(static_cast<void*>(&context), 0, sizeof(context));
    context.scale_x = context.scale_y = 1.0 / downsample;
    DeriveRenderSettings(values, downsample, downsample, pixel_aspect, time_seconds,
                         &context.settings);
    context.output_world = &image.world;
    context.pixel_format = image.format;
    context.world_origin_x = image.world.origin_x;
    context.world_origin_y = image.world.origin_y;
    context.output_width = image.world.width;
    context.output_height = image.world.height;
    context.tile_size = TileSizeFor(context.settings);
    SetBaseColor(&context);
    workspace = static_cast<BandWorkspace*>(HeapAlloc(GetProcessHeap(), 0, sizeof(BandWorkspace)));
    scratch = static_cast<ThreadScratch*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadScratch)));
    PrepareWorkBlocks(workspace, scratch);
    context.workspace = workspace;
    context.scratch = scratch;
  }
  ~TestFrame() {
    ReleaseWorkBlocks(workspace, scratch);
    HeapFree(GetProcessHeap(), 0, scratch);
    HeapFree(GetProcessHeap(), 0, workspace);
  }
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;
};

// ---- fake host -------------------------------------------------------------------------
// iterate_generic has no user data, so its behaviour is process-wide: set it
// before a frame and leave it while the frame runs.
struct FakeHostMode {
  int threads = 1;       // std::threads per iterate_generic call
  bool reversed = false;  // hand out iterations from the last to the first
};
inline FakeHostMode g_fake_host;

inline PF_Err FakeIterateGeneric(A_long n, void* refcon, PF_IterateGenericFunc fn) {
  if (n <= 0) return PF_Err_NONE;
  const int threads = std::max(1, std::min<int>(g_fake_host.threads, n));
  const bool reversed = g_fake_host.reversed;
  std::atomic<A_long> next{0};
  std::atomic<PF_Err> first_error{PF_Err_NONE};
  const auto work = [&](int thread_index) {
    for (;;) {
      const A_long k = next.fetch_add(1);
      if (k >= n) return;
      const A_long i = reversed ? n - 1 - k : k;
      const PF_Err err = fn(refcon, thread_index, i, n);
      PF_Err none = PF_Err_NONE;
      if (err) first_error.compare_exchange_strong(none, err);
    }
  };
  if (threads == 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (std::thread& t : pool) t.join();
  }
  return first_error.load();
}

inline PF_Err FakeAbort(PF_ProgPtr) { return PF_Err_NONE; }

// A PF_InData with just what the block loop uses: abort and iterate_generic.
struct FakeInData {
  PF_InData in;
  PF_UtilCallbacks utils;
  FakeInData() {
    std::memset(&in, 0, sizeof(in));
    std::memset(&utils, 0, sizeof(utils));
    utils.iterate_generic = &FakeIterateGeneric;
    in.utils = &utils;
    in.inter.abort = &FakeAbort;
  }
};

}  // namespace shade_test
