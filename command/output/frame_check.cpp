/*
 * Opens the file once, requires a regular, non-empty one, and passes its descriptor and size to
 * the walker for the format the caller names. The walkers read a few structural bytes at a time
 * through Bytes::At, which answers false for a range past the end, so a truncated file fails at
 * the first structure it cuts. Checksums and compressed data are not looked at here.
 */
#include "command/output/frame_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "command/output/exr_header_reader.h"

namespace nerilune_command {

namespace {

// The bytes of a file, read where asked.
struct Bytes {
  // Owned and closed by the destructor, so a Bytes is passed by reference; a copy would close the
  // same descriptor twice.
  int fd = -1;
  uint64_t size = 0;
  ~Bytes() {
    if (fd >= 0) close(fd);
  }
  // Comparing n with size - offset avoids a sum that could wrap, and the first test keeps that
  // subtraction from going below zero. A short read, as when the file shrinks after its size was
  // taken, is false too.
  bool At(uint64_t offset, void* out, size_t n) const {
    return offset <= size && n <= size - offset &&
           pread(fd, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
  }
};

uint32_t Big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
uint32_t Little32(const uint8_t* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
         p[0];
}

bool PngIsWhole(const Bytes& f) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  uint8_t head[8];
  if (!f.At(0, head, 8) || std::memcmp(head, kSignature, 8) != 0) return false;
  // Each step adds at least 12, so the loop ends. An IHDR with 13 data bytes takes at from 8 to
  // 33. The bound is tested before IEND is accepted, so an IEND without its CRC fails.
  for (uint64_t at = 8;;) {
    uint8_t chunk[8];  // length, type
    if (!f.At(at, chunk, 8)) return false;
    if (at == 8 && std::memcmp(chunk + 4, "IHDR", 4) != 0) return false;
    at += 12 + static_cast<uint64_t>(Big32(chunk));  // length, type, data, CRC
    if (at > f.size) return false;
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) return true;
  }
}

bool JpegIsWhole(const Bytes& f) {
  uint8_t start[2], end[2];
  // The end marker must be the last two bytes. A 1-byte file fails the first read, before size - 2
  // could wrap.
  return f.At(0, start, 2) && f.At(f.size - 2, end, 2) && start[0] == 0xff && start[1] == 0xd8 && end[0] == 0xff &&
         end[1] == 0xd9;
}

bool WebpIsWhole(const Bytes& f) {
  uint8_t head[12];
  // The RIFF length leaves out the first 8 bytes. The sum is made in 64 bits, so a length near
  // 2^32 cannot wrap to a small one.
  return f.At(0, head, 12) && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0 &&
         static_cast<uint64_t>(Little32(head + 4)) + 8 <= f.size;
}

bool DpxIsWhole(const Bytes& f) {
  uint8_t head[20];  // magic, image offset, version, file size
  if (!f.At(0, head, 20)) return false;
  const bool big = std::memcmp(head, "SDPX", 4) == 0;
  if (!big && std::memcmp(head, "XPDS", 4) != 0) return false;
  const uint32_t declared = big ? Big32(head + 16) : Little32(head + 16);
  return declared > 0 && declared <= f.size;
}

// Classic TIFF: the first directory and every strip (or tile) it points to
// lie inside the file.
bool TiffIsWhole(const Bytes& f) {
  uint8_t head[8];
  if (!f.At(0, head, 8)) return false;
  const bool big = head[0] == 'M' && head[1] == 'M';
  if (!big && !(head[0] == 'I' && head[1] == 'I')) return false;
  const auto u16 = [big](const uint8_t* p) {
    return static_cast<uint32_t>(big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
  };
  const auto u32 = [big](const uint8_t* p) { return big ? Big32(p) : Little32(p); };
  if (u16(head + 2) != 42) return false;
  const uint64_t directory = u32(head + 4);
  uint8_t count_bytes[2];
  if (!f.At(directory, count_bytes, 2)) return false;
  const uint32_t entries = u16(count_bytes);
  // Each value of an offsets or byte-counts entry, as 32-bit numbers.
  struct Values {
    uint32_t count = 0;
    uint64_t at = 0;  // where the values lie (in the entry itself when they fit)
    bool shorts = false;
  } offsets, counts;
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t entry[12];  // tag, type, count, value or offset
    const uint64_t at = directory + 2 + 12 * static_cast<uint64_t>(i);
    if (!f.At(at, entry, 12)) return false;
    const uint32_t tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
    if (type != 3 && type != 4) continue;  // SHORT or LONG
    Values v{count, 0, type == 3};
    // Up to 4 bytes of values sit in the entry itself, at its byte 8: one LONG or two SHORTs.
    // Three SHORTs take 6 bytes, so the entry holds their offset instead.
    v.at = static_cast<uint64_t>(count) * (v.shorts ? 2 : 4) <= 4 ? at + 8 : u32(entry + 8);
    if (tag == 273 || tag == 324) offsets = v;  // StripOffsets, TileOffsets
    if (tag == 279 || tag == 325) counts = v;   // StripByteCounts, TileByteCounts
  }
  if (offsets.count == 0 || offsets.count != counts.count) return false;
  // Values are read one by one rather than into a table, so a damaged, huge count costs no memory
  // and fails at the first value past the end.
  const auto value = [&](const Values& v, uint32_t k, uint64_t* out) {
    uint8_t p[4];
    if (!f.At(v.at + static_cast<uint64_t>(k) * (v.shorts ? 2 : 4), p, v.shorts ? 2 : 4)) return false;
    *out = v.shorts ? u16(p) : u32(p);
    return true;
  };
  for (uint32_t k = 0; k < offsets.count; ++k) {
    uint64_t offset = 0, bytes = 0;
    if (!value(offsets, k, &offset) || !value(counts, k, &bytes) || offset + bytes > f.size) return false;
  }
  return true;
}

bool ExrIsWhole(const std::string& path, const Bytes& f) {
  static const uint8_t kMagic[4] = {0x76, 0x2f, 0x31, 0x01};
  uint8_t head[4];
  return f.At(0, head, 4) && std::memcmp(head, kMagic, 4) == 0 && ExrBlocksAreWhole(path, f.size);
}

}  // namespace

bool FrameFileIsWhole(const std::string& path, ImageFormat format) {
  Bytes f;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG test then
  // refuses it.
  f.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  f.size = static_cast<uint64_t>(st.st_size);
  switch (format) {
    case ImageFormat::kPng: return PngIsWhole(f);
    case ImageFormat::kExr: return ExrIsWhole(path, f);
    case ImageFormat::kTiff: return TiffIsWhole(f);
    case ImageFormat::kJpeg: return JpegIsWhole(f);
    case ImageFormat::kWebp: return WebpIsWhole(f);
    case ImageFormat::kDpx: return DpxIsWhole(f);
  }
  return false;
}

}  // namespace nerilune_command
