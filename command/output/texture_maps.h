// Texture maps made from the effect's "Height Map" output, for 3D and game
// work: the height as one channel, a tangent-space normal map derived from
// it, and a sheet of a picture repeated to check that a tile repeats
// without a seam. Files: 16-bit PNG (grey, or RGB for normals) or 32-bit
// float OpenEXR (channel Y, or R, G, B).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "emulated_host/output_world.h"
#include "command/output/image_format.h"
#include "command/output/image_writer.h"
#include "command/output/output_target.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

// Float channels, interleaved, row by row from the top.
struct MapImage {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 (height) or 3 (normal)
  std::vector<float> data;

  float At(int x, int y, int c = 0) const {
    return data[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                    static_cast<size_t>(channels) + static_cast<size_t>(c)];
  }
};

// A map of zeros.
MapImage BlankMap(int width, int height, int channels);
// The OpenEXR channel names of a map: "Y" for heights, R, G, B for normals.
const char* const* MapChannelNames(int channels);

// The height of a "Height Map" render: its grey (the red channel) in 0..1.
MapImage HeightFromWorld(const OutputWorld& world);

// How the normals are derived: the height, 0 to 1, rises `strength` times
// span_x pixels against distances across the picture, and strength times
// span_y against distances down it (the two spans differ with a pixel
// aspect or a stretched tile). The normal (x, y, z) is stored as
// 0.5 + 0.5 * each component: +x to the right, +y up the picture (OpenGL)
// or down it (y_up false: DirectX), +z out of the surface.
struct NormalStyle {
  double strength = 1.0;
  double span_x = 1.0;
  double span_y = 1.0;
  bool y_up = true;
  bool wrap = false;  // the picture is a tile: its edges neighbour each other
};

// Central differences of the height; at the edges of a picture that is not
// a tile, one-sided ones.
MapImage NormalsFromHeight(const MapImage& height, const NormalStyle& style);

// The rectangle [x, x + width) x [y, y + height) of the image.
MapImage CropMap(const MapImage& image, int x, int y, int width, int height);

// The picture repeated columns x rows times.
MapImage RepeatMap(const MapImage& image, int columns, int rows);
bool RepeatWorld(const OutputWorld& world, int columns, int rows, OutputWorld* out);

// By the target's extension: .png as 16-bit grey or RGB, .exr as float Y or
// R, G, B. Written whole or not at all (file_commit.h). From settings: the
// format when given (standard output has no extension; else the file name's
// extension decides, and a map is PNG or OpenEXR), and the software, pixel
// aspect and parameter values every picture the command writes records, so
// that `--params map.png` gives the look back as it does for a colour frame.
bool SaveMapImage(const MapImage& image, const OutputTarget& target, std::string* error,
                  const ImageSettings& settings = ImageSettings{});

// Reads a file SaveMapImage wrote, as floats in 0..1 (PNG) or as stored
// (EXR); for tests and comparisons.
bool ReadMapImage(const std::string& path, MapImage* out, std::string* error);

}  // namespace nerilune_command
