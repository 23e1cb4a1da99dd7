/*
 * Encodes a rendered image as PNG or OpenEXR and sends every byte through WriteAll, so that a
 * failed write keeps the system's reason. SaveImage picks the format from the file name; WritePng
 * and WriteExr convert the pixels of the world, and WritePngSamples and WriteExrChannels encode
 * arrays already laid out. The two libraries report errors differently, libpng by longjmp and
 * OpenEXR by exception, and both end as false with a message. PNG colours are stored as they are
 * in the world, EXR colours multiplied by alpha.
 */
#include "standalone/image_writer.h"

#include <png.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "standalone/file_commit.h"

namespace standalone {

namespace {

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be; the cast avoids
  // that.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // The strict comparison needs at least one character before the suffix, so a bare ".png" is
  // refused.
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// Every byte through the descriptor; false with errno set on failure.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may accept only part of the data, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, p, size);
    // A signal that interrupts the call before anything was written is no failure; the same bytes
    // are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, and callers turn errno into their message, so a general I/O
      // error is supplied.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One object serves as libpng's error pointer and as its I/O pointer: the callbacks find the jump
// target, the message buffer and the descriptor in it.
struct PngFailure {
  jmp_buf jump;
  char message[256];
  int fd;
};

void OnPngError(png_structp png, png_const_charp message) {
  PngFailure* f = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(f->message, sizeof f->message, "%s", message ? message : "libpng error");
  // Returning to libpng from here is not allowed; control continues at the setjmp in WritePngRows.
  longjmp(f->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; this one keeps the reason.
void OnPngWrite(png_structp png, png_bytep data, png_size_t size) {
  PngFailure* f = static_cast<PngFailure*>(png_get_io_ptr(png));
  // png_error does not return: it reaches OnPngError, which stores this text and jumps.
  if (!WriteAll(f->fd, data, size)) png_error(png, std::strerror(errno));
}

// OnPngWrite keeps no buffer, so there is nothing to flush. An explicit callback also stops libpng
// from using its default, which expects a FILE pointer.
void OnPngFlush(png_structp) {}

// OpenEXR's output through our descriptor, so the file is never opened again
// by name; a failed write becomes an exception with the system's reason.
class DescriptorStream : public Imf::OStream {
 public:
  explicit DescriptorStream(int fd) : Imf::OStream("image"), fd_(fd) {}
  void write(const char c[], int n) override {
    if (!WriteAll(fd_, c, static_cast<size_t>(n))) Fail();
    // The position is counted here instead of asked from the system. It starts at 0, so the
    // descriptor must be at the start of the file when the stream is made.
    position_ += static_cast<uint64_t>(n);
  }
  uint64_t tellp() override { return position_; }
  void seekp(uint64_t pos) override {
    // OpenEXR goes back to fill in its offset table once the positions of the data blocks are
    // known, so the descriptor must be seekable.
    if (lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) Fail();
    position_ = pos;
  }
  // The first failure's reason; empty while every write succeeded.
  const std::string& failure() const { return failure_; }

 private:
  [[noreturn]] void Fail() {
    // Later failures, such as those while the file object closes, must not hide the first cause.
    if (failure_.empty()) failure_ = std::strerror(errno);
    throw std::runtime_error(failure_);
  }
  int fd_;
  uint64_t position_ = 0;
  std::string failure_;
};

// Only plain C data lives in this function, so libpng's longjmp on error
// skips no destructor.
bool WritePngRows(png_uint_32 width, png_uint_32 height, int bit_depth, int color_type, png_bytep* rows,
                  PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // The jump target must be set before any libpng call that can fail below. A jump lands here and
  // frees both structs; the rows stay the caller's.
  if (!info || setjmp(failure->jump)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // libpng needs this order: output function, header fields, info, image data, end.
  png_set_write_fn(png, failure, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool ImageFormatFromPath(const std::string& path, ImageFormat* format) {
  const std::string lower = Lower(path);
  if (EndsWith(lower, ".png")) {
    *format = ImageFormat::kPng;
    return true;
  }
  if (EndsWith(lower, ".exr")) {
    *format = ImageFormat::kExr;
    return true;
  }
  return false;
}

// The host's 16-bit channels run from 0 to 32768, not 65535. Adding half the divisor rounds to
// nearest: 16384 becomes 32768, and 32768 becomes 65535. The largest product plus 16384 is
// 2147467264, which fits in 32 unsigned bits.
uint16_t Png16FromHost16(uint16_t value) {
  const uint32_t v = std::min<uint32_t>(value, 32768);
  return static_cast<uint16_t>((v * 65535u + 16384u) / 32768u);
}

uint16_t Png16FromFloat(float value) {
  // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer would
  // be undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 65535;
  // Adding 0.5 before truncation rounds to nearest: 0.5 becomes 32768.
  return static_cast<uint16_t>(value * 65535.0f + 0.5f);
}

bool WritePng(const OutputWorld& world, int fd, std::string* error) {
  const A_long w = world.width(), h = world.height();
  if (w <= 0 || h <= 0) {
    *error = "the image is empty";
    return false;
  }
  // PNG has no float samples, so a float world is stored with 16 bits and loses what lies outside
  // 0 to 1.
  const int bit_depth = world.depth() == 8 ? 8 : 16;
  // Four channels of 1 or 2 bytes: a 1920 pixel row takes 7680 bytes at 8 bits and 15360 at 16.
  const size_t row_size = static_cast<size_t>(w) * 4 * (bit_depth / 8);
  std::vector<png_byte> pixels(row_size * static_cast<size_t>(h));
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (A_long y = 0; y < h; ++y) {
    png_bytep out = pixels.data() + row_size * static_cast<size_t>(y);
    // These pointers go into pixels, which must not be resized until the rows are written.
    rows[static_cast<size_t>(y)] = out;
    for (A_long x = 0; x < w; ++x) {
      if (bit_depth == 8) {
        const PF_Pixel8& p = world.Pixel8(x, y);
        *out++ = p.red;
        *out++ = p.green;
        *out++ = p.blue;
        *out++ = p.alpha;
        continue;
      }
      uint16_t rgba[4];
      if (world.depth() == 16) {
        const PF_Pixel16& p = world.Pixel16(x, y);
        rgba[0] = Png16FromHost16(p.red);
        rgba[1] = Png16FromHost16(p.green);
        rgba[2] = Png16FromHost16(p.blue);
        rgba[3] = Png16FromHost16(p.alpha);
      } else {
        const PF_PixelFloat& p = world.PixelFloat(x, y);
        rgba[0] = Png16FromFloat(p.red);
        rgba[1] = Png16FromFloat(p.green);
        rgba[2] = Png16FromFloat(p.blue);
        rgba[3] = Png16FromFloat(p.alpha);
      }
      for (uint16_t c : rgba) {  // PNG samples are big-endian
        *out++ = static_cast<png_byte>(c >> 8);
        *out++ = static_cast<png_byte>(c & 0xFF);
      }
    }
  }
  return WritePngSamples(fd, w, h, bit_depth, 4, rows.data(), error);
}

bool WritePngSamples(int fd, int width, int height, int bit_depth, int channels, unsigned char* const* rows,
                     std::string* error) {
  // Indexed by channel count; entry 0 only fills the place, since the check below refuses 0
  // channels.
  static const int kColorTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                    PNG_COLOR_TYPE_RGB_ALPHA};
  if (channels < 1 || channels > 4 || width <= 0 || height <= 0) {
    *error = "the image is empty";
    return false;
  }
  PngFailure failure{};
  failure.fd = fd;
  // libpng's signature wants non-const rows. The cast changes no data, as no transform is set that
  // would write to them.
  const bool ok = WritePngRows(static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bit_depth,
                               kColorTypes[channels], const_cast<png_bytep*>(rows), &failure);
  if (!ok) *error = failure.message;
  return ok;
}

bool WriteExr(const OutputWorld& world, int fd, std::string* error) {
  const A_long w = world.width(), h = world.height();
  if (w <= 0 || h <= 0) {
    *error = "the image is empty";
    return false;
  }
  // Interleaved R, G, B, A floats, premultiplied.
  std::vector<float> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (A_long y = 0; y < h; ++y) {
    for (A_long x = 0; x < w; ++x) {
      float argb[4];
      world.PixelAsFloat(x, y, argb);
      float* out = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      // argb[0] is alpha: red 0.8 at alpha 0.5 is stored as 0.4. Nothing is clamped here, so
      // values above 1 reach the file.
      out[0] = argb[1] * argb[0];
      out[1] = argb[2] * argb[0];
      out[2] = argb[3] * argb[0];
      out[3] = argb[0];
    }
  }
  static const char* const kNames[4] = {"R", "G", "B", "A"};
  return WriteExrChannels(fd, w, h, kNames, 4, pixels.data(), error);
}

bool WriteExrChannels(int fd, int width, int height, const char* const* names, int channels, const float* data,
                      std::string* error) {
  if (width <= 0 || height <= 0 || channels < 1) {
    *error = "the image is empty";
    return false;
  }
  // The library writes its offset table while the file object closes, where
  // it swallows errors: the stream remembers a failed write, seen after the
  // block.
  std::string exception;
  // Declared outside the try block so that it outlives the file object, which still writes through
  // it when it is destroyed.
  DescriptorStream exr_stream(fd);
  try {
    Imf::Header header(width, height);
    for (int c = 0; c < channels; ++c) header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(exr_stream, header);
    Imf::FrameBuffer fb;
    const size_t xs = sizeof(float) * static_cast<size_t>(channels), ys = xs * static_cast<size_t>(width);
    // The header's data window starts at (0, 0), so base needs no shift. The cast is there because
    // Slice takes a non-const pointer; writing only reads from it.
    char* base = reinterpret_cast<char*>(const_cast<float*>(data));
    for (int c = 0; c < channels; ++c)
      fb.insert(names[c], Imf::Slice(Imf::FLOAT, base + static_cast<size_t>(c) * sizeof(float), xs, ys));
    file.setFrameBuffer(fb);
    file.writePixels(height);
  } catch (const std::exception& e) {
    exception = e.what();
  }
  // Both are tested because a write that fails during closing leaves no exception. The stream's
  // reason comes first, being the system's own.
  if (exr_stream.failure().empty() && exception.empty()) return true;
  *error = exr_stream.failure().empty() ? exception : exr_stream.failure();
  return false;
}

bool SaveImage(const OutputWorld& world, const std::string& target, std::string* error) {
  ImageFormat format;
  // Checked before anything is created, so a wrong ending leaves the disk untouched.
  if (!ImageFormatFromPath(target, &format)) {
    *error = target + ": the file name must end in .png or .exr";
    return false;
  }
  return CommitFile(
      target,
      [&](int fd, std::string* err) { return format == ImageFormat::kPng ? WritePng(world, fd, err) : WriteExr(world, fd, err); },
      error);
}

}  // namespace standalone
