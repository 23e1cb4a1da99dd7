// Whether an existing frame file is a whole picture: every format the
// command writes, whole and cut short in the ways a crash, a full disk or an
// interrupted copy leaves it (--skip-existing renders those again).
#include "command/output/frame_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "command/output/image_writer.h"
#include "command/output/oiio_plugin.h"

namespace nerilune_command {
namespace {

namespace fs = std::filesystem;

class FrameCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("nerilune_frame_check_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A 40x30 picture with some variety, so that compressed files have a body.
OutputWorld Picture() {
  OutputWorld w;
  WorldLayout layout;
  layout.width = 40;
  layout.height = 30;
  layout.depth = 8;
  EXPECT_TRUE(w.Allocate(layout));
  PF_Pixel8* p = static_cast<PF_Pixel8*>(w.world()->data);
  const A_long stride = w.world()->rowbytes / static_cast<A_long>(sizeof(PF_Pixel8));
  for (A_long y = 0; y < 30; ++y)
    for (A_long x = 0; x < 40; ++x)
      p[y * stride + x] = PF_Pixel8{255, static_cast<A_u_char>(x * 6), static_cast<A_u_char>(y * 8),
                                    static_cast<A_u_char>((x * y) & 255)};
  return w;
}

void Truncate(const fs::path& file, uintmax_t size) { fs::resize_file(file, size); }

TEST_F(FrameCheck, WholeFilesPassAndCutOrEmptyOnesDoNot) {
  const struct {
    const char* name;
    ImageFormat format;
  } formats[] = {{"f.png", ImageFormat::kPng},  {"f.exr", ImageFormat::kExr},  {"f.tif", ImageFormat::kTiff},
                 {"f.jpg", ImageFormat::kJpeg}, {"f.webp", ImageFormat::kWebp}, {"f.dpx", ImageFormat::kDpx}};
  const OutputWorld picture = Picture();
  for (const auto& f : formats) {
    const fs::path file = dir_ / f.name;
    std::string error;
    if (f.format != ImageFormat::kPng && f.format != ImageFormat::kExr && !OiioPluginCanWrite(f.format, &error)) {
      ADD_FAILURE() << f.name << ": " << error;
      continue;
    }
    ASSERT_TRUE(SaveImage(picture, file.string(), &error)) << error;
    const uintmax_t size = fs::file_size(file);
    EXPECT_TRUE(FrameFileIsWhole(file.string(), f.format)) << f.name << " whole";
    // Cut: the last byte gone, half, the first 100 bytes, nothing.
    for (const uintmax_t cut : {size - 1, size / 2, uintmax_t{100}, uintmax_t{0}}) {
      const fs::path copy = dir_ / ("cut_" + std::to_string(cut) + "_" + f.name);
      fs::copy_file(file, copy);
      Truncate(copy, cut);
      EXPECT_FALSE(FrameFileIsWhole(copy.string(), f.format)) << f.name << " cut to " << cut << " of " << size;
    }
  }
  // Not files of their format, nor files at all.
  std::ofstream(dir_ / "text.png") << "not a picture, but long enough to have a header's worth of bytes";
  EXPECT_FALSE(FrameFileIsWhole((dir_ / "text.png").string(), ImageFormat::kPng));
  EXPECT_FALSE(FrameFileIsWhole((dir_ / "f.png").string(), ImageFormat::kExr));
  EXPECT_FALSE(FrameFileIsWhole((dir_ / "missing.png").string(), ImageFormat::kPng));
  EXPECT_FALSE(FrameFileIsWhole(dir_.string(), ImageFormat::kPng));
  fs::create_symlink(dir_ / "nowhere.png", dir_ / "dangling.png");
  EXPECT_FALSE(FrameFileIsWhole((dir_ / "dangling.png").string(), ImageFormat::kPng));
}

}  // namespace
}  // namespace nerilune_command
