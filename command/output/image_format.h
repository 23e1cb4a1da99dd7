// The image file formats the command writes, chosen by the file name's
// extension (or by name for a pipe), and what each one holds: the sample
// type for a render depth, whether it keeps alpha, and the depth a render
// gets when the user names none (float for the formats made for float).
#pragma once

#include <string>

namespace nerilune_command {

enum class ImageFormat { kPng, kExr, kTiff, kJpeg, kWebp, kDpx };

enum class SampleType { kUint8, kUint16, kHalf, kFloat };

// By the extension, any case: .png, .exr, .tif/.tiff, .jpg/.jpeg, .webp,
// .dpx. False for anything else.
bool ImageFormatFromPath(const std::string& path, ImageFormat* format);
// By the --format name ("png", "exr", "tiff", "jpeg", "webp", "dpx", any
// case; "tif" and "jpg" too).
bool ImageFormatFromName(const std::string& name, ImageFormat* format);

// "PNG", "OpenEXR", "TIFF", ...: for messages.
const char* FormatName(ImageFormat format);
// "PNG (.png), OpenEXR (.exr), ...": for messages.
std::string FormatList();
// Whether the format can be written here (PNG and OpenEXR always; the
// others when the OpenImageIO plug-in is installed); when it cannot, *error
// says why.
bool FormatWritable(ImageFormat format, std::string* error);

// The depth a render to this format gets without --depth: 32 (float) for
// OpenEXR, whose files hold float values by convention, else 8.
int DefaultDepth(ImageFormat format);
// The samples a render of the given depth is stored in: 8 or 16 bits for
// the integer formats (JPEG and WebP hold 8 only), float (or half) in EXR,
// float for a float render in TIFF.
SampleType FileSampleType(ImageFormat format, int depth, bool half);
// JPEG has no alpha channel; the others keep it.
int FileChannels(ImageFormat format);

}  // namespace nerilune_command
