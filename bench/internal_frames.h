// Frames driven through the effect's own libraries: a RenderContext filled
// like the smart render fills it, handed to RunBlockLoop with a persistent
// worker pool behind iterate_generic. This is how the benchmark reaches the
// internal switches the product never exposes: every pixel evaluated, the
// count of evaluated pixels, and a heap count per shaded tile.
#pragma once

#include <cstdint>
#include <memory>

#include "effect/render/render_settings.h"
#include "emulated_host/worker_pool.h"
#include "test_support/shade_test_support.h"

namespace bench {

struct InternalRender {
  double ms = -1.0;          // wall time of RunBlockLoop and the frame's set-up
  uint64_t evaluated = 0;    // pixels whose field was evaluated
  uint64_t hash = 0;         // of the pixels
};

// The default parameters of a layer of the given size ("Position" at its
// centre), as the host delivers them.
ParamValues DefaultFrameParams(int32_t width, int32_t height);

class InternalFrame {
 public:
  // width, height: the output's size; pixel_format: a PixelFormat; downsample: output pixels per layer pixel; threads <= 0: one per
  // hardware thread.
  InternalFrame(const ParamValues& params, int32_t width, int32_t height, int32_t pixel_format,
                int threads, double downsample = 1.0);
  ~InternalFrame();
  InternalFrame(const InternalFrame&) = delete;
  InternalFrame& operator=(const InternalFrame&) = delete;

  InternalRender Render(bool every_pixel);
  // Pixels with a non-zero alpha in the last render (for "Lines Only" that
  // is: a non-zero line coverage).
  int64_t NonZeroAlphaPixels() const;
  // Renders once with one worker, counting the heap requests made while the
  // second half of the frame's tiles were shaded (in shading order).
  uint64_t AllocationsInSecondHalfOfTiles();
  // Peak bytes on the process heap during one render, less what was live
  // before it (the output world is not on the process heap).
  uint64_t PeakHeapBytes();

 private:
  ParamValues params_;
  double downsample_;
  std::unique_ptr<shade_test::TestImage> image_;
  std::unique_ptr<emulated_host::WorkerPool> pool_;
};

}  // namespace bench
