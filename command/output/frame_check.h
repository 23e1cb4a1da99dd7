// Whether an existing file holds a whole picture of its format, judged from
// its structure alone, without decoding a pixel: what --skip-existing needs
// to tell a finished frame from one cut short by a crash, a full disk or an
// interrupted copy (a 0-byte file, a PNG without its end, an OpenEXR file
// whose last blocks are missing).
#pragma once

#include <string>

#include "command/output/image_format.h"

namespace nerilune_command {

// False for anything but a regular file (through links) whose bytes have
// the format's complete layout: PNG chunks up to IEND, OpenEXR with every
// block of its offset table, TIFF with every strip or tile its first
// directory names, JPEG from its start to its end marker, WebP and DPX as
// long as their headers say.
bool FrameFileIsWhole(const std::string& path, ImageFormat format);

}  // namespace nerilune_command
