// PNGs as the programs that open them see them: libpng itself (strictly:
// any warning or benign error fails), ImageMagick and FFmpeg each decode
// the file to exactly the samples the writer was given. The image data is
// deflated in segments on several threads, so the cases cover what cuts
// the stream: one pixel, rows shorter than a segment, many strips of
// several segments each, 8 and 16-bit, with and without alpha, and the
// stored and the slowest levels.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command/output/image_writer.h"
#include "emulated_host/sample_conversion.h"
#include "test_support/shell_line.h"

namespace nerilune_command {

using namespace emulated_host;
namespace {

namespace fs = std::filesystem;

struct Case {
  int width, height, depth;
  bool alpha;
  int level;  // -1: the default
};

// A pixel's channel from its place: noise over a ramp, so segments hold
// neither nothing nor noise alone.
unsigned Value(int x, int y, int c) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(c) * 83492791u;
  h ^= h >> 13;
  return ((static_cast<unsigned>(x + y) / 8) + (h & 15) + static_cast<unsigned>(c) * 40) & 0xff;
}

// The world, and the file's samples as bytes, high byte first.
void Picture(const Case& c, OutputWorld* world, std::string* expected) {
  WorldLayout layout{c.width, c.height, c.depth};
  layout.row_padding_bytes = 8;
  ASSERT_TRUE(world->Allocate(layout));
  expected->clear();
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      uint8_t* p = const_cast<uint8_t*>(world->Row(y)) + x * OutputWorld::BytesPerPixel(c.depth);
      // Without alpha the picture is laid on a background: opaque pixels
      // keep their colour exactly.
      const unsigned a = c.alpha ? Value(x, y, 3) : 255;
      const unsigned rgba[4] = {Value(x, y, 0), Value(x, y, 1), Value(x, y, 2), a};
      if (c.depth == 8) {
        *reinterpret_cast<PF_Pixel8*>(p) = PF_Pixel8{static_cast<A_u_char>(a), static_cast<A_u_char>(rgba[0]),
                                                     static_cast<A_u_char>(rgba[1]), static_cast<A_u_char>(rgba[2])};
        for (int k = 0; k < (c.alpha ? 4 : 3); ++k) expected->push_back(static_cast<char>(rgba[k]));
      } else {
        // 16-bit host samples run 0-32768; spread them over the range.
        unsigned host[4];
        for (int k = 0; k < 4; ++k) host[k] = rgba[k] == 255 ? 32768 : rgba[k] * 128 + static_cast<unsigned>(x % 97);
        *reinterpret_cast<PF_Pixel16*>(p) =
            PF_Pixel16{static_cast<A_u_short>(host[3]), static_cast<A_u_short>(host[0]),
                       static_cast<A_u_short>(host[1]), static_cast<A_u_short>(host[2])};
        for (int k = 0; k < (c.alpha ? 4 : 3); ++k) {
          const uint16_t v = Png16FromHost16(static_cast<uint16_t>(host[k]));
          expected->push_back(static_cast<char>(v >> 8));
          expected->push_back(static_cast<char>(v & 0xff));
        }
      }
    }
}

struct Strict {
  jmp_buf jump;
  std::string problem;
};
void OnError(png_structp png, png_const_charp message) {
  static_cast<Strict*>(png_get_error_ptr(png))->problem = message;
  longjmp(static_cast<Strict*>(png_get_error_ptr(png))->jump, 1);
}
void OnWarning(png_structp png, png_const_charp message) {
  static_cast<Strict*>(png_get_error_ptr(png))->problem = std::string("warning: ") + message;
}

// libpng's rows, as they are in the file; "" and the problem when it
// objects to anything.
std::string ReadWithLibpng(const std::string& path, std::string* problem) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  Strict strict;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &strict, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  std::string out;
  if (setjmp(strict.jump)) {
    out.clear();
  } else {
    png_set_benign_errors(png, 0);  // "extra compressed data" and the like are errors here
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_bytepp rows = png_get_rows(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
      out.append(reinterpret_cast<const char*>(rows[y]), row_bytes);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  *problem = strict.problem;
  return strict.problem.empty() ? out : "";
}

TEST(PngReaders, DecodeExactlyTheSamplesWritten) {
  const bool magick = shell_line::OnPath("convert"), ffmpeg = shell_line::OnPath("ffmpeg");
  const fs::path dir = fs::temp_directory_path() / ("nerilune_png_readers_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const Case cases[] = {
      {1, 1, 8, true, -1},       {7, 3, 8, false, -1},      {7, 3, 16, true, -1},
      {1921, 1081, 8, true, -1}, {1921, 1081, 8, false, -1}, {1921, 600, 16, true, -1},
      {1921, 600, 16, false, -1}, {500, 300, 8, true, 0},   {500, 300, 16, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.depth << "-bit, "
                                    << (c.alpha ? "RGBA" : "RGB") << ", level " << c.level);
    OutputWorld world;
    std::string expected;
    Picture(c, &world, &expected);
    const std::string path = (dir / "p.png").string();
    ImageSettings settings;
    if (!c.alpha) settings.background = PF_Pixel8{255, 0, 0, 0};
    settings.compression.level = c.level;
    std::string error;
    ASSERT_TRUE(SaveImage(world, PF_LRect{0, 0, c.width, c.height}, settings, path, &error)) << error;

    std::string problem;
    const std::string libpng = ReadWithLibpng(path, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(libpng.size(), expected.size());
    EXPECT_TRUE(libpng == expected) << "libpng";

    const std::string file = shell_line::Quote(path);
    const char* layout = c.alpha ? "rgba" : "rgb";
    std::string decoded;
    if (magick) {
      EXPECT_TRUE(shell_line::Capture("convert " + file + " -depth " + std::to_string(c.depth) + " -endian MSB " +
                                          layout + ":- 2>/dev/null",
                                      &decoded));
      EXPECT_TRUE(decoded == expected) << "ImageMagick";
    }
    if (ffmpeg) {
      const std::string pix_fmt = c.depth == 8 ? (c.alpha ? "rgba" : "rgb24") : (c.alpha ? "rgba64be" : "rgb48be");
      EXPECT_TRUE(shell_line::Capture("ffmpeg -nostdin -v error -i " + file + " -f rawvideo -pix_fmt " + pix_fmt +
                                          " - 2>/dev/null",
                                      &decoded));
      EXPECT_TRUE(decoded == expected) << "FFmpeg";
    }
  }
  fs::remove_all(dir);
  if (!magick || !ffmpeg) GTEST_SKIP() << "ImageMagick or FFmpeg is not installed: read with libpng alone";
}

}  // namespace
}  // namespace nerilune_command
