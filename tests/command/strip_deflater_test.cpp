// The image data deflated in segments: the header, every strip's segments
// and the end, laid end to end, are one zlib stream that zlib's own inflate
// takes (checksum included) back to the filtered rows, 16-bit samples
// big-endian; and the cuts, so the bytes, do not depend on the threads.
#include "command/output/strip_deflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nerilune_command {
namespace {

// Rows that compress a little but not to nothing: a ramp and noise.
std::vector<unsigned char> Samples(size_t row_bytes, int rows, uint32_t seed) {
  std::vector<unsigned char> s(row_bytes * static_cast<size_t>(rows));
  for (size_t i = 0; i < s.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    s[i] = static_cast<unsigned char>((i / 64) + ((seed >> 24) & 7));
  }
  return s;
}

// The filtered rows a PNG decoder sees: filter byte 0, then the samples,
// 16-bit ones high byte first.
std::string Filtered(const std::vector<unsigned char>& samples, size_t row_bytes, int sample_bytes) {
  std::string out;
  for (size_t r = 0; r < samples.size() / row_bytes; ++r) {
    out.push_back(0);
    for (size_t i = 0; i < row_bytes; i += static_cast<size_t>(sample_bytes)) {
      if (sample_bytes == 2) out.push_back(static_cast<char>(samples[r * row_bytes + i + 1]));
      out.push_back(static_cast<char>(samples[r * row_bytes + i]));
    }
  }
  return out;
}

struct Deflated {
  std::string stream;
  int segments = 0;
};

// The strips of rows (row counts) through a deflater with the helpers.
Deflated Deflate(const std::vector<unsigned char>& samples, size_t row_bytes, int sample_bytes, int level,
                 const std::vector<int>& strips, int helpers) {
  TaskCrew crew(helpers);
  StripDeflater deflater(level, row_bytes, sample_bytes, &crew);
  Deflated d;
  const auto header = deflater.StreamHeader();
  d.stream.assign(header.begin(), header.end());
  size_t row = 0;
  std::string error;
  for (int rows : strips) {
    EXPECT_TRUE(deflater.Deflate(samples.data() + row * row_bytes, rows, &error)) << error;
    for (int i = 0; i < deflater.Segments(); ++i)
      d.stream.append(reinterpret_cast<const char*>(deflater.SegmentData(i)), deflater.SegmentSize(i));
    d.segments += deflater.Segments();
    row += static_cast<size_t>(rows);
  }
  const auto end = deflater.StreamEnd();
  d.stream.append(end.begin(), end.end());
  return d;
}

// zlib's inflate, which checks the header and the Adler-32; "" on any error.
std::string Inflate(const std::string& stream, size_t expected) {
  std::string out(expected + 16, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;  // nothing after the checksum
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole ? out : "";
}

TEST(StripDeflater, SegmentsMakeOneZlibStreamOfTheFilteredRows) {
  struct Case {
    size_t row_bytes;
    int sample_bytes, level;
    std::vector<int> strips;
  };
  const Case cases[] = {
      {4, 1, 1, {1}},                       // 1x1 RGBA
      {21, 1, 1, {3}},                      // 7x3 RGB
      {7684, 1, 1, {256, 256, 256, 256, 57}},  // 1921x1081 RGBA: several strips, several segments each
      {11526, 2, 1, {256, 44}},             // 1921 wide RGB, 16-bit
      {30720, 1, 0, {17}},                  // stored blocks
      {3000, 2, 9, {100, 1, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row_bytes << " bytes a row, level " << c.level);
    int rows = 0;
    for (int r : c.strips) rows += r;
    const std::vector<unsigned char> samples = Samples(c.row_bytes, rows, static_cast<uint32_t>(c.row_bytes));
    const std::string filtered = Filtered(samples, c.row_bytes, c.sample_bytes);
    const Deflated d = Deflate(samples, c.row_bytes, c.sample_bytes, c.level, c.strips, 1);
    const std::string back = Inflate(d.stream, filtered.size());
    EXPECT_EQ(back.size(), filtered.size());
    EXPECT_TRUE(back == filtered);
    if (c.row_bytes == 7684) {
      EXPECT_GT(d.segments, 5);  // really more than one a strip
    }
  }
}

TEST(StripDeflater, TheBytesDoNotDependOnTheThreads) {
  const size_t row_bytes = 7680;
  const std::vector<unsigned char> samples = Samples(row_bytes, 600, 7);
  const std::vector<int> strips = {256, 256, 88};
  const Deflated alone = Deflate(samples, row_bytes, 1, 1, strips, 0);
  for (int helpers : {1, 2}) EXPECT_TRUE(Deflate(samples, row_bytes, 1, 1, strips, helpers).stream == alone.stream);
}

TEST(StripDeflater, TheHeaderNamesTheLevelAsZlibDoes) {
  // zlib's own stream header for each level: the first two bytes of
  // compress2's output.
  TaskCrew crew(0);
  for (int level = 0; level <= 9; ++level) {
    unsigned char out[64];
    uLongf size = sizeof out;
    const unsigned char one = 1;
    ASSERT_EQ(compress2(out, &size, &one, 1, level), Z_OK);
    const auto header = StripDeflater(level, 1, 1, &crew).StreamHeader();
    EXPECT_EQ(header[0], out[0]) << level;
    EXPECT_EQ(header[1], out[1]) << level;
  }
}

}  // namespace
}  // namespace nerilune_command
