// The frame's settings followed by the output and the block being shaded:
// the one record the tile shading receives from the host's worker threads.
#pragma once

#include <cstdint>

#include "interfaces/after_effects/ae_effect.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"

// How the output world stores a pixel: the depth the host renders in. The
// context holds it in an int32_t.
enum PixelFormat : int32_t {
  kPixelFormat8Bit = 0,
  kPixelFormat16Bit = 1,
  kPixelFormatFloat = 2,  // 32-bit float channels
};

struct RenderContext {
  RenderSettings settings;
  PF_EffectWorld* output_world;
  int32_t pixel_format;  // a PixelFormat
  double world_origin_x, world_origin_y;
  double scale_x, scale_y;  // full-resolution pixels per output pixel
  int32_t output_width, output_height;
  int32_t tile_size;
  int32_t block_x0, block_y0, block_x1, block_y1;  // current block, ends exclusive
  int32_t tiles_across, tiles_down;
  int32_t tile_base;  // first tile of the current batch
  BandWorkspace* workspace;
  ThreadScratch* scratch;
  float base_color[3];
  float base_alpha;
  // Internal switches for tests and benchmarks, never set from parameters:
  // evaluate every pixel instead of settling rectangles, and count what the
  // shading evaluated (null: no counting).
  uint8_t evaluate_every_pixel;
  std::atomic<uint64_t>* evaluated_pixels;
};
