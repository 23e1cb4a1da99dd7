// The OpenImageIO plug-in (command/output/oiio/), loaded on first use: beside
// the command, in lib/nerilune where `cmake --install` puts it, or where the
// build made it. Safe to call from any thread.
#pragma once

#include <memory>
#include <string>

#include "command/output/image_encoder.h"

namespace nerilune_command {

// False with the reason when the plug-in is missing or its library cannot
// write the format.
bool OiioPluginCanWrite(ImageFormat format, std::string* error);
std::unique_ptr<ImageEncoder> OpenOiioEncoder(ImageFormat format, const EncoderSpec& spec, int fd,
                                              std::string* error);
bool ReadOiioDescription(const std::string& path, std::string* text, std::string* error);

}  // namespace nerilune_command
