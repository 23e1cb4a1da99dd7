// What the OpenImageIO plug-in (nerilune_oiio.so, built from this folder)
// exports to the command, which loads it only for the formats it does not
// write itself. Both sides are built together from these sources, so C++
// types cross the boundary.
#pragma once

#include <string>

#include "command/output/image_encoder.h"

extern "C" {

using NeriluneOiioCanWriteFunc = bool (*)(int format);
using NeriluneOiioOpenEncoderFunc = nerilune_command::ImageEncoder* (*)(int format, const nerilune_command::EncoderSpec* spec,
                                                                   int fd, std::string* error);
using NeriluneOiioReadDescriptionFunc = bool (*)(const char* path, std::string* text, std::string* error);

// Whether the installed OpenImageIO writes the format (an ImageFormat).
bool NeriluneOiioCanWrite(int format);
// A new encoder (the caller deletes it), or null with *error.
nerilune_command::ImageEncoder* NeriluneOiioOpenEncoder(int format, const nerilune_command::EncoderSpec* spec, int fd,
                                                  std::string* error);
bool NeriluneOiioReadDescription(const char* path, std::string* text, std::string* error);
}
