/*
 * Takes the height from a rendered world, derives normals from it, crops or repeats maps, and
 * encodes a map as PNG or OpenEXR. Each map operation returns a new MapImage that BlankMap sized,
 * with Index giving the offsets, and leaves its input unchanged. RepeatWorld does the same tiling
 * on the raw bytes of a world, so the pixel depth is kept. SaveMapImage settles the format first,
 * then gives WriteOutput a callback that encodes into the descriptor it receives.
 */
#include "command/output/texture_maps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "command/output/image_writer.h"
#include "emulated_host/sample_conversion.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

// Offset of a pixel's first channel, counted in floats. In a map 4 wide with 3 channels, pixel (1,
// 2) starts at (2 * 4 + 1) * 3 = 27. The factors are widened first so that a large map does not
// overflow int.
size_t Index(const MapImage& m, int x, int y) {
  return (static_cast<size_t>(y) * static_cast<size_t>(m.width) + static_cast<size_t>(x)) *
         static_cast<size_t>(m.channels);
}

}  // namespace

MapImage BlankMap(int width, int height, int channels) {
  MapImage m;
  m.width = width;
  m.height = height;
  m.channels = channels;
  m.data.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels), 0.0f);
  return m;
}

const char* const* MapChannelNames(int channels) {
  static const char* const kGrey[] = {"Y"};
  static const char* const kColour[] = {"R", "G", "B"};
  return channels == 1 ? kGrey : kColour;
}

namespace {

// The neighbours of i along a side of n pixels and the distance between
// them: across the edge of a tile, or one-sided at the edge of a picture.
void Neighbours(int i, int n, bool wrap, int* lo, int* hi, double* distance) {
  // In a tile of 4, i = 0 gets neighbours 3 and 1, which are two steps apart across the seam.
  // Without wrap it gets 0 and 1 at distance 1, and a side of one pixel gives distance 0, which
  // the caller must test before dividing.
  if (wrap) {
    *lo = i == 0 ? n - 1 : i - 1;
    *hi = i + 1 == n ? 0 : i + 1;
    *distance = 2.0;
    return;
  }
  *lo = i > 0 ? i - 1 : i;
  *hi = i + 1 < n ? i + 1 : i;
  *distance = *hi - *lo;
}

// ---- files -------------------------------------------------------------------

// 16-bit samples: the map's values clamped to 0..1.
bool WriteMapPng(const MapImage& m, const SampleImage& about, int fd, std::string* error) {
  // The image below borrows this buffer, so it has to live until WriteSamples returns. Size,
  // channel count and metadata come from the caller's description.
  std::vector<uint16_t> samples(m.data.size());
  std::transform(m.data.begin(), m.data.end(), samples.begin(), Png16FromFloat);
  SampleImage image = about;
  image.names = nullptr;
  image.type = SampleType::kUint16;
  image.data = samples.data();
  return WriteSamples(image, ImageFormat::kPng, fd, error);
}


}  // namespace

MapImage HeightFromWorld(const OutputWorld& world) {
  MapImage m = BlankMap(world.width(), world.height(), 1);
  float argb[4];
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      world.PixelAsFloat(x, y, argb);
      // Index 0 of the pixel is alpha, so 1 is red.
      m.data[Index(m, x, y)] = argb[1];
    }
  return m;
}

MapImage NormalsFromHeight(const MapImage& h, const NormalStyle& style) {
  MapImage n = BlankMap(h.width, h.height, 3);
  const double kx = style.strength * style.span_x, ky = style.strength * style.span_y;
  for (int y = 0; y < h.height; ++y) {
    int y0, y1;
    double dy;
    Neighbours(y, h.height, style.wrap, &y0, &y1, &dy);
    for (int x = 0; x < h.width; ++x) {
      int x0, x1;
      double dx;
      Neighbours(x, h.width, style.wrap, &x0, &x1, &dx);
      // Slopes down the picture's rows and across its columns; a flat
      // picture side (one pixel) has none.
      const double sx = dx > 0.0 ? (static_cast<double>(h.At(x1, y)) - h.At(x0, y)) / dx : 0.0;
      const double sy = dy > 0.0 ? (static_cast<double>(h.At(x, y1)) - h.At(x, y0)) / dy : 0.0;
      // The normal of a height surface is (-slope x, -slope y, 1). Because sy is measured down the
      // rows, an upward y axis flips its sign once more.
      const double nx = -kx * sx;
      const double ny = style.y_up ? ky * sy : -ky * sy;  // rows run down the picture
      const double len = std::sqrt(nx * nx + ny * ny + 1.0);
      float* out = n.data.data() + Index(n, x, y);
      // The length is at least 1, so the division is defined. A flat spot stores (0.5, 0.5, 1); nx
      // = -1 with ny = 0 has length 1.414 and stores about (0.146, 0.5, 0.854).
      out[0] = static_cast<float>(0.5 + 0.5 * nx / len);
      out[1] = static_cast<float>(0.5 + 0.5 * ny / len);
      out[2] = static_cast<float>(0.5 + 0.5 / len);
    }
  }
  return n;
}

MapImage CropMap(const MapImage& image, int x0, int y0, int width, int height) {
  MapImage m = BlankMap(width, height, image.channels);
  // Floats in one row of the rectangle. The rectangle must lie inside the image, as the copy takes
  // its bounds as given.
  const size_t run = static_cast<size_t>(width) * static_cast<size_t>(image.channels);
  for (int y = 0; y < height; ++y)
    std::memcpy(m.data.data() + Index(m, 0, y), image.data.data() + Index(image, x0, y0 + y), run * sizeof(float));
  return m;
}

MapImage RepeatMap(const MapImage& image, int columns, int rows) {
  MapImage m = BlankMap(image.width * columns, image.height * rows, image.channels);
  const size_t run = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
  // With 2 source rows, row 5 of the sheet copies source row 1.
  for (int y = 0; y < m.height; ++y)
    for (int c = 0; c < columns; ++c)
      std::memcpy(m.data.data() + Index(m, c * image.width, y), image.data.data() + Index(image, 0, y % image.height),
                  run * sizeof(float));
  return m;
}

bool RepeatWorld(const OutputWorld& world, int columns, int rows, OutputWorld* out) {
  WorldLayout layout;
  layout.width = world.width() * columns;
  layout.height = world.height() * rows;
  layout.depth = world.depth();
  if (!out->Allocate(layout)) return false;
  // Bytes of picture in one source row, without padding. The destination is stepped by its own
  // rowbytes instead, which need not equal columns * run.
  const size_t run = static_cast<size_t>(world.width()) * static_cast<size_t>(OutputWorld::BytesPerPixel(world.depth()));
  PF_EffectWorld& dst = *out->world();
  for (A_long y = 0; y < layout.height; ++y) {
    const uint8_t* src = world.Row(y % world.height());
    uint8_t* row = static_cast<uint8_t*>(static_cast<void*>(dst.data)) + static_cast<size_t>(y) * dst.rowbytes;
    for (int c = 0; c < columns; ++c) std::memcpy(row + run * static_cast<size_t>(c), src, run);
  }
  return true;
}

bool SaveMapImage(const MapImage& image, const OutputTarget& target, std::string* error,
                  const ImageSettings& settings) {
  ImageFormat format = ImageFormat::kPng;
  // A format in the settings wins, and the target's name is then not looked at; the PNG set above
  // is only a starting value.
  if (settings.format) format = *settings.format;
  const bool known = settings.format || ImageFormatFromPath(target.name, &format);
  if (!known || (format != ImageFormat::kPng && format != ImageFormat::kExr)) {
    *error = target.name + ": texture maps are written as .png (16 bits) or .exr (float) files";
    return false;
  }
  SampleImage samples;
  samples.width = image.width;
  samples.height = image.height;
  samples.channels = image.channels;
  samples.names = MapChannelNames(image.channels);
  samples.data = image.data.data();
  samples.software = settings.software;
  samples.description = settings.settings_text;
  samples.pixel_aspect = settings.pixel_aspect;
  return WriteOutput(
      target,
      [&](int fd, std::string* err) {
        // PNG needs a converted 16-bit copy, while OpenEXR is encoded from the map's own floats,
        // so values outside 0 to 1 are not clamped here.
        if (format == ImageFormat::kPng) return WriteMapPng(image, samples, fd, err);
        return WriteSamples(samples, ImageFormat::kExr, fd, err);
      },
      error);
}

}  // namespace nerilune_command
