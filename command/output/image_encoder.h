// An image file being written a strip of rows at a time: the part of the
// image writer that speaks a file format. PNG and OpenEXR are written with
// libpng and OpenEXR in this process. The other formats are written with
// OpenImageIO, which the command loads only when one of them is asked for
// (oiio_plugin.h): Debian's OpenImageIO brings some 250 libraries, which
// would cost every run over half a second of start-up and 120 MB.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command/output/image_format.h"

namespace nerilune_command {

// The PNG compression level without --compression (zlib's 0-9): chosen by
// measuring size and speed on rendered frames (see the README).
constexpr int kDefaultPngCompression = 1;

// --compression as the format takes it (ParseCompression): a number, PNG's
// zlib level or JPEG's quality, or a method's name, OpenEXR's or TIFF's,
// which their libraries take by name. Neither: the format's own default.
struct FileCompression {
  int level = -1;      // PNG 0-9, JPEG 1-100; -1: none given
  std::string method;  // OpenEXR: none, rle, zips, zip, ...; TIFF: none, lzw, zip; empty: none given
};

enum class ColourTag {
  kNone,         // data (the texture maps)
  kSrgb,         // sRGB-encoded values
  kLinear709,    // linear light with Rec. 709 primaries and D65 white
  kSrgbInExr,    // the effect's values in OpenEXR: the primaries, no linear claim
};

struct EncoderSpec {
  int width = 0;
  int height = 0;
  int channels = 4;              // RGBA (alpha last), RGB, or named channels
  std::vector<std::string> names;  // empty: R, G, B, A
  SampleType type = SampleType::kUint8;  // half arrives as float, the encoder narrows it
  bool alpha = true;             // the last channel is alpha
  bool premultiplied = false;    // colour multiplied by alpha (OpenEXR's convention)
  int x = 0, y = 0;              // the picture's place in the whole frame
  int full_x = 0, full_y = 0, full_width = 0, full_height = 0;  // the whole frame (0 x 0: the picture)
  double pixel_aspect = 1.0;
  FileCompression compression;
  int threads = 0;               // to compress on, the caller's included; 0: as the processors allow
  ColourTag colour = ColourTag::kNone;
  std::string software;
  std::string description;       // the settings, where the format keeps text
};

class ImageEncoder {
 public:
  virtual ~ImageEncoder() = default;
  // rows samples, packed (width x channels a row), of the encoder's sample
  // type (float for half), top to bottom.
  virtual bool WriteRows(const void* samples, int rows, std::string* error) = 0;
  // Completes the file; false when any write failed.
  virtual bool Finish(std::string* error) = 0;
};

// On fd (not closed). The samples of WriteRows are float for kHalf.
std::unique_ptr<ImageEncoder> OpenEncoder(ImageFormat format, const EncoderSpec& spec, int fd, std::string* error);

std::unique_ptr<ImageEncoder> OpenPngEncoder(const EncoderSpec& spec, int fd, std::string* error);
// The threads that compress a PNG beside the writing thread, for
// EncoderSpec::threads: one at most, none on one processor or for --threads 1.
int PngHelperThreads(int threads);
std::unique_ptr<ImageEncoder> OpenExrEncoder(const EncoderSpec& spec, int fd, std::string* error);
// The OpenEXR compressions by name ("none", "zip", "piz", ...), and their list.
bool IsExrCompression(const std::string& name);
std::string ExrCompressionList();

// The description (the settings) a file keeps: PNG's "Description" text,
// OpenEXR's settings attributes (exr_settings_attributes.h), the others'
// ImageDescription. Empty when it has none.
// A description read through OpenImageIO (TIFF) is cut at 64 KiB, and a
// JPEG comment holds at most 65,533 bytes, so longer settings are refused
// when written there, and a description that fills the limit is refused
// when read: it may have been cut short.
constexpr size_t kOiioDescriptionBytes = 65535;
bool ReadImageDescription(const std::string& path, std::string* text, std::string* error);
bool ReadPngDescription(const std::string& path, std::string* text, std::string* error);
// A JPEG's comment segment, read without OpenImageIO.
bool ReadJpegDescription(const std::string& path, std::string* text, std::string* error);

}  // namespace nerilune_command
