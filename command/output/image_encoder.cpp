/*
 * Sends each image format to the library code that writes it or reads back its description. PNG
 * and OpenEXR have their own paths both ways; JPEG is written with the formats left to OpenImageIO
 * but has its own description reader.
 */
#include "command/output/image_encoder.h"

#include "command/output/exr_header_reader.h"
#include "command/output/oiio_plugin.h"

namespace nerilune_command {

std::unique_ptr<ImageEncoder> OpenEncoder(ImageFormat format, const EncoderSpec& spec, int fd, std::string* error) {
  switch (format) {
    case ImageFormat::kPng: return OpenPngEncoder(spec, fd, error);
    case ImageFormat::kExr: return OpenExrEncoder(spec, fd, error);
    default: return OpenOiioEncoder(format, spec, fd, error);
  }
}

bool ReadImageDescription(const std::string& path, std::string* text, std::string* error) {
  // The format comes from the path's name, not from the file's bytes.
  ImageFormat format;
  if (!ImageFormatFromPath(path, &format)) {
    *error = "cannot read " + path + ": not the name of an image file";
    return false;
  }
  switch (format) {
    case ImageFormat::kPng: return ReadPngDescription(path, text, error);
    case ImageFormat::kExr: return ReadExrDescription(path, text, error);
    default: break;
  }
  if (!(format == ImageFormat::kJpeg ? ReadJpegDescription(path, text, error)
                                     : ReadOiioDescription(path, text, error)))
    return false;
  // PNG and OpenEXR returned above, so this limit does not touch them. A text of 65535 bytes
  // passes; 65536 is refused.
  if (text->size() <= kOiioDescriptionBytes) return true;
  *error = "cannot read " + path + ": its settings text is longer than " + std::to_string(kOiioDescriptionBytes) +
           " bytes and would be read cut short";
  return false;
}

}  // namespace nerilune_command
