// The command's sequence loop without the files: 48 frames of 1920x1080 at
// 8 bits (frame k at k / 30 s) rendered through the emulated host and the
// built module into one world. The yardstick the file and frei0r
// benchmarks measure themselves against.
#pragma once

#include "bench/bench_support.h"
#include "emulated_host/host.h"

namespace bench {

constexpr int kSequenceFrames = 48;
constexpr int kSequenceRate = 30;

// Seconds for the 48 frames, or a negative value on failure.
inline double HostSequenceSeconds(emulated_host::Host* host) {
  emulated_host::OutputWorld world;
  const double start = NowMs();
  for (int k = 0; k < kSequenceFrames; ++k) {
    emulated_host::FrameSpec frame;  // 1920x1080, 8 bits
    frame.current_time = k;
    frame.time_step = 1;
    frame.time_scale = kSequenceRate;
    if (host->RenderFrame(frame, &world, nullptr) != PF_Err_NONE) return -1.0;
  }
  return (NowMs() - start) / 1000.0;
}

}  // namespace bench
