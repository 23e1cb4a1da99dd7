// The settings a PNG carries, in every kind of text chunk PNG has: plain
// (tEXt), compressed (zTXt) and international (iTXt). The pictures are made
// here with libpng and zlib directly, as another program would make them,
// not with our own writer.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "command/output/image_encoder.h"

namespace {

namespace fs = std::filesystem;

class PngSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("png_settings_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A 2x2 grey PNG with one "Description" text chunk of the given kind.
  std::string Write(const std::string& name, const std::string& description, int compression) {
    const std::string path = (dir_ / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      ADD_FAILURE() << "libpng could not write " << path;
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
      return path;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, 2, 2, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = compression;
    text.key = const_cast<char*>("Description");
    text.text = const_cast<char*>(description.c_str());
    text.text_length = description.size();
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    png_byte row[2] = {0, 255};
    png_write_row(png, row);
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
  }

  fs::path dir_;
};

std::string Settings(size_t lines) {
  std::string text = "# Nerilune parameter values\n";
  for (size_t i = 0; i < lines; ++i) text += "Pattern Size=" + std::to_string(20 + i % 900) + "\n";
  return text;
}

TEST_F(PngSettings, EveryKindOfTextChunkGivesTheWholeText) {
  const struct {
    const char* name;
    int compression;
    size_t lines;
  } kCases[] = {
      {"plain.png", PNG_TEXT_COMPRESSION_NONE, 100},
      {"compressed.png", PNG_TEXT_COMPRESSION_zTXt, 100},
      {"international.png", PNG_ITXT_COMPRESSION_NONE, 100},
      {"international_compressed.png", PNG_ITXT_COMPRESSION_zTXt, 100},
      // Past the 8 MB libpng inflates by default; compressed, it is a small file.
      {"compressed_9mb.png", PNG_TEXT_COMPRESSION_zTXt, 9 * 1024 * 1024 / 17},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string settings = Settings(c.lines);
    std::string text, error;
    ASSERT_TRUE(nerilune_command::ReadPngDescription(Write(c.name, settings, c.compression), &text, &error)) << error;
    EXPECT_EQ(text.size(), settings.size());
    EXPECT_TRUE(text == settings);
  }
}

// A plain text with a NUL inside: libpng would hand over the part before
// it, and the rest of the settings would be lost without a word.
TEST_F(PngSettings, ANulInsideThePlainTextIsRefused) {
  const std::string path = Write("whole.png", "Pattern Size=250\n", PNG_TEXT_COMPRESSION_NONE);
  std::ifstream in(path, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string data = std::string("Description") + '\0' + "Pattern Size=250\n" + '\0' + "Rotation=30\n";
  std::string chunk = "tEXt" + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  chunk = be32(static_cast<uint32_t>(data.size())) + chunk + be32(static_cast<uint32_t>(crc));
  // In place of the whole text: after IHDR (8 + 25 bytes), before the rest.
  const size_t old_text = png.find("tEXt") - 4;
  const size_t old_length = 12 + (static_cast<unsigned char>(png[old_text + 2]) << 8 |
                                  static_cast<unsigned char>(png[old_text + 3]));
  png.replace(old_text, old_length, chunk);
  std::ofstream(dir_ / "nul.png", std::ios::binary) << png;

  std::string text, error;
  EXPECT_FALSE(nerilune_command::ReadPngDescription((dir_ / "nul.png").string(), &text, &error));
  EXPECT_NE(error.find("holds a NUL byte at byte 17"), std::string::npos) << error;
}

}  // namespace
