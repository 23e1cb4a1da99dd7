// Shared by the reliability tests: opening the built module in the
// emulated host, small frames, the balance checks every case ends with,
// and what counts as a defined pixel.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effect/platform/win_services.h"
#include "emulated_host/host.h"
#include "emulated_host/module_loader.h"

namespace reliability {

// A frame small enough to render hundreds of times, with a pattern small
// enough that it holds several cells, junction bubbles and fine bubbles.
inline emulated_host::FrameSpec SmallFrame(int depth = 16, A_long width = 48, A_long height = 32) {
  emulated_host::FrameSpec f;
  f.width = width;
  f.height = height;
  f.depth = depth;
  // 0xFF in every byte is no value the effect writes in 8 or 16 bits
  // (16-bit full intensity is 32768) and a NaN in float: unwritten pixels show.
  f.fill_byte = 0xFF;
  return f;
}

inline void SetFloat(emulated_host::Host& host, int index, double value) {
  emulated_host::ParamValue v;
  v.v[0] = value;
  ASSERT_TRUE(host.params().SetValue(index, v)) << index;
}

// Pattern Size 24: cells of some twenty pixels, so a small frame shows many.
inline void UseSmallCells(emulated_host::Host& host) { SetFloat(host, 2, 24.0); }

// Pattern Size 0.25, far below its valid range: the view's unit stops
// shrinking at two pixels, but blocks shrink to a single tile of 16 pixels,
// so even a small frame is walked in many blocks (a 48 x 32 frame in six),
// each with its abort check, construction and shading batch.
inline void UseTinyBlocks(emulated_host::Host& host) { SetFloat(host, 2, 0.25); }

// Live heap blocks of the process heap (the effect's working memory).
inline int64_t LiveBlocks() { return PlatformHeapGetStats().live_blocks; }

// Every pixel written and defined. 8 and 16 bits: no channel still holds the
// fill byte pattern 0xFF.. that the effect never writes in 16 bits (full
// intensity is 32768); 8-bit worlds are checked by the caller comparing two
// fills. Float: every channel a finite number and alpha within [0, 1] (colour
// channels may exceed 1 where a line's blend extrapolates, on purpose).
inline bool PixelsDefined(const emulated_host::OutputWorld& world, std::string* why) {
  for (A_long y = 0; y < world.height(); ++y) {
    for (A_long x = 0; x < world.width(); ++x) {
      if (world.depth() == 16) {
        const PF_Pixel16& p = world.Pixel16(x, y);
        if (p.alpha > 32768 || p.red > 32768 || p.green > 32768 || p.blue > 32768) {
          *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " unwritten or out of range";
          return false;
        }
      } else if (world.depth() == 32) {
        const PF_PixelFloat& p = world.PixelFloat(x, y);
        const float c[4] = {p.alpha, p.red, p.green, p.blue};
        for (float v : c) {
          if (!std::isfinite(v)) {
            *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " not finite";
            return false;
          }
        }
        if (!(p.alpha >= 0.0f && p.alpha <= 1.0f)) {
          *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " alpha out of [0, 1]";
          return false;
        }
      }
    }
  }
  return true;
}

// The pixel bytes of a world without its row padding.
inline std::string PixelBytes(const emulated_host::OutputWorld& world) {
  const size_t row = static_cast<size_t>(world.width()) * emulated_host::OutputWorld::BytesPerPixel(world.depth());
  std::string out;
  for (A_long y = 0; y < world.height(); ++y)
    out.append(reinterpret_cast<const char*>(world.Row(y)), row);
  return out;
}

}  // namespace reliability

#ifdef NERILUNE_MODULE_PATH
namespace reliability {

// The emulated host with the built module open: registered, global and
// parameter set-up done.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.Open(NERILUNE_MODULE_PATH, &error)) << error;
    host_.SetThreadCount(2);
  }

  // Renders a frame and checks what must hold after every case: check-outs
  // and suites balanced (the host counts them) and the heap back where it
  // was. Returns the smart render's result.
  PF_Err RenderBalanced(const emulated_host::FrameSpec& frame, emulated_host::OutputWorld* world,
                        const std::string& what) {
    host_.ResetCounters();
    const int64_t live = LiveBlocks();
    emulated_host::FrameResult result;
    host_.RenderFrame(frame, world, &result);
    const emulated_host::HostCounters c = host_.counters();
    EXPECT_TRUE(c.Balanced()) << what << ": check-outs " << c.checkouts << " check-ins " << c.checkins
                              << " leaked " << c.leaked_checkouts << " suites leaked " << c.leaked_suites;
    EXPECT_EQ(LiveBlocks(), live) << what << ": heap blocks left behind";
    return result.render_result;
  }

  emulated_host::Host host_;
};

}  // namespace reliability
#endif
