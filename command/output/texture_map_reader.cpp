// Texture maps read back (for tests and comparisons), through the
// OpenImageIO reader.
#include <utility>

#include "command/output/image_format.h"
#include "command/output/image_reader.h"
#include "command/output/texture_maps.h"

namespace nerilune_command {

// An .exr file is told apart by its channels: one called Y is read as a height map, and without it
// R, G and B are asked for.
bool ReadMapImage(const std::string& path, MapImage* out, std::string* error) {
  ImageFormat format;
  if (!ImageFormatFromPath(path, &format) || (format != ImageFormat::kPng && format != ImageFormat::kExr)) {
    *error = path + ": texture maps are read from .png or .exr files";
    return false;
  }
  if (format == ImageFormat::kPng) {
    PngImage png;
    if (!ReadPng(path, &png, error)) return false;
    *out = BlankMap(png.width, png.height, png.channels);
    // Brings both depths to the same 0 to 1 range: 255 in an 8-bit file and 65535 in a 16-bit one
    // become 1.0, and an 8-bit 51 becomes 0.2.
    const double full = png.bit_depth == 16 ? 65535.0 : 255.0;
    for (size_t k = 0; k < out->data.size(); ++k) out->data[k] = static_cast<float>(png.samples[k] / full);
    return true;
  }
  const bool grey = HasExrChannel(path, "Y");
  const int channels = grey ? 1 : 3;
  int width = 0, height = 0;
  std::vector<float> data;
  if (!ReadExrChannels(path, MapChannelNames(channels), channels, &width, &height, &data, error)) return false;
  *out = BlankMap(width, height, channels);
  // Replaces the zeros from BlankMap, whose width, height and channels stay.
  out->data = std::move(data);
  return true;
}

}  // namespace nerilune_command
