// Small helpers shared by the render benchmark: a wall clock, medians, and a
// hash of an output world's pixels (so that a run shows at a glance whether
// two renders are bit-identical).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"

namespace bench {

inline double NowMs() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// Median of the samples (mean of the middle two for an even count); 0 when
// there are none.
inline double Median(std::vector<double> samples) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  return n % 2 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
}

// The system's one-minute load average, or -1 where /proc has none: printed
// beside a figure that only holds on a quiet machine, so that a reader can
// tell a slow machine from a busy one.
inline double LoadAverage1Min() {
  double load = -1.0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
    std::fclose(f);
  }
  return load;
}

inline int BytesPerPixel(int depth) { return depth == 32 ? 16 : depth == 16 ? 8 : 4; }

// FNV-1a over the pixel bytes of every row (row padding left out).
inline uint64_t HashPixels(const PF_EffectWorld& world, int depth) {
  uint64_t h = 1469598103934665603ull;
  const size_t row_bytes = static_cast<size_t>(world.width) * BytesPerPixel(depth);
  for (A_long y = 0; y < world.height; ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(world.data) + static_cast<size_t>(y) * world.rowbytes;
    for (size_t k = 0; k < row_bytes; ++k) {
      h ^= p[k];
      h *= 1099511628211ull;
    }
  }
  return h;
}

}  // namespace bench
