// Frames as raw dumps, so the Windows and the Linux builds of the host can
// be compared value for value: a small header, then every pixel of the
// world exactly as the effect wrote it (alpha, red, green, blue in the
// world's depth, little-endian), rows from the top without padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulated_host/output_world.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

struct FrameDump {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 8;           // 8, 16 or 32 (float)
  std::vector<uint8_t> pixels;  // width * height * 4 channels of depth / 8 bytes
};

bool WriteFrameDump(const OutputWorld& world, const std::string& path, std::string* error);
bool ReadFrameDump(const std::string& path, FrameDump* out, std::string* error);

struct FrameDifference {
  bool comparable = false;     // same size and depth
  double largest = 0.0;        // largest difference of one channel, in the depth's units
  uint64_t differing_values = 0;  // channels whose bits differ
  uint64_t values = 0;
};

// Channel by channel: integer steps for 8 and 16 bits, the float
// difference for 32 bits (a NaN against anything else counts as infinite).
FrameDifference CompareFrames(const FrameDump& a, const FrameDump& b);

}  // namespace nerilune_command
