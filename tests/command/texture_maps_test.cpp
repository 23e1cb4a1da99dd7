// Texture maps from heights: the normal map's convention and strength on
// heights whose slopes are known, its edges (wrapped for a tile, one-sided
// otherwise), the repeat and crop of pictures, and files that read back as
// written.
#include "command/output/texture_maps.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>

namespace nerilune_command {
namespace {

namespace fs = std::filesystem;

MapImage HeightOf(int width, int height, const std::function<double(int, int)>& h) {
  MapImage m;
  m.width = width;
  m.height = height;
  m.channels = 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.data.push_back(static_cast<float>(h(x, y)));
  return m;
}

// The stored normal back to its vector.
void Normal(const MapImage& n, int x, int y, double v[3]) {
  for (int c = 0; c < 3; ++c) v[c] = 2.0 * n.At(x, y, c) - 1.0;
}

// Planes of known slope: the normal leans against the rise, green follows
// the chosen convention, and the tilt is strength x span x slope.
TEST(TextureMaps, NormalsOfPlanesFollowTheConventionAndTheStrength) {
  struct Case {
    double rise_x, rise_y;  // height per pixel across and down the picture
    double strength, span_x, span_y;
    bool y_up;
  };
  const Case cases[] = {{0.01, 0.0, 1.0, 10.0, 10.0, true},  {0.0, 0.01, 1.0, 10.0, 10.0, true},
                        {0.0, 0.01, 1.0, 10.0, 10.0, false}, {-0.02, 0.005, 0.25, 40.0, 20.0, true},
                        {0.003, -0.004, 2.0, 100.0, 50.0, false}, {0.01, 0.01, 0.0, 10.0, 10.0, true}};
  for (const Case& c : cases) {
    const MapImage h = HeightOf(9, 7, [&](int x, int y) { return 0.5 + c.rise_x * x + c.rise_y * y; });
    NormalStyle style;
    style.strength = c.strength;
    style.span_x = c.span_x;
    style.span_y = c.span_y;
    style.y_up = c.y_up;
    const MapImage n = NormalsFromHeight(h, style);
    ASSERT_EQ(n.channels, 3);
    // Rising to the right faces left; rising down the picture faces up it.
    const double sx = -c.strength * c.span_x * c.rise_x;
    const double sy = (c.y_up ? 1.0 : -1.0) * c.strength * c.span_y * c.rise_y;
    const double len = std::sqrt(sx * sx + sy * sy + 1.0);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {  // the edges too: one-sided steps of a plane are its slope
        double v[3];
        Normal(n, x, y, v);
        EXPECT_NEAR(v[0], sx / len, 1e-5);
        EXPECT_NEAR(v[1], sy / len, 1e-5);
        EXPECT_NEAR(v[2], 1.0 / len, 1e-5);
      }
  }
}

// A tile's normals at its edges come from the opposite edge: a periodic
// height gives the normals of its own repeat, wherever the repeat is cut.
TEST(TextureMaps, ATileWrapsItsEdgesAndAPictureDoesNot) {
  const int w = 24, h = 16;
  const double kPi = 3.14159265358979323846;
  const auto wave = [&](int x, int y) {
    return 0.5 + 0.2 * std::sin(2 * kPi * x / w) * std::cos(2 * kPi * 2 * y / h);
  };
  NormalStyle style;
  style.span_x = style.span_y = 30.0;
  style.wrap = true;
  const MapImage tile = NormalsFromHeight(HeightOf(w, h, wave), style);
  // The same height shifted by a third of the tile each way.
  const MapImage shifted =
      NormalsFromHeight(HeightOf(w, h, [&](int x, int y) { return wave((x + w / 3) % w, (y + h / 3) % h); }), style);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(shifted.At(x, y, c), tile.At((x + w / 3) % w, (y + h / 3) % h, c));
  // Unwrapped, the edge columns differ from the wrapped ones.
  style.wrap = false;
  const MapImage picture = NormalsFromHeight(HeightOf(w, h, wave), style);
  EXPECT_NE(picture.At(0, 3, 0), tile.At(0, 3, 0));
  EXPECT_EQ(picture.At(5, 3, 0), tile.At(5, 3, 0));
}

TEST(TextureMaps, RepeatAndCrop) {
  const MapImage h = HeightOf(5, 3, [](int x, int y) { return 0.1 * x + 0.01 * y; });
  const MapImage sheet = RepeatMap(h, 3, 2);
  ASSERT_EQ(sheet.width, 15);
  ASSERT_EQ(sheet.height, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 15; ++x) ASSERT_EQ(sheet.At(x, y), h.At(x % 5, y % 3));
  const MapImage part = CropMap(sheet, 4, 2, 3, 2);
  ASSERT_EQ(part.width, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) ASSERT_EQ(part.At(x, y), sheet.At(4 + x, 2 + y));

  OutputWorld world, tiled;
  WorldLayout layout;
  layout.width = 4;
  layout.height = 3;
  layout.depth = 16;
  layout.row_padding_bytes = 6;
  layout.fill_byte = 7;
  ASSERT_TRUE(world.Allocate(layout));
  ASSERT_TRUE(RepeatWorld(world, 2, 3, &tiled));
  ASSERT_EQ(tiled.width(), 8);
  ASSERT_EQ(tiled.height(), 9);
  for (A_long y = 0; y < 9; ++y)
    for (A_long x = 0; x < 8; ++x) ASSERT_EQ(tiled.Pixel16(x, y).red, world.Pixel16(x % 4, y % 3).red);
}

// PNG: 16 bits, grey or RGB, each sample the nearest of 65536 levels; EXR:
// the floats themselves.
TEST(TextureMaps, FilesReadBackAsWritten) {
  const fs::path dir = fs::temp_directory_path() / ("nerilune_maps_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (int channels : {1, 3}) {
    MapImage m;
    m.width = 13;
    m.height = 6;
    m.channels = channels;
    for (int k = 0; k < 13 * 6 * channels; ++k) m.data.push_back(value(rng));
    for (const char* ext : {".png", ".exr"}) {
      const std::string path = (dir / ("map" + std::to_string(channels) + ext)).string();
      std::string error;
      ASSERT_TRUE(SaveMapImage(m, path, &error)) << error;
      MapImage back;
      ASSERT_TRUE(ReadMapImage(path, &back, &error)) << error;
      ASSERT_EQ(back.width, m.width);
      ASSERT_EQ(back.height, m.height);
      ASSERT_EQ(back.channels, channels);
      const double tolerance = std::string(ext) == ".png" ? 0.5 / 65535.0 + 1e-7 : 0.0;
      for (size_t k = 0; k < m.data.size(); ++k) ASSERT_NEAR(back.data[k], m.data[k], tolerance) << path;
    }
  }
  std::string error;
  EXPECT_FALSE(SaveMapImage(MapImage{}, (dir / "map.tif").string(), &error));
  EXPECT_NE(error.find(".png (16 bits) or .exr (float)"), std::string::npos) << error;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nerilune_command
