// Saving a rendered picture as an image file through OpenImageIO, in the
// format the file name's extension names (image_format.h).
//
// What the files hold:
// - PNG, TIFF, WebP, DPX and JPEG: the effect's sRGB values with straight
//   alpha, 8 bits from an 8-bit render, else 16 (JPEG and WebP: 8, JPEG
//   without alpha; TIFF: float from a float render), tagged sRGB.
// - OpenEXR: float (or half) with colour premultiplied by alpha, as OpenEXR
//   files carry it; by default in linear light with Rec. 709 primaries, the
//   convention of the format, or the effect's values unchanged.
// - The region's place in the whole frame, the pixel aspect, the software
//   and the parameter settings, where the format has room for them.
//
// The picture is converted a strip of rows at a time, so writing a frame
// takes the output world plus one strip of memory.
#pragma once

#include <optional>
#include <string>

#include "command/output/image_encoder.h"
#include "command/output/image_format.h"
#include "command/output/output_target.h"
#include "emulated_host/output_world.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

enum class ExrColors { kLinear, kAsRendered };

struct ImageSettings {
  std::optional<ImageFormat> format;  // default: by the file name's extension
  FileCompression compression;        // default: the format's own (ParseCompression)
  bool half = false;                  // OpenEXR: half floats
  ExrColors exr_colors = ExrColors::kLinear;
  double pixel_aspect = 1.0;          // width over height of a pixel
  std::optional<PF_LRect> display;    // the whole frame the picture is part of; default: the picture
  std::string software;               // e.g. "Nerilune 1.0.0"
  std::string settings_text;          // the parameters as `params --values` prints them
  // Laid under the picture, which is then written without alpha: asked for
  // with --background, and always for a format that has no alpha (JPEG),
  // where dropping alpha would show the colour of transparent pixels.
  std::optional<PF_Pixel8> background;
  // --threads: the threads the encoder may compress on, the writing
  // thread's own included (PNG's); 0: as the processors allow.
  int threads = 0;
};

// --compression's word for the format: a level 0-9 for PNG, a name for
// OpenEXR (none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab) and TIFF
// (none, lzw, zip), a quality 1-100 for JPEG; WebP and DPX take none. An
// empty word is the format's default.
bool ParseCompression(ImageFormat format, const std::string& text, FileCompression* compression,
                      std::string* error);

// Whether the settings text fits where the format keeps it whole: a JPEG
// comment holds at most 65,533 bytes, and TIFF's description is read back
// through OpenImageIO, which cuts it at kOiioDescriptionBytes.
bool CheckSettingsFit(ImageFormat format, const std::string& settings_text, std::string* error);
// Whether a picture of this size fits the format (WebP: 16,383 pixels a
// side; JPEG: 65,535), so that the command can refuse before rendering.
bool CheckPictureFits(ImageFormat format, long width, long height, std::string* error);

// Writes rect (layer pixels at the render scale; what the world does not
// cover is transparent) into fd (not closed); on failure *error is the
// reason alone.
bool WriteImage(const OutputWorld& world, const PF_LRect& rect, ImageFormat format, const ImageSettings& settings,
                int fd, std::string* error);

// Writes the picture to its target (output_target.h): through a temporary
// file beside a file target, so that on failure there is no new file and
// an existing one is unchanged; appended to a stream. The format is
// settings.format, else the file name's extension.
bool SaveImage(const OutputWorld& world, const PF_LRect& rect, const ImageSettings& settings,
               const OutputTarget& target, std::string* error);
// The whole world with the default settings.
bool SaveImage(const OutputWorld& world, const OutputTarget& target, std::string* error);

// Pictures that are not renders (the texture maps): interleaved channels
// of 16-bit or float samples, named for OpenEXR (e.g. "Y" or "R", "G", "B").
struct SampleImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  const char* const* names = nullptr;
  SampleType type = SampleType::kFloat;
  const void* data = nullptr;
  // What every picture of the command records: empty strings record nothing.
  std::string software;
  std::string description;  // the parameter values
  double pixel_aspect = 1.0;
};
bool WriteSamples(const SampleImage& image, ImageFormat format, int fd, std::string* error);

}  // namespace nerilune_command
