/*
 * Loads PNG and OpenEXR files into plain sample arrays without scaling values or changing the
 * channel order asked for. PNG reading is split in two: ReadPngRaw deals with libpng and its
 * longjmp errors using malloc'd memory, and ReadPng then copies the result into a vector. The EXR
 * functions turn the library's exceptions into a false return.
 */
#include "standalone/image_reader.h"

#include <png.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace standalone {

namespace {

struct PngReadFailure {
  jmp_buf jump;
  char message[256];
};

void OnReadError(png_structp png, png_const_charp message) {
  // libpng requires that an error handler never returns. The text is copied into the caller's
  // struct first, since it must outlive the jump.
  PngReadFailure* f = static_cast<PngReadFailure*>(png_get_error_ptr(png));
  std::snprintf(f->message, sizeof f->message, "%s", message ? message : "libpng error");
  longjmp(f->jump, 1);
}

void OnReadWarning(png_structp, png_const_charp) {}

struct RawPng {
  png_uint_32 width, height;
  int bit_depth, channels;
  uint16_t* samples;  // malloc'd
};

// Plain C data only, so libpng's longjmp skips no destructor.
bool ReadPngRaw(FILE* file, RawPng* raw, PngReadFailure* failure) {
  raw->samples = nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, OnReadError, OnReadWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error in any later call comes back here with a nonzero value and shares the clean-up
  // with a failed info struct. raw->samples was set to null before this point, so free is harmless
  // when nothing had been allocated yet.
  if (!info || setjmp(failure->jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(raw->samples);
    raw->samples = nullptr;
    return false;
  }
  png_init_io(png, file);
  // The identity transform leaves the samples as the file has them: no gamma, no palette expansion
  // and no byte swap.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  raw->width = png_get_image_width(png, info);
  raw->height = png_get_image_height(png, info);
  raw->bit_depth = png_get_bit_depth(png, info);
  raw->channels = png_get_channels(png, info);
  const size_t count = static_cast<size_t>(raw->width) * raw->height * static_cast<size_t>(raw->channels);
  // A count of 0 still asks for one byte, because malloc(0) may return null and would then look
  // like a failure.
  raw->samples = static_cast<uint16_t*>(std::malloc(count ? count * sizeof(uint16_t) : 1));
  if (raw->samples) {
    png_bytepp rows = png_get_rows(png, info);
    size_t k = 0;
    for (png_uint_32 y = 0; y < raw->height; ++y) {
      const png_bytep row = rows[y];
      const size_t per_row = static_cast<size_t>(raw->width) * static_cast<size_t>(raw->channels);
      // Sixteen-bit PNG samples are stored high byte first, so bytes 0x12 and 0x34 become 0x1234
      // on any host.
      for (size_t i = 0; i < per_row; ++i)
        raw->samples[k++] = raw->bit_depth == 16
                                ? static_cast<uint16_t>(row[2 * i] << 8 | row[2 * i + 1])
                                : row[i];
    }
  }
  // The rows belong to the info struct and are gone after this call, so the copy has to come
  // first.
  png_destroy_read_struct(&png, &info, nullptr);
  return raw->samples != nullptr;
}

}  // namespace

bool ReadPng(const std::string& path, PngImage* out, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  PngReadFailure failure{};
  RawPng raw{};
  const bool ok = ReadPngRaw(file, &raw, &failure);
  std::fclose(file);
  if (!ok) {
    *error = "cannot read " + path + ": " + failure.message;
    return false;
  }
  out->width = static_cast<int>(raw.width);
  out->height = static_cast<int>(raw.height);
  out->bit_depth = raw.bit_depth;
  out->channels = raw.channels;
  out->samples.assign(raw.samples, raw.samples + static_cast<size_t>(raw.width) * raw.height * raw.channels);
  std::free(raw.samples);
  return true;
}

// A file without an A channel gives alpha 0 here, not 1; HasExrChannel can tell the two cases
// apart.
bool ReadExr(const std::string& path, ExrImage* out, std::string* error) {
  static const char* const kNames[4] = {"R", "G", "B", "A"};
  return ReadExrChannels(path, kNames, 4, &out->width, &out->height, &out->rgba, error);
}

// False also covers a file that cannot be opened or parsed.
bool HasExrChannel(const std::string& path, const char* name) {
  try {
    Imf::InputFile file(path.c_str());
    return file.header().channels().findChannel(name) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadExrChannels(const std::string& path, const char* const* names, int channels, int* width, int* height,
                     std::vector<float>* data, std::string* error) {
  try {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    // Both corners of the data window are inclusive, hence the + 1: x from -2 to 5 is 8 pixels.
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    *width = w;
    *height = h;
    data->assign(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels), 0.0f);
    Imf::FrameBuffer fb;
    // With 4 channels and 8 pixels per row, xs is 16 and ys 128 bytes. For a window starting at x
    // = -2, y = 0, base lies 32 bytes past the data, so that pixel -2 lands on the first element.
    const size_t xs = sizeof(float) * static_cast<size_t>(channels), ys = xs * static_cast<size_t>(w);
    // The frame buffer is addressed in data-window coordinates.
    char* base = reinterpret_cast<char*>(data->data()) -
                 (static_cast<ptrdiff_t>(dw.min.x) * static_cast<ptrdiff_t>(xs)) -
                 (static_cast<ptrdiff_t>(dw.min.y) * static_cast<ptrdiff_t>(ys));
    // Each channel starts one float after the previous one, which interleaves them. Asking for
    // FLOAT makes the library convert half samples while reading.
    for (int c = 0; c < channels; ++c)
      fb.insert(names[c], Imf::Slice(Imf::FLOAT, base + static_cast<size_t>(c) * sizeof(float), xs, ys));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
  } catch (const std::exception& e) {
    *error = "cannot read " + path + ": " + e.what();
    return false;
  }
  return true;
}

}  // namespace standalone
