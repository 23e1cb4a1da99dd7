// PNG: the header chunks through libpng, the image data deflated on a few
// threads a strip at a time (strip_deflater.h) and written as IDAT chunks
// through libpng again, so every byte reaches the file through one write
// callback. libpng reports errors by longjmp, so every function that calls
// it keeps only plain C data in scope and sets its own jump point.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "command/output/descriptor_io.h"
#include "command/output/image_encoder.h"
#include "command/output/strip_deflater.h"
#include "command/output/task_crew.h"

namespace nerilune_command {

namespace {

struct PngFailure {
  jmp_buf jump;
  char message[256];
  int fd;
};

void OnPngError(png_structp png, png_const_charp message) {
  PngFailure* f = static_cast<PngFailure*>(png_get_error_ptr(png));
  if (!f->message[0]) std::snprintf(f->message, sizeof f->message, "%s", message ? message : "libpng error");
  longjmp(f->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; this one keeps the reason.
void OnPngWrite(png_structp png, png_bytep data, png_size_t size) {
  PngFailure* f = static_cast<PngFailure*>(png_get_io_ptr(png));
  int error_number = 0;
  if (TransferAll(f->fd, data, size, -1, true, &error_number) != size) {
    std::snprintf(f->message, sizeof f->message, "%s", std::strerror(error_number));
    png_error(png, f->message);
  }
}

void OnPngFlush(png_structp) {}

// The header, as plain data for WriteHeader.
struct PngHeader {
  png_uint_32 width, height;
  int bit_depth, color_type, level;
  bool srgb;
  png_uint_32 x_per_unit, y_per_unit;  // pixel aspect as pixels per unit
  png_int_32 x, y;                     // the picture's place in the frame
  const char* software;
  const char* description;
};

bool WriteHeader(png_structp png, png_infop info, const PngHeader& h, PngFailure* failure) {
  if (setjmp(failure->jump)) return false;
  png_set_write_fn(png, failure, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, h.width, h.height, h.bit_depth, h.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (h.srgb) png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_pHYs(png, info, h.x_per_unit, h.y_per_unit, PNG_RESOLUTION_UNKNOWN);
  if (h.x != 0 || h.y != 0) png_set_oFFs(png, info, h.x, h.y, PNG_OFFSET_PIXEL);
  png_text text[2];
  std::memset(text, 0, sizeof text);
  int count = 0;
  for (const auto& [key, value] : {std::pair{"Software", h.software}, std::pair{"Description", h.description}}) {
    if (!value || !value[0]) continue;
    text[count].compression = PNG_TEXT_COMPRESSION_NONE;
    text[count].key = const_cast<char*>(key);
    text[count].text = const_cast<char*>(value);
    text[count].text_length = std::strlen(value);
    ++count;
  }
  if (count) png_set_text(png, info, text, count);
  png_write_info(png, info);
  return true;
}

// One IDAT chunk of prefix then data (either may be empty).
void WriteIdat(png_structp png, const unsigned char* prefix, size_t prefix_size, const unsigned char* data,
               size_t size) {
  static const png_byte kIdat[5] = "IDAT";
  png_write_chunk_start(png, kIdat, static_cast<png_uint_32>(prefix_size + size));
  if (prefix_size) png_write_chunk_data(png, prefix, prefix_size);
  if (size) png_write_chunk_data(png, data, size);
  png_write_chunk_end(png);
}

// A strip's segments in order, each an IDAT chunk (a chunk holds at most
// 2^31 - 1 bytes, so a larger one is cut), the first with the stream's
// header in front.
void WriteSegmentChunks(png_structp png, const StripDeflater* deflater, const unsigned char* header,
                        size_t header_size) {
  for (int i = 0; i < deflater->Segments(); ++i) {
    const unsigned char* data = deflater->SegmentData(i);
    size_t left = deflater->SegmentSize(i);
    do {
      const size_t size = std::min<size_t>(left, PNG_UINT_31_MAX - header_size);
      WriteIdat(png, header, header_size, data, size);
      header_size = 0;
      data += size;
      left -= size;
    } while (left > 0);
  }
}

bool WriteSegments(png_structp png, const StripDeflater* deflater, const unsigned char* header, size_t header_size,
                   PngFailure* failure) {
  if (setjmp(failure->jump)) return false;
  WriteSegmentChunks(png, deflater, header, header_size);
  return true;
}

// The stream's end in a last small IDAT, then IEND.
bool WriteEnd(png_structp png, const unsigned char* header, size_t header_size, const unsigned char* end,
              size_t end_size, PngFailure* failure) {
  if (setjmp(failure->jump)) return false;
  WriteIdat(png, header, header_size, end, end_size);
  static const png_byte kIend[5] = "IEND";
  png_write_chunk(png, kIend, nullptr, 0);
  return true;
}

// Threads beside the caller that compress: few, as in a sequence the file
// is written while the next frame renders on every processor.
constexpr int kMaxHelpers = 1;

class PngEncoder : public ImageEncoder {
 public:
  PngEncoder(int fd, size_t row_bytes, int threads) : row_bytes_(row_bytes), crew_(PngHelperThreads(threads)) {
    std::memset(&failure_, 0, sizeof failure_);
    failure_.fd = fd;
  }
  ~PngEncoder() override { png_destroy_write_struct(&png_, &info_); }

  bool Open(const EncoderSpec& spec, std::string* error) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure_, OnPngError, OnPngWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
      *error = "out of memory";
      return false;
    }
    static const int kColorTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    PngHeader h{};
    h.width = static_cast<png_uint_32>(spec.width);
    h.height = static_cast<png_uint_32>(spec.height);
    h.bit_depth = spec.type == SampleType::kUint8 ? 8 : 16;
    h.color_type = kColorTypes[spec.channels];
    h.level = spec.compression.level < 0 ? kDefaultPngCompression : spec.compression.level;
    h.srgb = spec.colour == ColourTag::kSrgb;
    // Pixel aspect = width / height of a pixel = y pixels per unit / x.
    h.x_per_unit = 1000000;
    h.y_per_unit = static_cast<png_uint_32>(std::lround(spec.pixel_aspect * 1000000));
    h.x = spec.x;
    h.y = spec.y;
    h.software = spec.software.c_str();
    h.description = spec.description.c_str();
    if (!WriteHeader(png_, info_, h, &failure_)) return Failed(error);
    // No row filter: on these pictures (large even areas, soft edges) the
    // unfiltered rows come out smallest as well as fastest; libpng's
    // adaptive choice among the five filters took 4 times as long for a
    // 20 % larger file (see the README's table).
    deflater_ = std::make_unique<StripDeflater>(h.level, row_bytes_, h.bit_depth / 8, &crew_);
    header_ = deflater_->StreamHeader();
    return true;
  }
  bool WriteRows(const void* samples, int rows, std::string* error) override {
    if (!deflater_->Deflate(static_cast<const unsigned char*>(samples), rows, error)) return false;
    if (!WriteSegments(png_, deflater_.get(), header_.data(), HeaderLeft(), &failure_)) return Failed(error);
    if (deflater_->Segments() > 0) header_written_ = true;
    return true;
  }
  bool Finish(std::string* error) override {
    const std::array<unsigned char, 6> end = deflater_->StreamEnd();
    if (!WriteEnd(png_, header_.data(), HeaderLeft(), end.data(), end.size(), &failure_)) return Failed(error);
    return true;
  }

 private:
  bool Failed(std::string* error) {
    *error = failure_.message[0] ? failure_.message : "libpng error";
    return false;
  }
  // The zlib header goes in front of the first data written.
  size_t HeaderLeft() const { return header_written_ ? 0 : header_.size(); }

  PngFailure failure_;
  size_t row_bytes_;
  TaskCrew crew_;
  std::unique_ptr<StripDeflater> deflater_;
  std::array<unsigned char, 2> header_{};
  bool header_written_ = false;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

int PngHelperThreads(int threads) {
  // --threads N gives the writing thread N - 1 helpers at most, so that
  // jobs of one thread each side by side keep to one processor each.
  const int helpers = TaskCrew::HelpersForThisMachine(kMaxHelpers);
  return threads > 0 ? std::min(helpers, threads - 1) : helpers;
}

std::unique_ptr<ImageEncoder> OpenPngEncoder(const EncoderSpec& spec, int fd, std::string* error) {
  const size_t row_bytes =
      static_cast<size_t>(spec.width) * static_cast<size_t>(spec.channels) * (spec.type == SampleType::kUint8 ? 1 : 2);
  auto encoder = std::make_unique<PngEncoder>(fd, row_bytes, spec.threads);
  if (!encoder->Open(spec, error)) return nullptr;
  return encoder;
}

}  // namespace nerilune_command
