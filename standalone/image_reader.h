// Reading back what image_writer.h wrote, for tests and comparisons: the
// samples exactly as stored in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standalone {

struct PngImage {
  int width = 0;
  int height = 0;
  int bit_depth = 0;  // 8 or 16
  int channels = 0;   // 4 for RGBA
  std::vector<uint16_t> samples;  // row by row, channel by channel, as stored
};

struct ExrImage {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;  // R, G, B, A per pixel, row by row
};

bool ReadPng(const std::string& path, PngImage* out, std::string* error);
bool ReadExr(const std::string& path, ExrImage* out, std::string* error);
// Any float channels by name, interleaved in the order given (a channel the
// file lacks reads as 0), and whether a file has a channel.
bool ReadExrChannels(const std::string& path, const char* const* names, int channels, int* width, int* height,
                     std::vector<float>* data, std::string* error);
bool HasExrChannel(const std::string& path, const char* name);

}  // namespace standalone
