// Every kind of file the command writes, opened by the programs users open
// them with: FFmpeg, ImageMagick and OpenImageIO. Each reader's pixels are
// held against the command's own frame (its 32-bit float render) within
// what the format keeps, and the pixel aspect each reader reports against
// the one asked for. What a reader cannot do is listed below as a known
// limit, which the README repeats; a limit that goes away fails the test, so
// that the list stays true. The table of readers and formats is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command/output/image_reader.h"
#include "test_support/shell_line.h"
#include "tests/command/command_runner.h"

namespace {

namespace fs = std::filesystem;
using shell_line::Capture;
using shell_line::OnPath;
using shell_line::Quote;

#ifndef NERILUNE_COMMAND_PATH

TEST(FileReaders, NeedTheBuiltCommand) { GTEST_SKIP() << "the nerilune command is not part of this build"; }

#else

constexpr int kWidth = 64, kHeight = 36;
constexpr double kAspect = 10.0 / 11.0;
const char* const kAspectOption = "10/11";
// --region of the cropped EXR case: x, y, width, height.
constexpr int kRegion[4] = {8, 4, 32, 20};

// What a file's pixels are, in the reference's terms.
enum class Values {
  kAsRendered,  // the effect's sRGB-encoded values
  kLinear,      // the same with the sRGB curve undone
  kMap,         // a texture map: held against OpenImageIO's reading of the same file
};

struct Case {
  const char* name;
  const char* file;
  std::vector<std::string> args;
  Values values;
  // The largest difference from the reference the format's precision
  // allows (values 0..1), across every channel of every pixel; for lossy
  // formats, the largest mean difference.
  double tolerance;
  bool lossy = false;
};

// Lossless 8 and 16-bit files come from the effect's 8 and 16-bit renders,
// which round on their own: up to a step of the depth from the float frame.
const Case kCases[] = {
    {"PNG 8-bit", "p8.png", {}, Values::kAsRendered, 1.01 / 255},
    {"PNG 16-bit", "p16.png", {"--depth", "16"}, Values::kAsRendered, 2.01 / 32768},
    {"EXR float, linear", "linear.exr", {}, Values::kLinear, 1e-6},
    {"EXR half", "half.exr", {"--half"}, Values::kLinear, 1e-3},
    {"EXR float, as rendered", "as_rendered.exr", {"--exr-colors", "as-rendered"}, Values::kAsRendered, 1e-6},
    {"EXR float, region", "region.exr", {"--region", "8,4,32,20"}, Values::kLinear, 1e-6},
    {"TIFF 8-bit", "t8.tif", {}, Values::kAsRendered, 1.01 / 255},
    {"TIFF 16-bit", "t16.tif", {"--depth", "16"}, Values::kAsRendered, 2.01 / 32768},
    // (ImageMagick reads through its 16-bit quantum.)
    {"TIFF float", "t32.tif", {"--depth", "32"}, Values::kAsRendered, 1e-5},
    // Lossy: chroma at half resolution and quantised blocks.
    {"JPEG", "j.jpg", {}, Values::kAsRendered, 0.02, true},
    {"WebP", "w.webp", {}, Values::kAsRendered, 0.02, true},
    {"DPX 8-bit", "d8.dpx", {}, Values::kAsRendered, 1.01 / 255},
    {"DPX 16-bit", "d16.dpx", {"--depth", "16"}, Values::kAsRendered, 2.01 / 32768},
    {"height map (PNG 16-bit)", "height.png", {"--map", "height"}, Values::kMap, 0.5 / 65535},
    {"normal map (PNG 16-bit)", "normal.png", {"--map", "normal"}, Values::kMap, 0.5 / 65535},
};

enum Reader { kFfmpeg, kImageMagick, kOiio, kReaders };
const char* const kReaderNames[kReaders] = {"FFmpeg", "ImageMagick", "OpenImageIO"};

// What the readers cannot do, as Debian 12 ships them (the README's list).
enum class Lack { kCannotRead, kWrongPixels, kWrongAspect };
struct Limit {
  Reader reader;
  const char* case_name;
  Lack lack;
  const char* what;
};
const Limit kLimits[] = {
    {kFfmpeg, "TIFF float", Lack::kCannotRead, "FFmpeg 5.1 cannot read 32-bit float TIFF"},
    // FFmpeg takes pHYs's pixels per unit across over those down as the
    // aspect, the inverse of what they mean (libpng's
    // png_get_pixel_aspect_ratio and OpenImageIO read 10/11).
    {kFfmpeg, "PNG 8-bit", Lack::kWrongAspect, "FFmpeg reads PNG's pixel aspect inverted"},
    {kFfmpeg, "PNG 16-bit", Lack::kWrongAspect, "FFmpeg reads PNG's pixel aspect inverted"},
    {kFfmpeg, "height map (PNG 16-bit)", Lack::kWrongAspect, "FFmpeg reads PNG's pixel aspect inverted"},
    {kFfmpeg, "normal map (PNG 16-bit)", Lack::kWrongAspect, "FFmpeg reads PNG's pixel aspect inverted"},
    {kFfmpeg, "WebP", Lack::kWrongAspect, "WebP cannot carry a pixel aspect"},
    {kOiio, "WebP", Lack::kWrongAspect, "WebP cannot carry a pixel aspect"},
    // ImageMagick 6 takes every EXR as linear light (and shows it sRGB
    // encoded, rightly for linear files), whatever the file says.
    {kImageMagick, "EXR float, as rendered", Lack::kWrongPixels,
     "ImageMagick takes sRGB-encoded EXR values as linear and brightens them"},
    {kImageMagick, "EXR float, region", Lack::kWrongPixels,
     "ImageMagick fills an EXR's frame outside its data window with opaque white"},
    // It takes DPX as linear too, even the files it writes itself from an
    // sRGB picture: DPX has no code for the sRGB curve.
    {kImageMagick, "DPX 8-bit", Lack::kWrongPixels, "ImageMagick takes DPX values as linear and brightens them"},
    {kImageMagick, "DPX 16-bit", Lack::kWrongPixels, "ImageMagick takes DPX values as linear and brightens them"},
};

const Limit* FindLimit(Reader reader, const std::string& name, Lack lack) {
  const Limit* found = std::find_if(std::begin(kLimits), std::end(kLimits), [&](const Limit& l) {
    return l.reader == reader && name == l.case_name && l.lack == lack;
  });
  return found == std::end(kLimits) ? nullptr : found;
}

// RGBA floats, row by row from the top: what every reader is brought to.
struct Picture {
  bool read = false;
  std::string error;
  int width = 0, height = 0;
  std::vector<float> rgba;
  double aspect = 0;  // 0: the reader reports none
  double x_density = 0, y_density = 0;  // what ImageMagick reports instead
};

double ParseRatio(const std::string& text, char separator) {
  double num = 0, den = 0;
  std::istringstream in(text);
  char sep = 0;
  if (!(in >> num >> sep >> den) || sep != separator || num <= 0 || den <= 0) return 0;
  return num / den;
}

// FFmpeg: each picture decoded to the RGBA layout of its depth (8 or 16-bit
// integers, or planar float G, B, R, A), so that the conversion adds no
// rounding of its own; with the aspect ffprobe gives.
Picture ReadWithFfmpeg(const fs::path& file) {
  Picture pic;
  std::string probe;
  if (!Capture("ffprobe -v error -show_entries stream=width,height,sample_aspect_ratio,pix_fmt -of csv=p=0 " +
                   Quote(file.string()) + " 2>&1",
               &probe)) {
    pic.error = probe;
    return pic;
  }
  std::istringstream fields(probe);
  std::string w, h, sar, format;
  std::getline(fields, w, ',');
  std::getline(fields, h, ',');
  std::getline(fields, sar, ',');
  std::getline(fields, format);
  pic.width = std::atoi(w.c_str());
  pic.height = std::atoi(h.c_str());
  pic.aspect = ParseRatio(sar, ':');
  auto has = [&](const char* part) { return format.find(part) != std::string::npos; };
  const bool floats = has("f32") || has("f16");
  const bool wide = !floats && (has("64") || has("48") || has("16"));
  const size_t sample_size = floats ? sizeof(float) : wide ? sizeof(uint16_t) : 1;
  std::string raw;
  const bool ok = Capture("ffmpeg -v error -i " + Quote(file.string()) + " -f rawvideo -pix_fmt " +
                              (floats ? "gbrapf32le" : wide ? "rgba64le" : "rgba") + " - 2>/dev/null",
                          &raw);
  const size_t pixels = static_cast<size_t>(std::max(pic.width, 0)) * static_cast<size_t>(std::max(pic.height, 0));
  if (!ok || pixels == 0 || raw.size() != pixels * 4 * sample_size) {
    pic.error = "ffprobe: " + probe + " decoded " + std::to_string(raw.size()) + " bytes";
    return pic;
  }
  pic.rgba.resize(pixels * 4);
  if (floats) {
    std::vector<float> planes(pixels * 4);
    std::memcpy(planes.data(), raw.data(), raw.size());
    const int plane_of_channel[4] = {2, 0, 1, 3};
    for (size_t i = 0; i < pixels; ++i)
      for (size_t c = 0; c < 4; ++c) pic.rgba[i * 4 + c] = planes[pixels * static_cast<size_t>(plane_of_channel[c]) + i];
  } else if (wide) {
    std::vector<uint16_t> samples(pixels * 4);
    std::memcpy(samples.data(), raw.data(), raw.size());
    for (size_t i = 0; i < samples.size(); ++i) pic.rgba[i] = static_cast<float>(samples[i]) / 65535.0f;
  } else {
    for (size_t i = 0; i < raw.size(); ++i) pic.rgba[i] = static_cast<float>(static_cast<uint8_t>(raw[i])) / 255.0f;
  }
  pic.read = true;
  return pic;
}

// ImageMagick: 32-bit float RGBA. It reports densities (pixels per unit
// across and down), whose meaning it leaves to the program that uses them.
Picture ReadWithImageMagick(const fs::path& file) {
  Picture pic;
  std::string said;
  if (!Capture("identify -format '%w %h %x %y\\n' " + Quote(file.string()) + " 2>&1", &said)) {
    pic.error = said;
    return pic;
  }
  std::istringstream(said) >> pic.width >> pic.height >> pic.x_density >> pic.y_density;
  std::string raw;
  const bool ok = Capture("convert " + Quote(file.string()) +
                              " -depth 32 -define quantum:format=floating-point rgba:- 2>/dev/null",
                          &raw);
  const size_t samples = static_cast<size_t>(std::max(pic.width, 0)) * static_cast<size_t>(std::max(pic.height, 0)) * 4;
  if (!ok || samples == 0 || raw.size() != samples * sizeof(float)) {
    pic.error = "identify: " + said + " decoded " + std::to_string(raw.size()) + " bytes";
    return pic;
  }
  pic.rgba.resize(samples);
  std::memcpy(pic.rgba.data(), raw.data(), raw.size());
  pic.read = true;
  return pic;
}

// OpenImageIO: the data window, its channels widened to RGBA (one channel
// is grey, a missing alpha is opaque).
Picture ReadWithOiio(const fs::path& file) {
  Picture pic;
  nerilune_command::ImageInfo info;
  std::vector<float> samples;
  if (!nerilune_command::ReadImageFloats(file.string(), &info, &samples, &pic.error)) return pic;
  pic.width = info.width;
  pic.height = info.height;
  pic.aspect = info.pixel_aspect;
  const size_t pixels = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
  const int n = info.channels;
  if (n < 1 || samples.size() != pixels * static_cast<size_t>(n)) {
    pic.error = "unexpected sample count";
    return pic;
  }
  pic.rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    const float* s = &samples[i * static_cast<size_t>(n)];
    for (int c = 0; c < 3; ++c) pic.rgba[i * 4 + static_cast<size_t>(c)] = n >= 3 ? s[c] : s[0];
    pic.rgba[i * 4 + 3] = n == 4 || n == 2 ? s[n - 1] : 1.0f;
  }
  pic.read = true;
  return pic;
}

Picture Read(Reader reader, const fs::path& file) {
  switch (reader) {
    case kFfmpeg: return ReadWithFfmpeg(file);
    case kImageMagick: return ReadWithImageMagick(file);
    default: return ReadWithOiio(file);
  }
}

double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The picture a reader should give for a case: the whole frame, or a
// region's rectangle (OpenImageIO gives the data window; readers that give
// the display window fill the rest with transparent black).
Picture Expected(const Case& c, Values values, const Picture& reference, const Picture& oiio_of_file, int width,
                 int height) {
  if (values == Values::kMap) return oiio_of_file;
  Picture want = reference;
  if (values == Values::kLinear)
    for (size_t i = 0; i < want.rgba.size(); ++i)
      if (i % 4 != 3) want.rgba[i] = static_cast<float>(SrgbToLinear(want.rgba[i]));
  const bool region = std::find(c.args.begin(), c.args.end(), "--region") != c.args.end();
  if (!region) return want;
  const bool whole = width == kWidth && height == kHeight;
  Picture out;
  out.width = whole ? kWidth : kRegion[2];
  out.height = whole ? kHeight : kRegion[3];
  out.rgba.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4, 0.0f);
  for (int y = 0; y < kRegion[3]; ++y)
    for (int x = 0; x < kRegion[2]; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        const size_t from = (static_cast<size_t>(y + kRegion[1]) * kWidth + static_cast<size_t>(x + kRegion[0])) * 4;
        const size_t to = whole ? from : (static_cast<size_t>(y) * static_cast<size_t>(kRegion[2]) + static_cast<size_t>(x)) * 4;
        out.rgba[to + static_cast<size_t>(ch)] = want.rgba[from + static_cast<size_t>(ch)];
      }
  return out;
}

// ImageMagick shows a linear EXR as an sRGB picture, as a viewer should:
// what it gives is the effect's own values again, through its 16-bit
// quantum (a step of 8 bits at most).
Values Presented(Reader reader, const Case& c, double* tolerance) {
  if (reader == kImageMagick && c.values == Values::kLinear) {
    *tolerance = std::max(*tolerance, 1.01 / 255);
    return Values::kAsRendered;
  }
  return c.values;
}

struct Difference {
  double max = INFINITY, mean = INFINITY;
};

Difference Compare(const Picture& a, const Picture& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size() || a.rgba.empty()) return d;
  d.max = d.mean = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    const double diff = std::fabs(static_cast<double>(a.rgba[i]) - static_cast<double>(b.rgba[i]));
    d.max = std::max(d.max, diff);
    d.mean += diff;
  }
  d.mean /= static_cast<double>(a.rgba.size());
  return d;
}

bool ProgramsThere() {
  return OnPath("ffmpeg") && OnPath("ffprobe") && OnPath("convert") && OnPath("identify");
}

using FileReaders = command_test::CommandRunner;

TEST_F(FileReaders, EveryFileOpensWithItsPixelsAndAspectInEveryReader) {
  if (!ProgramsThere()) GTEST_SKIP() << "FFmpeg or ImageMagick is not installed (scripts/test installs them)";
  const std::vector<std::string> common = {"--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                           "--pixel-aspect", kAspectOption, "--quiet",
                                           // lines and bubbles in a frame this small
                                           "--set", "Pattern Size=20"};
  auto render = [&](const std::string& file, std::vector<std::string> args) {
    std::vector<std::string> line = {"render", "-o", file};
    line.insert(line.end(), common.begin(), common.end());
    line.insert(line.end(), args.begin(), args.end());
    const command_test::Outcome r = Nerilune(line);
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
  };
  // The command's own frame: its float render, kept as the effect made it.
  render("reference.exr", {"--exr-colors", "as-rendered", "--compression", "none"});
  const Picture reference = ReadWithOiio(dir_ / "reference.exr");
  ASSERT_TRUE(reference.read) << reference.error;
  ASSERT_EQ(reference.width, kWidth);

  std::ostringstream table;
  table << "| file | FFmpeg | ImageMagick | OpenImageIO |\n|---|---|---|---|\n";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    render(c.file, c.args);
    const Picture oiio_of_file = ReadWithOiio(dir_ / c.file);
    table << "| " << c.name;
    for (int r = 0; r < kReaders; ++r) {
      const Reader reader = static_cast<Reader>(r);
      SCOPED_TRACE(kReaderNames[r]);
      const Picture got = Read(reader, dir_ / c.file);
      if (const Limit* unreadable = FindLimit(reader, c.name, Lack::kCannotRead)) {
        EXPECT_FALSE(got.read) << "a known limit no longer holds (README): " << unreadable->what;
        table << " | cannot read";
        continue;
      }
      if (!got.read) {
        ADD_FAILURE() << "cannot read " << c.file << ": " << got.error;
        table << " | FAILS";
        continue;
      }
      double tolerance = c.tolerance;
      const Values values = Presented(reader, c, &tolerance);
      const Difference d = Compare(got, Expected(c, values, reference, oiio_of_file, got.width, got.height));
      const double diff = c.lossy ? d.mean : d.max;
      std::ostringstream cell;
      cell << std::setprecision(2) << "max diff " << d.max;
      if (c.lossy) cell << ", mean " << d.mean;
      if (const Limit* wrong = FindLimit(reader, c.name, Lack::kWrongPixels)) {
        EXPECT_GT(diff, tolerance) << "a known limit no longer holds (README): " << wrong->what;
        cell << " (known)";
      } else {
        EXPECT_LE(diff, tolerance) << got.width << "x" << got.height;
      }
      if (reader == kImageMagick) {
        cell << std::setprecision(7) << ", density " << got.x_density << "x" << got.y_density;
      } else {
        cell << std::setprecision(4) << ", aspect " << got.aspect;
        const bool right = std::fabs(got.aspect - kAspect) < 1e-4;
        if (const Limit* wrong = FindLimit(reader, c.name, Lack::kWrongAspect)) {
          EXPECT_FALSE(right) << "a known limit no longer holds (README): " << wrong->what;
          cell << " (known)";
        } else {
          EXPECT_TRUE(right) << "pixel aspect " << got.aspect;
        }
      }
      table << " | " << cell.str();
    }
    table << " |\n";
  }
  std::cout << table.str();
}

#endif

}  // namespace
