#include "command/output/image_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <vector>

#include "emulated_host/pixel_memory.h"
#include "emulated_host/sample_conversion.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

constexpr const char* kTiffCompressions[] = {"none", "lzw", "zip"};

// A strip big enough for OpenEXR to compress several blocks of rows on its
// threads at once, small beside any frame worth splitting.
constexpr size_t kStripBytes = 16u << 20;

// Accepts one to three digits and nothing else, so signs and spaces are refused and atoi cannot
// overflow. *value is written before the range test: "150" for 1 to 100 stores 150 and returns
// false.
bool ParseInt(const std::string& text, int low, int high, int* value) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::atoi(text.c_str());
  return *value >= low && *value <= high;
}

bool IsTiffCompression(const std::string& text) {
  for (const char* name : kTiffCompressions)
    if (text == name) return true;
  return false;
}

std::string TiffCompressionList() {
  std::string text;
  for (const char* name : kTiffCompressions) text += std::string(text.empty() ? "" : ", ") + name;
  return text;
}

// Formats whose description field takes text of any length, where the
// settings can be read back from.
bool KeepsSettings(ImageFormat format) {
  return format == ImageFormat::kPng || format == ImageFormat::kExr || format == ImageFormat::kTiff ||
         format == ImageFormat::kJpeg;
}

}  // namespace

// Starts from a fresh FileCompression, so nothing of an earlier parse survives and an empty word
// keeps the defaults. After a false return *compression may hold the refused level or method and
// must not be used.
bool ParseCompression(ImageFormat format, const std::string& text, FileCompression* compression,
                      std::string* error) {
  *compression = FileCompression{};
  if (text.empty()) return true;
  switch (format) {
    case ImageFormat::kPng:
      if (ParseInt(text, 0, 9, &compression->level)) return true;
      *error = "--compression for PNG takes a level from 0 (fastest, largest) to 9 (slowest, smallest), not \"" +
               text + "\"";
      return false;
    case ImageFormat::kExr:
      compression->method = text;
      if (IsExrCompression(text)) return true;
      *error = "--compression for OpenEXR takes one of " + ExrCompressionList() + ", not \"" + text + "\"";
      return false;
    case ImageFormat::kTiff:
      compression->method = text;
      if (IsTiffCompression(text)) return true;
      *error = "--compression for TIFF takes one of " + TiffCompressionList() + ", not \"" + text + "\"";
      return false;
    case ImageFormat::kJpeg:
      if (ParseInt(text, 1, 100, &compression->level)) return true;
      *error = "--compression for JPEG takes a quality from 1 to 100, not \"" + text + "\"";
      return false;
    case ImageFormat::kWebp:
    // Leaves the switch for the shared refusal below, which is reached by these two formats only.
    case ImageFormat::kDpx: break;
  }
  *error = std::string("--compression applies to PNG, OpenEXR, TIFF and JPEG files, not ") +
           (format == ImageFormat::kWebp ? "WebP" : "DPX");
  return false;
}

bool CheckSettingsFit(ImageFormat format, const std::string& settings_text, std::string* error) {
  constexpr size_t kJpegCommentBytes = 65533;  // a marker's 16-bit length, less its own two bytes
  // 0 stands for no limit, so the other formats pass with text of any length; text of exactly the
  // limit passes too.
  size_t limit = 0;
  if (format == ImageFormat::kJpeg) limit = kJpegCommentBytes;
  if (format == ImageFormat::kTiff) limit = kOiioDescriptionBytes;
  if (limit == 0 || settings_text.size() <= limit) return true;
  *error = "the settings take " + std::to_string(settings_text.size()) + " bytes, more than a " +
           (format == ImageFormat::kJpeg ? "JPEG" : "TIFF") + " file keeps whole (" + std::to_string(limit) +
           "); write PNG or OpenEXR, which keep settings of any length";
  return false;
}

bool CheckPictureFits(ImageFormat format, long width, long height, std::string* error) {
  // WebP stores each side in 14 bits, JPEG in 16.
  long limit = 0;
  // Each side is tested on its own: a WebP of 16384x100 is refused although it has few pixels. A
  // limit left at 0 means no check.
  if (format == ImageFormat::kWebp) limit = 16383;
  if (format == ImageFormat::kJpeg) limit = 65535;
  if (limit == 0 || (width <= limit && height <= limit)) return true;
  *error = "a " + std::to_string(width) + "x" + std::to_string(height) + " picture is larger than a " +
           (format == ImageFormat::kWebp ? "WebP" : "JPEG") + " file holds (at most " + std::to_string(limit) +
           " pixels a side); write PNG, OpenEXR or TIFF, or a --region of it";
  return false;
}

bool WriteImage(const OutputWorld& world, const PF_LRect& rect, ImageFormat format, const ImageSettings& settings,
                int fd, std::string* error) {
  if (KeepsSettings(format) && !CheckSettingsFit(format, settings.settings_text, error)) return false;
  const A_long width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (!CheckPictureFits(format, width, height, error)) return false;
  if (width <= 0 || height <= 0) {
    *error = "the image is empty";
    return false;
  }
  const bool exr = format == ImageFormat::kExr;
  StripFormat strip;
  strip.type = FileSampleType(format, world.depth(), settings.half);
  strip.channels = FileChannels(format);
  strip.flatten = settings.background.has_value() || strip.channels == 3;
  if (settings.background) strip.background = *settings.background;
  if (strip.flatten) strip.channels = 3;
  strip.premultiply = exr;
  strip.decode_srgb = exr && settings.exr_colors == ExrColors::kLinear;

  EncoderSpec spec;
  spec.width = width;
  spec.height = height;
  spec.channels = strip.channels;
  spec.type = strip.type;
  spec.alpha = strip.channels == 4;
  spec.premultiplied = strip.premultiply;
  spec.x = rect.left;
  spec.y = rect.top;
  if (settings.display) {
    spec.full_x = settings.display->left;
    spec.full_y = settings.display->top;
    spec.full_width = settings.display->right - settings.display->left;
    spec.full_height = settings.display->bottom - settings.display->top;
  }
  spec.pixel_aspect = settings.pixel_aspect;
  spec.compression = settings.compression;
  spec.threads = settings.threads;
  spec.colour = !exr ? ColourTag::kSrgb : strip.decode_srgb ? ColourTag::kLinear709 : ColourTag::kSrgbInExr;
  spec.software = settings.software;
  if (KeepsSettings(format)) spec.description = settings.settings_text;

  std::unique_ptr<ImageEncoder> encoder = OpenEncoder(format, spec, fd, error);
  if (!encoder) return false;
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(strip.channels) *
                           static_cast<size_t>(SampleBytes(strip.type));
  const A_long strip_rows = static_cast<A_long>(std::clamp<size_t>(kStripBytes / row_bytes / 16 * 16, 16, 256));
  // Pixel memory, like the world's: a strip of a large frame is megabytes,
  // and every frame of a sequence takes a new one.
  const emulated_host::PixelMemory buffer =
      emulated_host::AllocatePixelMemory(row_bytes * static_cast<size_t>(std::min(strip_rows, height)));
  if (!buffer) {
    *error = "out of memory";
    return false;
  }
  for (A_long top = rect.top; top < rect.bottom; top += strip_rows) {
    const A_long rows = std::min(strip_rows, rect.bottom - top);
    ConvertRows(world, rect, top, rows, strip, buffer.get());
    if (!encoder->WriteRows(buffer.get(), rows, error)) return false;
  }
  return encoder->Finish(error);
}

bool SaveImage(const OutputWorld& world, const PF_LRect& rect, const ImageSettings& settings,
               const OutputTarget& target, std::string* error) {
  ImageFormat format;
  // An explicit format wins, and the name then needs no known extension. Otherwise an unusable
  // name is refused before WriteOutput is called.
  if (settings.format) {
    format = *settings.format;
  } else if (!ImageFormatFromPath(target.name, &format)) {
    *error = target.name + ": the file name must end in the extension of an image format: " + FormatList();
    return false;
  }
  // The callback captures by reference, so it is valid only while this call runs.
  return WriteOutput(
      target, [&](int fd, std::string* err) { return WriteImage(world, rect, format, settings, fd, err); }, error);
}

// The rectangle starts at the world's origin, which need not be 0,0; right and bottom are
// exclusive.
bool SaveImage(const OutputWorld& world, const OutputTarget& target, std::string* error) {
  const PF_EffectWorld& w = *world.world();
  return SaveImage(world, PF_LRect{w.origin_x, w.origin_y, w.origin_x + w.width, w.origin_y + w.height},
                   ImageSettings{}, target, error);
}

bool WriteSamples(const SampleImage& image, ImageFormat format, int fd, std::string* error) {
  // A channel count outside 1 to 4 is reported with the same message as an empty size.
  if (image.width <= 0 || image.height <= 0 || image.channels < 1 || image.channels > 4) {
    *error = "the image is empty";
    return false;
  }
  // Maps are data: no alpha, no colour space.
  EncoderSpec spec;
  spec.width = image.width;
  spec.height = image.height;
  spec.channels = image.channels;
  spec.type = image.type;
  spec.alpha = false;
  // names, when given, must point to at least as many entries as there are channels.
  if (image.names) spec.names.assign(image.names, image.names + image.channels);
  spec.software = image.software;
  spec.description = image.description;
  spec.pixel_aspect = image.pixel_aspect;
  std::unique_ptr<ImageEncoder> encoder = OpenEncoder(format, spec, fd, error);
  // The whole picture goes in one call, so data must hold all image.height rows. The chain stops
  // at the first failure, and a null encoder is never used.
  return encoder && encoder->WriteRows(image.data, image.height, error) && encoder->Finish(error);
}

}  // namespace nerilune_command
