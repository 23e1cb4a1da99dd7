/*
 * Turns a rendered world into a flat byte file, reads such a file back, and measures how far two
 * of them differ. Writer and reader share one layout: an 8-byte magic, then width, height and
 * depth as 32-bit little-endian numbers, so pixels start at byte 20. The reader accepts a file
 * only if its length agrees with its header, which lets the comparison walk two loaded dumps in
 * equal steps.
 */
#include "command/win/frame_dump.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace nerilune_command {

namespace {

constexpr char kMagic[8] = {'N', 'L', 'F', 'R', 'A', 'M', 'E', '1'};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The caller must have checked that at + 3 lies inside the buffer. Bytes are widened to unsigned
// before shifting, so a top byte of 0x80 or more never meets a sign bit.
uint32_t GetU32(const std::vector<uint8_t>& in, size_t at) {
  return uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 |
         uint32_t{in[at + 3]} << 24;
}

// Any depth but 8 and 16 yields 4, so the reader has to test the depth itself.
size_t ChannelBytes(int32_t depth) { return depth == 8 ? 1 : depth == 16 ? 2 : 4; }

}  // namespace

bool WriteFrameDump(const OutputWorld& world, const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes(kMagic, kMagic + 8);
  PutU32(bytes, static_cast<uint32_t>(world.width()));
  PutU32(bytes, static_cast<uint32_t>(world.height()));
  PutU32(bytes, static_cast<uint32_t>(world.depth()));
  const size_t row = static_cast<size_t>(world.width()) * 4 * ChannelBytes(world.depth());
  for (A_long y = 0; y < world.height(); ++y) {
    const uint8_t* p = world.Row(y);
    bytes.insert(bytes.end(), p, p + row);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Stream errors stick, so this one test after close covers a failed open, write or final flush.
  if (!out) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool ReadFrameDump(const std::string& path, FrameDump* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  if (bytes.size() < 20 || std::memcmp(bytes.data(), kMagic, 8) != 0) {
    if (error) *error = path + " is not a frame dump";
    return false;
  }
  out->width = static_cast<int32_t>(GetU32(bytes, 8));
  out->height = static_cast<int32_t>(GetU32(bytes, 12));
  out->depth = static_cast<int32_t>(GetU32(bytes, 16));
  // A 2x1 frame at depth 16 needs 2 * 1 * 4 * 2 = 16 pixel bytes, so its file must hold exactly
  // 36.
  if (out->width < 0 || out->height < 0 || (out->depth != 8 && out->depth != 16 && out->depth != 32) ||
      bytes.size() - 20 != static_cast<uint64_t>(out->width) * static_cast<uint64_t>(out->height) * 4 *
                               ChannelBytes(out->depth)) {
    if (error) *error = path + ": header and size disagree";
    return false;
  }
  out->pixels.assign(bytes.begin() + 20, bytes.end());
  return true;
}

FrameDifference CompareFrames(const FrameDump& a, const FrameDump& b) {
  FrameDifference d;
  if (a.width != b.width || a.height != b.height || a.depth != b.depth ||
      a.pixels.size() != b.pixels.size()) {
    return d;
  }
  d.comparable = true;
  const size_t step = ChannelBytes(a.depth);
  d.values = a.pixels.size() / step;
  for (size_t i = 0; i < a.pixels.size(); i += step) {
    const uint8_t* pa = &a.pixels[i];
    const uint8_t* pb = &b.pixels[i];
    // Bits decide what counts as differing: 0.0 against -0.0 is counted though its difference is
    // 0, while identical NaNs are skipped.
    if (std::memcmp(pa, pb, step) == 0) continue;
    ++d.differing_values;
    double diff;
    if (a.depth == 8) {
      diff = std::fabs(static_cast<double>(pa[0]) - static_cast<double>(pb[0]));
    } else if (a.depth == 16) {
      diff = std::fabs(double(pa[0] | pa[1] << 8) - double(pb[0] | pb[1] << 8));
    } else {
      float fa, fb;
      std::memcpy(&fa, pa, 4);
      std::memcpy(&fb, pb, 4);
      // A NaN difference would fail the test against d.largest and vanish, hence infinity.
      diff = (std::isnan(fa) || std::isnan(fb)) ? std::numeric_limits<double>::infinity()
                                                 : std::fabs(double{fa} - double{fb});
    }
    if (diff > d.largest) d.largest = diff;
  }
  return d;
}

}  // namespace nerilune_command
