/*
 * Opens image files through OpenImageIO and hands back their header, their samples or both. Each
 * reader opens the file anew through Open and owns the input through a unique_ptr, which releases
 * it on every return path. ReadExr asks ReadExrChannels for four named channels, which in turn
 * picks them out of the full float read of ReadImageFloats; ReadPng reads integers directly
 * instead. When reading the samples fails, the header outputs of ReadImageFloats and ReadPng are
 * already filled.
 */
#include "command/output/image_reader.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <memory>

#include "command/output/exr_settings_attributes.h"

namespace nerilune_command {

namespace {

// Opened as stored: integer formats keep straight alpha unassociated.
std::unique_ptr<OIIO::ImageInput> Open(const std::string& path, std::string* error) {
  OIIO::ImageSpec config;
  // By default OpenImageIO multiplies colour by alpha while reading straight-alpha formats, and at
  // low alpha the rounding could not be undone.
  config.attribute("oiio:UnassociatedAlpha", 1);
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  // There is no input object to ask after a failed open, so the message comes from the library's
  // global error; ReadAll asks the input itself.
  if (!in) *error = "cannot read " + path + ": " + OIIO::geterror();
  return in;
}

void Describe(const OIIO::ImageInput& in, ImageInfo* info) {
  const OIIO::ImageSpec& s = in.spec();
  info->format = in.format_name();
  info->width = s.width;
  info->height = s.height;
  info->x = s.x;
  info->y = s.y;
  info->full_width = s.full_width;
  info->full_height = s.full_height;
  info->full_x = s.full_x;
  info->full_y = s.full_y;
  info->channels = s.nchannels;
  info->channel_names = s.channelnames;
  info->sample_type = s.format.c_str();
  info->pixel_aspect = s.get_float_attribute("PixelAspectRatio", 1.0f);
  info->color_space = s.get_string_attribute("oiio:ColorSpace");
  info->software = s.get_string_attribute("Software");
  // Assigned even when the attribute is missing, which empties a reused ImageInfo before pieces
  // are appended. The pieces are joined from index 0 up to the first missing one, so a gap in the
  // numbering ends the text.
  info->description = s.get_string_attribute("ImageDescription");
  // OpenEXR keeps the settings in pieces (exr_settings_attributes.h).
  if (info->description.empty())
    for (size_t piece = 0; const OIIO::ParamValue* p = s.find_attribute(ExrSettingsAttribute(piece)); ++piece)
      info->description += p->get_string();
  info->compression = s.get_string_attribute("compression");
  // Cleared first so that a reused ImageInfo does not keep the values of an earlier file. The
  // lookup asks for exactly eight floats, which is what makes copying eight values from the data
  // pointer valid.
  info->chromaticities.clear();
  if (const OIIO::ParamValue* p = s.find_attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8)))
    info->chromaticities.assign(static_cast<const float*>(p->data()), static_cast<const float*>(p->data()) + 8);
}

// Reads all channels of the first subimage at full resolution, converted to type. The caller must
// size data for every pixel times the file's channel count, not for the channels it wants.
bool ReadAll(OIIO::ImageInput* in, OIIO::TypeDesc type, void* data, const std::string& path, std::string* error) {
  if (in->read_image(0, 0, 0, in->spec().nchannels, type, data)) return true;
  *error = "cannot read " + path + ": " + in->geterror();
  return false;
}

}  // namespace

bool ReadImageInfo(const std::string& path, ImageInfo* info, std::string* error) {
  std::unique_ptr<OIIO::ImageInput> in = Open(path, error);
  if (!in) return false;
  Describe(*in, info);
  return true;
}

bool ReadImageFloats(const std::string& path, ImageInfo* info, std::vector<float>* samples, std::string* error) {
  std::unique_ptr<OIIO::ImageInput> in = Open(path, error);
  if (!in) return false;
  Describe(*in, info);
  samples->assign(in->spec().image_pixels() * static_cast<size_t>(info->channels), 0.0f);
  return ReadAll(in.get(), OIIO::TypeDesc::FLOAT, samples->data(), path, error);
}

bool ReadPng(const std::string& path, PngImage* out, std::string* error) {
  std::unique_ptr<OIIO::ImageInput> in = Open(path, error);
  if (!in) return false;
  const OIIO::ImageSpec& s = in->spec();
  out->width = s.width;
  out->height = s.height;
  out->channels = s.nchannels;
  // Only 16-bit files are read as 16 bits; any other stored type is converted to 8.
  out->bit_depth = s.format == OIIO::TypeDesc::UINT16 ? 16 : 8;
  out->samples.assign(s.image_pixels() * static_cast<size_t>(s.nchannels), 0);
  if (out->bit_depth == 16) return ReadAll(in.get(), OIIO::TypeDesc::UINT16, out->samples.data(), path, error);
  // The output holds 16-bit elements, so 8-bit samples pass through a byte buffer and are widened
  // without scaling: 255 stays 255 rather than becoming 65535.
  std::vector<uint8_t> bytes(out->samples.size());
  if (!ReadAll(in.get(), OIIO::TypeDesc::UINT8, bytes.data(), path, error)) return false;
  std::copy(bytes.begin(), bytes.end(), out->samples.begin());
  return true;
}

// A file without an A channel comes back with alpha 0 in every pixel, not 1.
bool ReadExr(const std::string& path, ExrImage* out, std::string* error) {
  static const char* const kNames[4] = {"R", "G", "B", "A"};
  return ReadExrChannels(path, kNames, 4, &out->width, &out->height, &out->rgba, error);
}

// A file that cannot be opened also gives false, and the reason is dropped.
bool HasExrChannel(const std::string& path, const char* name) {
  std::string error;
  std::unique_ptr<OIIO::ImageInput> in = Open(path, &error);
  return in && in->spec().channelindex(name) >= 0;
}

bool ReadExrChannels(const std::string& path, const char* const* names, int channels, int* width, int* height,
                     std::vector<float>* data, std::string* error) {
  ImageInfo info;
  std::vector<float> all;
  if (!ReadImageFloats(path, &info, &all, error)) return false;
  *width = info.width;
  *height = info.height;
  const size_t pixels = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
  data->assign(pixels * static_cast<size_t>(channels), 0.0f);
  // Copies one wanted channel at a time out of the file's interleaving. If the file holds A, B, G,
  // R and R is wanted first, from is 3, and pixel 2 goes from all[2 * 4 + 3] to data[2 * 4 + 0].
  for (int c = 0; c < channels; ++c) {
    const auto found = std::find(info.channel_names.begin(), info.channel_names.end(), names[c]);
    // Leaves the zeros from the assign above in place for a channel the file lacks.
    if (found == info.channel_names.end()) continue;
    const size_t from = static_cast<size_t>(found - info.channel_names.begin());
    for (size_t p = 0; p < pixels; ++p)
      (*data)[p * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          all[p * static_cast<size_t>(info.channels) + from];
  }
  return true;
}

}  // namespace nerilune_command
