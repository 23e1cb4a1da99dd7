// Reading image files back through OpenImageIO, for tests, comparisons,
// the texture maps and the settings a render left in its file: the samples
// exactly as stored (straight alpha stays straight) and what the header says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nerilune_command {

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

// A file's header: where its pixels sit in the whole frame, how they are
// stored and the metadata the writer leaves.
struct ImageInfo {
  std::string format;  // OpenImageIO's name: "png", "openexr", ...
  int width = 0, height = 0, x = 0, y = 0;  // the data window
  int full_width = 0, full_height = 0, full_x = 0, full_y = 0;  // the display window
  int channels = 0;
  std::vector<std::string> channel_names;
  std::string sample_type;  // "uint8", "uint16", "half", "float"
  float pixel_aspect = 1.0f;
  std::string color_space, software, description, compression;
  std::vector<float> chromaticities;  // 8 values when the file has them
};

bool ReadImageInfo(const std::string& path, ImageInfo* info, std::string* error);
// Every sample as float (integers in 0..1 of full scale), interleaved as the
// file's channels are.
bool ReadImageFloats(const std::string& path, ImageInfo* info, std::vector<float>* samples, std::string* error);

bool ReadPng(const std::string& path, PngImage* out, std::string* error);
bool ReadExr(const std::string& path, ExrImage* out, std::string* error);
// Any float channels by name, interleaved in the order given (a channel the
// file lacks reads as 0), and whether a file has a channel.
bool ReadExrChannels(const std::string& path, const char* const* names, int channels, int* width, int* height,
                     std::vector<float>* data, std::string* error);
bool HasExrChannel(const std::string& path, const char* name);

}  // namespace nerilune_command
