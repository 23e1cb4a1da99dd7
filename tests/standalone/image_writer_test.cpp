// Image files: PNG and EXR contents per depth, and writes that either
// complete or leave nothing behind.
#include "standalone/image_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "standalone/file_commit.h"
#include "standalone/image_reader.h"

namespace standalone {
namespace {

namespace fs = std::filesystem;

class ImageWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("nerilune_image_writer_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run may have left, so that FilesInDir() starts from zero.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // Counts every entry directly in the folder, hidden names included, so a leftover temporary file
  // raises the number.
  size_t FilesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

// Builds a picture one row high whose pixels are given alpha first. Any depth other than 8 or 16
// takes the float branch. The values differ per channel, so a swapped order shows in the samples
// read back.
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
    // Full intensity is 32768 at this depth, not 65535. The second pixel has zero alpha but keeps
    // its colour, which shows whether the writer drops or multiplies it.
    static_cast<PF_Pixel16*>(data)[0] = PF_Pixel16{32768, 0, 16384, 1};
    static_cast<PF_Pixel16*>(data)[1] = PF_Pixel16{0, 32768, 100, 32767};
  } else {
    // 1.5 and -0.25 lie outside 0 to 1: a PNG has to clamp them and an EXR has to keep them.
    static_cast<PF_PixelFloat*>(data)[0] = PF_PixelFloat{1.0f, 1.5f, -0.25f, 0.5f};
    static_cast<PF_PixelFloat*>(data)[1] = PF_PixelFloat{0.5f, 0.2f, 0.4f, 0.8f};
  }
  return w;
}

TEST(Png16, HostChannelsScaleWithRounding) {
  // The scale is value * 65535 / 32768, rounded to the nearest whole number.
  EXPECT_EQ(Png16FromHost16(0), 0);
  EXPECT_EQ(Png16FromHost16(32768), 65535);
  EXPECT_EQ(Png16FromHost16(16384), 32768);  // 32767.5 rounds up
  EXPECT_EQ(Png16FromHost16(1), 2);          // 1.99997
  EXPECT_EQ(Png16FromHost16(40000), 65535);  // above full intensity: clamped
  // Floats are clamped to 0 to 1 before scaling; 0.5 gives 32767.5 and rounds up. Not-a-number has
  // to become 0, since it has no place in an integer sample.
  EXPECT_EQ(Png16FromFloat(-1.0f), 0);
  EXPECT_EQ(Png16FromFloat(2.0f), 65535);
  EXPECT_EQ(Png16FromFloat(0.5f), 32768);
  EXPECT_EQ(Png16FromFloat(std::nanf("")), 0);
}

TEST_F(ImageWriter, EightBitPngIsStraightRgba) {
  const OutputWorld w = TwoPixels(8);
  std::string error;
  ASSERT_TRUE(SaveImage(w, Path("a.png"), &error)) << error;
  PngImage png;
  ASSERT_TRUE(ReadPng(Path("a.png"), &png, &error)) << error;
  EXPECT_EQ(png.width, 2);
  EXPECT_EQ(png.height, 1);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.channels, 4);
  // Alpha moves from first to last. The second pixel keeps red 255 beside alpha 128; multiplied by
  // alpha, it would have been 128.
  const std::vector<uint16_t> expected = {10, 20, 30, 255, 255, 0, 1, 128};
  EXPECT_EQ(png.samples, expected);
}

TEST_F(ImageWriter, DeepWorldsGiveSixteenBitPngs) {
  std::string error;
  const OutputWorld w16 = TwoPixels(16);
  ASSERT_TRUE(SaveImage(w16, Path("b.png"), &error)) << error;
  PngImage png;
  ASSERT_TRUE(ReadPng(Path("b.png"), &png, &error)) << error;
  EXPECT_EQ(png.bit_depth, 16);
  // In the second pixel 100 becomes 199.997 and so 200, and 32767 becomes 65533. Red stays 65535
  // although alpha is 0.
  EXPECT_EQ(png.samples, (std::vector<uint16_t>{0, 32768, 2, 65535, 65535, 200, 65533, 0}));

  const OutputWorld w32 = TwoPixels(32);
  // The extension in capitals must select the PNG format too.
  ASSERT_TRUE(SaveImage(w32, Path("c.PNG"), &error)) << error;
  ASSERT_TRUE(ReadPng(Path("c.PNG"), &png, &error)) << error;
  EXPECT_EQ(png.bit_depth, 16);
  // 1.5 is cut to 65535 and -0.25 to 0, while 0.2, 0.4 and 0.8 scale to 13107, 26214 and 52428. A
  // float picture therefore loses range in a PNG but gets no premultiplication.
  EXPECT_EQ(png.samples, (std::vector<uint16_t>{65535, 0, 32768, 65535, 13107, 26214, 52428, 32768}));
}

TEST_F(ImageWriter, ExrHoldsFloatsPremultiplied) {
  const OutputWorld w = TwoPixels(32);
  std::string error;
  ASSERT_TRUE(SaveImage(w, Path("d.exr"), &error)) << error;
  ExrImage exr;
  ASSERT_TRUE(ReadExr(Path("d.exr"), &exr, &error)) << error;
  EXPECT_EQ(exr.width, 2);
  EXPECT_EQ(exr.height, 1);
  // Unclamped: 1.5 stays 1.5, -0.25 stays negative.
  EXPECT_EQ(exr.rgba, (std::vector<float>{1.5f, -0.25f, 0.5f, 1.0f, 0.1f, 0.2f, 0.4f, 0.5f}));
}

TEST_F(ImageWriter, UnknownExtensionWritesNothing) {
  const OutputWorld w = TwoPixels(8);
  std::string error;
  EXPECT_FALSE(SaveImage(w, Path("e.jpg"), &error));
  EXPECT_NE(error.find(".png or .exr"), std::string::npos);
  EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(ImageWriter, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string target = Path("f.png");
  std::ofstream(target) << "old contents";
  std::string error;
  // Calls CommitFile directly because its writer can be made to fail after some bytes are already
  // out.
  const bool ok = CommitFile(
      target,
      [](int fd, std::string* err) {
        EXPECT_EQ(write(fd, "half a file", 11), 11);
        *err = "disk full";
        return false;
      },
      &error);
  EXPECT_FALSE(ok);
  // The writer supplies only the reason; CommitFile puts the target's name in front of it.
  EXPECT_EQ(error, "cannot write " + target + ": disk full");
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents");
  // The one remaining entry is the old file.
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ImageWriter, AWriterThatThrowsLeavesNoFile) {
  std::string error;
  // The exception must not escape CommitFile: its text becomes the reason, just as if the writer
  // had returned false. The lambda states its return type because it has no return statement to
  // deduce bool from.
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
  // Decoding succeeds only if the old text is gone, since "old" is no PNG.
  EXPECT_TRUE(ReadPng(target, &png, &error)) << error;
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(ImageWriter, AMissingFolderIsAnError) {
  const OutputWorld w = TwoPixels(8);
  std::string error;
  // Missing parent folders are not created. The test asks for some message without fixing its
  // words.
  EXPECT_FALSE(SaveImage(w, Path("no/such/folder/i.png"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace standalone
