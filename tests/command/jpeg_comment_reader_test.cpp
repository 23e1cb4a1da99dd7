// The JPEG settings reader on files from elsewhere: the comment is found
// among other segments, and a damaged or hostile file is refused with its
// reason, never read past its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "command/output/image_encoder.h"

namespace {

namespace fs = std::filesystem;

// Builds one JPEG segment: 0xFF, the marker, then a big-endian length that counts its own two
// bytes but not the marker's. "JFIF" is 4 bytes, so its length field is 6.
std::string Segment(int marker, const std::string& payload) {
  const size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

const std::string kSoi = "\xFF\xD8";
// Start of scan: the picture data follows it, so the reader can stop looking for comments here.
const std::string kSos = Segment(0xDA, std::string(10, '\0'));

struct Case {
  const char* name;
  std::string bytes;
  bool read;
  std::string want;  // the text, or a part of the error
};

TEST(JpegCommentReader, FindsTheCommentAndRefusesDamage) {
  // Bytes that include zeros need the string constructor with a length: "Wave Size=50" and its
  // terminator are 13. In the padding case substr(1) drops the segment's own 0xFF, so the three
  // before it are two fill bytes and the marker's.
  const Case cases[] = {
      {"comment among other segments", kSoi + Segment(0xE0, "JFIF") + Segment(0xE1, "Exif\0\0junk") +
                                           Segment(0xFE, "Random Seed=7") + kSos,
       true, "Random Seed=7"},
      {"a C string's terminator dropped", kSoi + Segment(0xFE, std::string("Wave Size=50\0", 13)) + kSos, true,
       "Wave Size=50"},
      {"padding before a marker", kSoi + "\xFF\xFF\xFF" + Segment(0xFE, "x=1").substr(1) + kSos, true, "x=1"},
      {"no comment: no settings", kSoi + Segment(0xE0, "JFIF") + kSos, true, ""},
      {"not a JPEG", "\x89PNG\r\n", false, "not a JPEG file"},
      {"empty", "", false, "not a JPEG file"},
      {"ends after the start", kSoi, false, "ends before its picture"},
      {"a length below two", kSoi + std::string("\xFF\xFE\x00\x01", 4), false, "damaged"},
      {"a comment longer than the file", kSoi + "\xFF\xFE\xFF\xFF" + "short", false, "ends inside its comment"},
      {"garbage where a marker belongs", kSoi + "abc", false, "damaged"},
      {"endless restart markers", kSoi + [] {
         std::string s;
         // Restart markers carry no length, so each is a valid step of two bytes; the reader has
         // to limit how many it follows.
         for (int i = 0; i < 5000; ++i) s += "\xFF\xD0";
         return s;
       }(),
       false, "segments before its picture"},
  };
  const fs::path dir = fs::temp_directory_path() / ("nerilune_jpeg_comment_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "in.jpg";
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    // Starting with text shows that a file without a comment clears it.
    std::string text = "left over", error;
    const bool read = nerilune_command::ReadJpegDescription(file.string(), &text, &error);
    EXPECT_EQ(read, c.read) << error;
    if (c.read) {
      EXPECT_EQ(text, c.want);
    } else {
      EXPECT_NE(error.find(c.want), std::string::npos) << error;
      EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
