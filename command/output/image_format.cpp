/*
 * Turns file extensions and format names into ImageFormat values and says which samples and
 * channels each format is written with. One table feeds the lookups, the display names and the
 * list for messages. Both public lookups lower-case their input before comparing it with the
 * table, and when they return false they leave *format untouched.
 */
#include "command/output/image_format.h"

#include "command/output/oiio_plugin.h"

#include <cctype>

namespace nerilune_command {

namespace {

struct FormatRow {
  ImageFormat format;
  const char* shown;      // for messages
  // The first slot must be set, as FormatList prints it unchecked; the second is null for a format
  // with a single extension.
  const char* extensions[2];
};

constexpr FormatRow kFormats[] = {
    {ImageFormat::kPng, "PNG", {"png", nullptr}},
    {ImageFormat::kExr, "OpenEXR", {"exr", nullptr}},
    {ImageFormat::kTiff, "TIFF", {"tif", "tiff"}},
    {ImageFormat::kJpeg, "JPEG", {"jpg", "jpeg"}},
    {ImageFormat::kWebp, "WebP", {"webp", nullptr}},
    {ImageFormat::kDpx, "DPX", {"dpx", nullptr}},
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Falls back to the first row, so the reference is valid even for a value without a row, which
// would then be shown as PNG.
const FormatRow& Row(ImageFormat format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return row;
  return kFormats[0];
}

bool ByExtension(const std::string& extension, ImageFormat* format) {
  for (const FormatRow& row : kFormats)
    for (const char* e : row.extensions)
      if (e && extension == e) {
        *format = row.format;
        return true;
      }
  return false;
}

}  // namespace

// Takes the text after the last dot of the last path component. In "shots.v2/frame" the dot (5)
// lies before the slash (8), and in "out/.png" the dot (4) directly follows the slash (3), so both
// are refused; "out/a.PNG" gives "png".
bool ImageFormatFromPath(const std::string& path, ImageFormat* format) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A name that is only an extension (".png") or a dot in a folder's name
  // does not count.
  if (dot == std::string::npos || dot + 1 >= path.size() || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return false;
  return ByExtension(Lower(path.substr(dot + 1)), format);
}

bool ImageFormatFromName(const std::string& name, ImageFormat* format) {
  const std::string lower = Lower(name);
  // The one accepted name that is not also an extension in the table.
  if (lower == "openexr") {
    *format = ImageFormat::kExr;
    return true;
  }
  return ByExtension(lower, format);
}

const char* FormatName(ImageFormat format) { return Row(format).shown; }

std::string FormatList() {
  std::string text;
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    const FormatRow& row = kFormats[i];
    // With six rows, " and " comes before index 5 and ", " before indexes 1 to 4.
    if (i > 0) text += i + 1 == std::size(kFormats) ? " and " : ", ";
    text += std::string(row.shown) + " (." + row.extensions[0];
    if (row.extensions[1]) text += std::string(", .") + row.extensions[1];
    text += ")";
  }
  return text;
}

bool FormatWritable(ImageFormat format, std::string* error) {
  if (format == ImageFormat::kPng || format == ImageFormat::kExr) return true;
  std::string why;
  if (OiioPluginCanWrite(format, &why)) return true;
  *error = std::string("cannot write ") + Row(format).shown + " files: " + why + "; PNG and OpenEXR can be written";
  return false;
}

int DefaultDepth(ImageFormat format) { return format == ImageFormat::kExr ? 32 : 8; }

SampleType FileSampleType(ImageFormat format, int depth, bool half) {
  switch (format) {
    case ImageFormat::kExr: return half ? SampleType::kHalf : SampleType::kFloat;
    case ImageFormat::kJpeg:
    case ImageFormat::kWebp: return SampleType::kUint8;
    case ImageFormat::kTiff:
      if (depth == 32) return SampleType::kFloat;
      // A TIFF that is not 32 bits deep shares the integer rule: depth 8 gives 8-bit samples, any
      // other depth 16-bit. A 32-bit render to PNG or DPX therefore becomes 16-bit too.
      [[fallthrough]];
    case ImageFormat::kPng:
    case ImageFormat::kDpx: return depth == 8 ? SampleType::kUint8 : SampleType::kUint16;
  }
  return SampleType::kUint8;
}

int FileChannels(ImageFormat format) { return format == ImageFormat::kJpeg ? 3 : 4; }

}  // namespace nerilune_command
