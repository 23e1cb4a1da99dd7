// Saving an output world as an image file: PNG (straight RGBA, 8 bits for
// 8-bit worlds, 16 bits for deeper ones) or OpenEXR (32-bit float RGBA,
// colour premultiplied by alpha as OpenEXR files carry it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standalone/output_world.h"

namespace standalone {

enum class ImageFormat { kPng, kExr };

// By the extension (".png" or ".exr", any case); false for anything else.
bool ImageFormatFromPath(const std::string& path, ImageFormat* format);

// The 16-bit PNG sample for a host channel: 0..32768 maps to 0..65535,
// rounded; float channels are clamped to 0..1 first (NaN gives 0).
uint16_t Png16FromHost16(uint16_t value);
uint16_t Png16FromFloat(float value);

// Write the whole file through fd (not closed); on failure *error is the
// reason alone.
bool WritePng(const OutputWorld& world, int fd, std::string* error);
bool WriteExr(const OutputWorld& world, int fd, std::string* error);

// The encoders under them, for pictures that are not output worlds (the
// texture maps): rows of 8 or 16-bit samples in PNG's own byte order with 1
// to 4 channels (grey, grey and alpha, RGB, RGBA), and interleaved float
// channels with the given names.
bool WritePngSamples(int fd, int width, int height, int bit_depth, int channels, unsigned char* const* rows,
                     std::string* error);
bool WriteExrChannels(int fd, int width, int height, const char* const* names, int channels, const float* data,
                      std::string* error);

// Writes the format the target's extension names, through a temporary file
// beside it (file_commit.h): on failure there is no new file and an
// existing one is unchanged.
bool SaveImage(const OutputWorld& world, const std::string& target, std::string* error);

}  // namespace standalone
