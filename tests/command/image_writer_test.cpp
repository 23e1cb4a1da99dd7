// Image files: what each format holds per depth (straight alpha kept,
// OpenEXR linear and premultiplied), metadata, strips, streams, and writes
// that either complete or leave nothing behind.
#include "command/output/image_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "command/output/file_commit.h"
#include "command/output/image_reader.h"
#include "emulated_host/sample_conversion.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on
namespace {

namespace fs = std::filesystem;

// Each test works in a directory of its own that is emptied before it and deleted after it.
// FilesInDir therefore counts just what the test's own writes left there, temporaries included,
// and the tests of failed writes rest on that count.
class ImageWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("nerilune_image_writer_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed leaves its directory behind; stale files in it would falsify the
    // counts and could pass for fresh output.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // The {} becomes a default-constructed iterator, which is the end of a directory listing, so the
  // distance is the number of entries at the top level.
  size_t FilesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

// Builds a 2x1 world whose channels differ from each other, so a swapped channel or a wrong scale
// shows. The host's pixels are ordered alpha, red, green, blue, while the files are read back as
// red, green, blue, alpha; the expected values in the tests are already reordered.
OutputWorld TwoPixels(int depth) {
  OutputWorld w;
  WorldLayout layout;
  layout.width = 2;
  layout.height = 1;
  layout.depth = depth;
  layout.row_padding_bytes = 16;  // padding must not leak into the file
  layout.fill_byte = 0x5A;
  EXPECT_TRUE(w.Allocate(layout));
  void* data = w.world()->data;
  if (depth == 8) {
    static_cast<PF_Pixel8*>(data)[0] = PF_Pixel8{255, 10, 20, 30};
    static_cast<PF_Pixel8*>(data)[1] = PF_Pixel8{128, 255, 0, 1};
  } else if (depth == 16) {
    // Full intensity is 32768 at this depth, not 65535. The second pixel has full red under zero
    // alpha, which survives only where colour is stored straight.
    static_cast<PF_Pixel16*>(data)[0] = PF_Pixel16{32768, 0, 16384, 1};
    static_cast<PF_Pixel16*>(data)[1] = PF_Pixel16{0, 32768, 100, 32767};
  } else {
    // Red above 1 and green below 0 tell the formats that clamp from those that keep floats as
    // they are.
    static_cast<PF_PixelFloat*>(data)[0] = PF_PixelFloat{1.0f, 1.5f, -0.25f, 0.5f};
    static_cast<PF_PixelFloat*>(data)[1] = PF_PixelFloat{0.5f, 0.2f, 0.4f, 0.8f};
  }
  return w;
}

// A world's whole rectangle.
PF_LRect Whole(const OutputWorld& w) {
  // Right and bottom are exclusive and the world's origin is included: a 2x1 world at (0, 0) gives
  // {0, 0, 2, 1}.
  const PF_EffectWorld& e = *w.world();
  return PF_LRect{e.origin_x, e.origin_y, e.origin_x + e.width, e.origin_y + e.height};
}

// Settings that leave out the sRGB decoding, so a test can expect the effect's own numbers in an
// OpenEXR file, changed only by the multiplication with alpha.
ImageSettings AsRendered() {
  ImageSettings s;
  s.exr_colors = ExrColors::kAsRendered;
  return s;
}

TEST_F(ImageWriter, EachFormatStoresTheEffectsValuesWithStraightAlpha) {
  // TwoPixels: (a 255, r 10, g 20, b 30) and (a 128, r 255, g 0, b 1) at 8
  // bits; the second pixel's red stays 255 only if nothing premultiplies.
  struct Case {
    const char* file;
    int depth;
    const char* sample_type;
    int channels;
    std::vector<float> expected;  // as read back, 0..1
    float tolerance;
  };
  const float u8 = 1.0f / 255, u16 = 1.0f / 65535;
  const std::vector<float> eight = {10 * u8, 20 * u8, 30 * u8, 1, 1, 0, 1 * u8, 128 * u8};
  // The host's 0..32768 is stretched to 0..65535 and rounded: 16384 becomes 32768, 1 becomes 2,
  // 100 becomes 200 (199.997) and 32767 becomes 65533.
  const std::vector<float> deep = {0, 32768 * u16, 2 * u16, 1, 1, 200 * u16, 65533 * u16, 0};
  // A tolerance of 0 asks for exact equality: these formats are lossless, and the reader's floats
  // must be the stored integer times the same 1/255 or 1/65535. The 32-bit TIFF keeps 1.5 and
  // -0.25 unclamped.
  const Case cases[] = {
      {"a.png", 8, "uint8", 4, eight, 0},
      {"b.png", 16, "uint16", 4, deep, 0},
      {"c.tif", 8, "uint8", 4, eight, 0},
      {"d.tiff", 16, "uint16", 4, deep, 0},
      {"e.tif", 32, "float", 4, {1.5f, -0.25f, 0.5f, 1, 0.2f, 0.4f, 0.8f, 0.5f}, 0},
      {"f.dpx", 8, "uint8", 4, eight, 0},
      {"g.dpx", 16, "uint16", 4, deep, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const OutputWorld w = TwoPixels(c.depth);
    std::string error;
    ASSERT_TRUE(SaveImage(w, Path(c.file), &error)) << error;
    ImageInfo info;
    std::vector<float> samples;
    ASSERT_TRUE(ReadImageFloats(Path(c.file), &info, &samples, &error)) << error;
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 1);
    // The values alone would not always show the depth they were stored at, so the type in the
    // file is compared as well.
    EXPECT_EQ(info.sample_type, c.sample_type);
    ASSERT_EQ(info.channels, c.channels);
    // This has to stop the test on a mismatch, since the loop below indexes both vectors by the
    // same i.
    ASSERT_EQ(samples.size(), c.expected.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(samples[i], c.expected[i], c.tolerance) << i;
  }
}

TEST_F(ImageWriter, LossyFormatsKeepOpaqueColourClose) {
  // JPEG has no alpha; WebP is lossy as the library writes it.
  OutputWorld w;
  WorldLayout layout{16, 16, 16};
  ASSERT_TRUE(w.Allocate(layout));
  // One flat colour leaves a lossy codec almost nothing to lose, so a tolerance of 3 is enough.
  // The values are chosen to land on whole 8-bit steps: 25700 / 32768 x 255 is 199.996. The
  // const_cast is needed because Pixel16 gives read access only.
  for (A_long y = 0; y < 16; ++y)
    for (A_long x = 0; x < 16; ++x)
      const_cast<PF_Pixel16&>(w.Pixel16(x, y)) = PF_Pixel16{32768, 25700, 12850, 6425};  // 200, 100, 50 of 255
  for (const char* name : {"a.jpg", "a.webp"}) {
    SCOPED_TRACE(name);
    std::string error;
    ASSERT_TRUE(SaveImage(w, Path(name), &error)) << error;
    PngImage image;  // any 8-bit file reads through the same path
    ASSERT_TRUE(ReadPng(Path(name), &image, &error)) << error;
    EXPECT_EQ(image.bit_depth, 8);
    // At least three rather than exactly three, because the two formats differ in whether they can
    // carry alpha; the checks below need just the colour.
    ASSERT_GE(image.channels, 3);
    EXPECT_NEAR(image.samples[0], 200, 3);
    EXPECT_NEAR(image.samples[1], 100, 3);
    EXPECT_NEAR(image.samples[2], 50, 3);
  }
}

TEST_F(ImageWriter, DeepPngSamplesScaleWithRounding) {
  // Both converters multiply by the file's full scale, round to nearest and clamp to 0..65535. The
  // pairs here pin the two ends, the halfway case and input outside the range.
  EXPECT_EQ(Png16FromHost16(0), 0);
  EXPECT_EQ(Png16FromHost16(32768), 65535);
  EXPECT_EQ(Png16FromHost16(16384), 32768);  // 32767.5 rounds up
  EXPECT_EQ(Png16FromHost16(1), 2);          // 1.99997
  EXPECT_EQ(Png16FromHost16(40000), 65535);  // above full intensity: clamped
  EXPECT_EQ(Png16FromFloat(-1.0f), 0);
  EXPECT_EQ(Png16FromFloat(2.0f), 65535);
  EXPECT_EQ(Png16FromFloat(0.5f), 32768);
  // NaN compares false with everything, so it can slip through a plain clamp, and converting it to
  // an integer is undefined; it has to come out as 0.
  EXPECT_EQ(Png16FromFloat(std::nanf("")), 0);

  const OutputWorld w32 = TwoPixels(32);
  std::string error;
  // The upper-case extension also checks that the format is recognised whatever its case.
  ASSERT_TRUE(SaveImage(w32, Path("c.PNG"), &error)) << error;
  PngImage png;
  ASSERT_TRUE(ReadPng(Path("c.PNG"), &png, &error)) << error;
  EXPECT_EQ(png.bit_depth, 16);
  // Colour is clamped but not multiplied by alpha: 1.5 gives 65535, -0.25 gives 0, and the second
  // pixel's 0.2 gives 13107 although its alpha is one half.
  EXPECT_EQ(png.samples, (std::vector<uint16_t>{65535, 0, 32768, 65535, 13107, 26214, 52428, 32768}));
}

TEST_F(ImageWriter, ExrAsRenderedHoldsTheEffectsFloatsPremultiplied) {
  const OutputWorld w = TwoPixels(32);
  std::string error;
  // The first pixel has alpha 1 and comes back unchanged. The second has alpha 0.5, so its 0.2,
  // 0.4, 0.8 are stored as 0.1, 0.2, 0.4.
  ASSERT_TRUE(SaveImage(w, Whole(w), AsRendered(), Path("d.exr"), &error)) << error;
  ExrImage exr;
  ASSERT_TRUE(ReadExr(Path("d.exr"), &exr, &error)) << error;
  EXPECT_EQ(exr.width, 2);
  EXPECT_EQ(exr.height, 1);
  // Unclamped: 1.5 stays 1.5, -0.25 stays negative.
  EXPECT_EQ(exr.rgba, (std::vector<float>{1.5f, -0.25f, 0.5f, 1.0f, 0.1f, 0.2f, 0.4f, 0.5f}));
  // Said to be sRGB-encoded where OpenImageIO looks, not left to pass for
  // linear light as the chromaticities alone would.
  ImageInfo info;
  ASSERT_TRUE(ReadImageInfo(Path("d.exr"), &info, &error)) << error;
  EXPECT_EQ(info.color_space, "sRGB");
}

TEST_F(ImageWriter, ExrIsLinearLightWithRec709PrimariesByDefault) {
  // The Cell Color red of 39/255 the effect writes at 8 bits is 0.0203
  // in linear light; alpha is not decoded, colour is premultiplied after.
  OutputWorld w;
  WorldLayout layout{2, 1, 8};
  ASSERT_TRUE(w.Allocate(layout));
  auto* px = static_cast<PF_Pixel8*>(w.world()->data);
  px[0] = PF_Pixel8{255, 39, 128, 255};
  // Alpha 51 is 0.2, which makes the order of the two steps visible. Red 255 decodes to 1 and is
  // then multiplied to 0.2; multiplying first and decoding 0.2 would give about 0.033. Blue 10 is
  // 0.0392, below the 0.04045 limit, so it takes the straight part of the curve: 0.0392 / 12.92 =
  // 0.0030353.
  px[1] = PF_Pixel8{51, 255, 0, 10};
  std::string error;
  // This overload takes no settings, so what the file holds is the default conversion.
  ASSERT_TRUE(SaveImage(w, Path("l.exr"), &error)) << error;
  ExrImage exr;
  ASSERT_TRUE(ReadExr(Path("l.exr"), &exr, &error)) << error;
  const float a = 51 / 255.0f;
  const std::vector<float> expected = {0.0202885f, 0.2158605f, 1.0f, 1.0f, a, 0, 0.0030353f * a, a};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(exr.rgba[i], expected[i], 2e-6f) << i;
  ImageInfo info;
  ASSERT_TRUE(ReadImageInfo(Path("l.exr"), &info, &error)) << error;
  // Pairs of x and y for red, green, blue and white, the white being D65.
  EXPECT_EQ(info.chromaticities, (std::vector<float>{0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f}));
  EXPECT_EQ(info.color_space, "linear");
  EXPECT_EQ(info.sample_type, "float");

  // The decoding, at its known points and past both ends.
  EXPECT_EQ(LinearFromSrgb(0.0f), 0.0f);
  EXPECT_EQ(LinearFromSrgb(1.0f), 1.0f);
  EXPECT_NEAR(LinearFromSrgb(0.04045f), 0.0031308f, 1e-7f);
  EXPECT_NEAR(LinearFromSrgb(0.5f), 0.2140411f, 1e-6f);
  // Negative input is mirrored, not clamped or turned into NaN by the power: the result for -0.5
  // is minus the result for 0.5.
  EXPECT_NEAR(LinearFromSrgb(-0.5f), -0.2140411f, 1e-6f);
  // Above 1 the curve simply continues; the formula gives about 2.54 for 1.5, where clamping would
  // give 1.
  EXPECT_GT(LinearFromSrgb(1.5f), 2.0f);
  // Close to the curve everywhere in 0..1.
  double worst = 0;
  for (int i = 0; i <= 100000; ++i) {
    // The value is rounded to float before the exact curve is computed, so both sides start from
    // the same number and the difference measures the function alone.
    const double v = static_cast<float>(i / 100000.0);
    const double exact = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    // The error is relative, but with a divisor of at least 0.001: near black the relative error
    // would be inflated, and at i = 0 the exact value is 0.
    worst = std::max(worst, std::fabs(LinearFromSrgb(static_cast<float>(v)) - exact) / std::max(exact, 1e-3));
  }
  EXPECT_LT(worst, 2.5e-7);  // about two float steps
}

TEST_F(ImageWriter, HalfExrRoundsToHalfFloats) {
  const OutputWorld w = TwoPixels(32);
  ImageSettings settings = AsRendered();
  // A half has 11 significant bits. Between 1/16 and 1/8 its steps are 1/16384, so 0.1 (1638.4
  // steps) becomes 1638/16384 = 0.099975586, while 1.5, -0.25 and 0.5 are exact.
  settings.half = true;
  std::string error;
  ASSERT_TRUE(SaveImage(w, Whole(w), settings, Path("h.exr"), &error)) << error;
  ImageInfo info;
  std::vector<float> samples;
  ASSERT_TRUE(ReadImageFloats(Path("h.exr"), &info, &samples, &error)) << error;
  EXPECT_EQ(info.sample_type, "half");
  // 0.1 and 0.2 are not halves: the nearest ones come back.
  EXPECT_EQ(samples, (std::vector<float>{1.5f, -0.25f, 0.5f, 1.0f, 0.099975586f, 0.19995117f, 0.39990234f, 0.5f}));
}

TEST_F(ImageWriter, MetadataRecordsTheRegionAspectSoftwareAndSettings) {
  // A 3x2 region at (5, 4) of a 20x10 frame, rendered as a world one pixel
  // short on the right: the missing column is transparent in the file.
  OutputWorld w;
  WorldLayout layout{2, 2, 8};
  layout.origin_x = 5;
  layout.origin_y = 4;
  // Every byte is 200, alpha included, so a pixel the world covers cannot be mistaken for the
  // transparent fill.
  layout.fill_byte = 200;
  ASSERT_TRUE(w.Allocate(layout));
  ImageSettings settings;
  settings.display = PF_LRect{0, 0, 20, 10};
  // A ratio other than 1 is needed here, or a writer that dropped it could still read back as the
  // usual square pixels.
  settings.pixel_aspect = 2.0;
  settings.software = "Nerilune 9.9";
  settings.settings_text = "# Nerilune parameter values\nPattern Size=300\n";
  // (TIFF keeps the settings too, but this library misplaces its position
  // when the pixels are not square.)
  for (const char* name : {"r.exr", "r.png"}) {
    SCOPED_TRACE(name);
    std::string error;
    // The region is x 5 to 7 and y 4 to 5. The world covers x 5 and 6 only, so the writer has to
    // fill column 7 itself and must not read past the row.
    ASSERT_TRUE(SaveImage(w, PF_LRect{5, 4, 8, 6}, settings, Path(name), &error)) << error;
    ImageInfo info;
    std::vector<float> samples;
    ASSERT_TRUE(ReadImageFloats(Path(name), &info, &samples, &error)) << error;
    EXPECT_EQ(info.software, "Nerilune 9.9");
    EXPECT_EQ(info.description, settings.settings_text);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.x, 5);
    EXPECT_EQ(info.y, 4);
    // 3 x 2 pixels with 4 channels. The loop below reads samples 8 to 11, which is the third pixel
    // of the first row, the uncovered one.
    ASSERT_EQ(samples.size(), 24u);
    EXPECT_GT(samples[3], 0.0f);  // the first pixel's alpha
    for (int c = 0; c < 4; ++c) EXPECT_EQ(samples[8 + c], 0.0f) << "uncovered pixel, channel " << c;
  }
  // OpenEXR keeps the whole frame as its display window and the aspect;
  // PNG keeps the aspect in its pHYs chunk.
  ImageInfo exr, png;
  std::string error;
  // These reads use the files the loop above left in the test's directory.
  ASSERT_TRUE(ReadImageInfo(Path("r.exr"), &exr, &error));
  EXPECT_EQ(exr.full_width, 20);
  EXPECT_EQ(exr.full_height, 10);
  EXPECT_EQ(exr.pixel_aspect, 2.0f);
  ASSERT_TRUE(ReadImageInfo(Path("r.png"), &png, &error));
  EXPECT_EQ(png.pixel_aspect, 2.0f);
  EXPECT_EQ(png.color_space, "sRGB");
}

TEST_F(ImageWriter, TallPicturesAreWrittenStripByStrip) {
  // More rows than one strip holds, each row its own values, at every depth.
  for (int depth : {8, 16, 32}) {
    SCOPED_TRACE(depth);
    OutputWorld w;
    WorldLayout layout{300, 700, depth};
    // Padding makes the distance between rows differ from width times pixel size, so a strip that
    // starts at a wrongly computed address picks up shifted data.
    layout.row_padding_bytes = 12;
    ASSERT_TRUE(w.Allocate(layout));
    for (A_long y = 0; y < 700; ++y)
      for (A_long x = 0; x < 300; ++x) {
        uint8_t* p = const_cast<uint8_t*>(w.Row(y)) + x * OutputWorld::BytesPerPixel(depth);
        // The red pattern changes with x and y, but repeats every 256 rows. At 16 and 32 bits blue
        // holds the whole row number and tells those rows apart too.
        const int v = (x * 7 + y * 13) % 256;
        if (depth == 8) *reinterpret_cast<PF_Pixel8*>(p) = PF_Pixel8{255, static_cast<A_u_char>(v), 0, static_cast<A_u_char>(y % 256)};
        // The largest value is 255 x 128 = 32640, which stays below full intensity, as does the
        // row number, at most 699.
        if (depth == 16) *reinterpret_cast<PF_Pixel16*>(p) = PF_Pixel16{32768, static_cast<A_u_short>(v * 128), 0, static_cast<A_u_short>(y)};
        if (depth == 32) *reinterpret_cast<PF_PixelFloat*>(p) = PF_PixelFloat{1, v / 255.0f, 0, static_cast<float>(y)};
      }
    std::string error;
    // With full alpha and no decoding the file's floats must equal the world's own, so the
    // comparison below can be exact at all three depths.
    ASSERT_TRUE(SaveImage(w, Whole(w), AsRendered(), Path("tall.exr"), &error)) << error;
    ExrImage exr;
    ASSERT_TRUE(ReadExr(Path("tall.exr"), &exr, &error)) << error;
    ASSERT_EQ(exr.rgba.size(), 300u * 700u * 4u);
    int wrong = 0;
    for (A_long y = 0; y < 700; ++y)
      for (A_long x = 0; x < 300; ++x) {
        float argb[4];
        w.PixelAsFloat(x, y, argb);
        const float* got = &exr.rgba[(static_cast<size_t>(y) * 300 + static_cast<size_t>(x)) * 4];
        // Mismatches are counted and reported once; an expectation per pixel could print up to
        // 210000 failures. The indices map the file's red, green, blue, alpha to the world's
        // alpha-first order.
        wrong += got[0] != argb[1] || got[2] != argb[3] || got[3] != argb[0];
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ImageWriter, PngCompressesOnTheThreadsAskedForToTheSameBytes) {
  EXPECT_EQ(PngHelperThreads(1), 0);  // --threads 1: the writing thread alone
  EXPECT_LE(PngHelperThreads(2), 1);
  EXPECT_LE(PngHelperThreads(0), 1);
  // A picture of several strips, each of several segments: the file does
  // not depend on how many threads compressed it.
  OutputWorld w;
  WorldLayout layout{1500, 700, 16};
  ASSERT_TRUE(w.Allocate(layout));
  for (A_long y = 0; y < 700; ++y)
    for (A_long x = 0; x < 1500; ++x)
      reinterpret_cast<PF_Pixel16*>(const_cast<uint8_t*>(w.Row(y)))[x] =
          PF_Pixel16{static_cast<A_u_short>(32768 - y), static_cast<A_u_short>(x * 21), static_cast<A_u_short>(y * 40),
                     static_cast<A_u_short>((x * y) % 32768)};
  std::string error, files[2];
  for (int threads : {1, 2}) {
    ImageSettings settings;
    settings.threads = threads;
    const std::string path = Path(threads == 1 ? "one.png" : "two.png");
    ASSERT_TRUE(SaveImage(w, Whole(w), settings, path, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    files[threads - 1] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_GT(files[0].size(), 1000u);
  EXPECT_TRUE(files[0] == files[1]);
}

TEST_F(ImageWriter, AStreamTakesFramesOneAfterTheOther) {
  const OutputWorld w = TwoPixels(8);
  int pipe_fds[2];
  // Both pictures are written before anything is read, so they have to fit the pipe's buffer
  // together. Larger ones would block the write forever in this single thread.
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string error;
  OutputTarget stream_target("-");
  // The descriptor stays the test's own: two SaveImage calls write to it in turn, so the first
  // must leave it open.
  stream_target.stream_fd = pipe_fds[1];
  for (ImageFormat format : {ImageFormat::kPng, ImageFormat::kExr}) {
    ImageSettings settings;
    // A stream has no extension to tell the format from, so the settings must name it.
    settings.format = format;
    ASSERT_TRUE(SaveImage(w, Whole(w), settings, stream_target, &error)) << error;
  }
  // The write end must be closed before the loop below: read returns 0 only once no writer is
  // left, and would otherwise wait without end.
  close(pipe_fds[1]);
  std::string stream;
  char chunk[4096];
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) stream.append(chunk, static_cast<size_t>(n));
  close(pipe_fds[0]);
  // The same bytes as the two files.
  ASSERT_TRUE(SaveImage(w, Path("s.png"), &error)) << error;
  ASSERT_TRUE(SaveImage(w, Path("s.exr"), &error)) << error;
  std::ifstream png(Path("s.png"), std::ios::binary), exr(Path("s.exr"), std::ios::binary);
  // The order is the one the loop wrote in, PNG and then OpenEXR; nothing may separate the frames
  // in the stream.
  const std::string files = std::string(std::istreambuf_iterator<char>(png), {}) +
                            std::string(std::istreambuf_iterator<char>(exr), {});
  EXPECT_EQ(stream.size(), files.size());
  // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
  EXPECT_TRUE(stream == files);
}

TEST(ImageFormats, NamesExtensionsAndCompressions) {
  struct Name {
    const char* text;
    bool by_path;
    bool ok;
    ImageFormat format;
  };
  // Case does not matter and only the last extension of the file's own name counts:
  // "dir.exr/a.tiff" is TIFF, and the dot in "dir.png/a" belongs to the folder. A bare ".png" is a
  // name without an extension.
  const Name names[] = {
      {"a.PNG", true, true, ImageFormat::kPng},    {"dir.exr/a.tiff", true, true, ImageFormat::kTiff},
      {"a.jpeg", true, true, ImageFormat::kJpeg},  {"a.webp", true, true, ImageFormat::kWebp},
      {"a.dpx", true, true, ImageFormat::kDpx},    {"a.exr.txt", true, false, ImageFormat::kPng},
      {".png", true, false, ImageFormat::kPng},    {"dir.png/a", true, false, ImageFormat::kPng},
      {"jpg", false, true, ImageFormat::kJpeg},    {"OpenEXR", false, true, ImageFormat::kExr},
      {"gif", false, false, ImageFormat::kPng},
  };
  for (const Name& n : names) {
    // The format is compared only after a success; the one in a refused row is just a filler.
    ImageFormat format = ImageFormat::kPng;
    const bool ok = n.by_path ? ImageFormatFromPath(n.text, &format) : ImageFormatFromName(n.text, &format);
    EXPECT_EQ(ok, n.ok) << n.text;
    if (ok) {
      EXPECT_EQ(format, n.format) << n.text;
    }
  }
  struct Compression {
    ImageFormat format;
    const char* text;
    bool ok;
  };
  // PNG takes levels up to 9. JPEG takes a quality, where 100 is accepted and 0 is refused.
  // OpenEXR and TIFF take method names, each from its own list, so "piz" is good for one and
  // refused for the other.
  const Compression compressions[] = {
      {ImageFormat::kPng, "0", true},     {ImageFormat::kPng, "9", true},     {ImageFormat::kPng, "10", false},
      {ImageFormat::kPng, "zip", false},  {ImageFormat::kExr, "piz", true},   {ImageFormat::kExr, "dwaa", true},
      {ImageFormat::kExr, "none", true},  {ImageFormat::kExr, "6", false},    {ImageFormat::kTiff, "lzw", true},
      {ImageFormat::kTiff, "piz", false}, {ImageFormat::kJpeg, "100", true},  {ImageFormat::kJpeg, "0", false},
      {ImageFormat::kWebp, "5", false},   {ImageFormat::kDpx, "none", false},
  };
  for (const Compression& c : compressions) {
    std::string error;
    FileCompression read;
    EXPECT_EQ(ParseCompression(c.format, c.text, &read, &error), c.ok) << FormatName(c.format) << " " << c.text;
    if (c.ok) {
      // A number for PNG and JPEG, a method's name for the others.
      const bool numbered = c.format == ImageFormat::kPng || c.format == ImageFormat::kJpeg;
      // Just one of the two fields is set: "9" for PNG gives level 9 and an empty method, "piz"
      // gives method "piz" and leaves the level at -1.
      EXPECT_EQ(read.level, numbered ? std::atoi(c.text) : -1) << c.text;
      EXPECT_EQ(read.method, numbered ? "" : c.text) << c.text;
    }
    if (!c.ok) {
      EXPECT_NE(error.find("--compression"), std::string::npos) << error;
    }
  }
  EXPECT_EQ(DefaultDepth(ImageFormat::kExr), 32);
  EXPECT_EQ(DefaultDepth(ImageFormat::kTiff), 8);
}

TEST_F(ImageWriter, UnknownExtensionWritesNothing) {
  const OutputWorld w = TwoPixels(8);
  std::string error;
  EXPECT_FALSE(SaveImage(w, Path("e.gif"), &error));
  EXPECT_NE(error.find("PNG (.png), OpenEXR (.exr)"), std::string::npos) << error;
  // The format is settled before a file is created, so not even an empty one or a temporary
  // remains.
  EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(ImageWriter, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string target = Path("f.png");
  std::ofstream(target) << "old contents";
  std::string error;
  // The writer puts 11 bytes into the descriptor it is given and then reports failure. Those bytes
  // must not reach the target, which is why CommitFile cannot hand out the target file itself.
  const bool ok = CommitFile(
      target,
      [](int fd, std::string* err) {
        EXPECT_EQ(write(fd, "half a file", 11), 11);
        *err = "disk full";
        return false;
      },
      &error);
  EXPECT_FALSE(ok);
  // The writer supplies only the reason; CommitFile adds the prefix and the path the caller asked
  // for.
  EXPECT_EQ(error, "cannot write " + target + ": disk full");
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents");
  // The one file is the old target; a second would be the abandoned temporary.
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ImageWriter, AWriterThatThrowsLeavesNoFile) {
  std::string error;
  // An exception takes the same way out as a returned false: its text becomes the reason and the
  // temporary is removed. The lambda spells out its return type because a body that only throws
  // would be deduced as void.
  EXPECT_FALSE(CommitFile(
      Path("g.png"), [](int, std::string*) -> bool { throw std::runtime_error("boom"); }, &error));
  EXPECT_EQ(error, "cannot write " + Path("g.png") + ": boom");
  EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(ImageWriter, ASuccessfulWriteReplacesTheOldFile) {
  const std::string target = Path("h.png");
  std::ofstream(target) << "old";
  const OutputWorld w = TwoPixels(8);
  std::string error;
  ASSERT_TRUE(SaveImage(w, target, &error)) << error;
  PngImage png;
  EXPECT_TRUE(ReadPng(target, &png, &error)) << error;
  // The new picture took over the old name, with neither a backup nor a temporary beside it.
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ImageWriter, AMissingFolderIsAnError) {
  const OutputWorld w = TwoPixels(8);
  std::string error;
  // Missing folders are not created on the way; the write fails and must say something.
  EXPECT_FALSE(SaveImage(w, Path("no/such/folder/i.png"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace nerilune_command
