// TIFF, JPEG, WebP and DPX through OpenImageIO, writing into our descriptor.
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "command/output/oiio/descriptor_proxy.h"
#include "command/output/oiio/oiio_plugin_api.h"

namespace nerilune_command {
namespace {

struct Fraction {
  long num = 1, den = 1;
};

// The last continued-fraction convergent of value whose terms are at most
// limit: exact for the command's aspects (terms up to 10000), so
// 0.909090... gives 10/11.
Fraction NearestFraction(double value, long limit) {
  if (!(value > 0)) return {};
  long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double x = value;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    const long h2 = static_cast<long>(a) * h1 + h0, k2 = static_cast<long>(a) * k1 + k0;
    if (a > static_cast<double>(limit) || h2 > limit || k2 > limit) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    if (x - a < 1e-12) break;
    x = 1.0 / (x - a);
  }
  if (h1 < 1 || k1 < 1) return {};
  return {h1, k1};
}

const char* OiioName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng: return "png";
    case ImageFormat::kExr: return "openexr";
    case ImageFormat::kTiff: return "tiff";
    case ImageFormat::kJpeg: return "jpeg";
    case ImageFormat::kWebp: return "webp";
    case ImageFormat::kDpx: return "dpx";
  }
  return "";
}

OIIO::TypeDesc TypeOf(SampleType type) {
  switch (type) {
    case SampleType::kUint8: return OIIO::TypeDesc::UINT8;
    case SampleType::kUint16: return OIIO::TypeDesc::UINT16;
    case SampleType::kHalf: return OIIO::TypeDesc::HALF;
    case SampleType::kFloat: return OIIO::TypeDesc::FLOAT;
  }
  return OIIO::TypeDesc::UINT8;
}

OIIO::ImageSpec SpecFor(ImageFormat format, const EncoderSpec& e) {
  OIIO::ImageSpec spec(e.width, e.height, e.channels, TypeOf(e.type));
  for (size_t c = 0; c < e.names.size() && c < spec.channelnames.size(); ++c) spec.channelnames[c] = e.names[c];
  spec.alpha_channel = e.alpha ? e.channels - 1 : -1;
  spec.x = e.x;
  spec.y = e.y;
  if (e.full_width > 0) {
    spec.full_x = e.full_x;
    spec.full_y = e.full_y;
    spec.full_width = e.full_width;
    spec.full_height = e.full_height;
  }
  if (format == ImageFormat::kJpeg && e.compression.level >= 0) {
    spec.attribute("Compression", "jpeg:" + std::to_string(e.compression.level));
  } else if (!e.compression.method.empty()) {
    spec.attribute("compression", e.compression.method);
  } else if (format == ImageFormat::kTiff) {
    spec.attribute("compression", "zip");
  } else if (format == ImageFormat::kJpeg) {
    spec.attribute("Compression", "jpeg:95");
  }
  // TIFF keeps the colour space in an Exif block, which this library cannot
  // write through a descriptor (the file comes out without its image size);
  // TIFF readers take RGB as sRGB anyway.
  if (e.colour == ColourTag::kSrgb && format != ImageFormat::kTiff) spec.attribute("oiio:ColorSpace", "sRGB");
  // Straight alpha as it comes: no premultiplying on the way in.
  if (e.alpha && !e.premultiplied) spec.attribute("oiio:UnassociatedAlpha", 1);
  if (format == ImageFormat::kJpeg) {
    // JFIF keeps the aspect as two 16-bit densities, which OpenImageIO
    // fills from a float over a base of 72 (10/11 became 65:72): give the
    // fraction itself, as FFmpeg and OpenImageIO read it (X:Y).
    const Fraction f = NearestFraction(e.pixel_aspect, 65535);
    spec.attribute("XResolution", static_cast<float>(f.num));
    spec.attribute("YResolution", static_cast<float>(f.den));
    spec.attribute("ResolutionUnit", "none");
  } else {
    spec.attribute("PixelAspectRatio", static_cast<float>(e.pixel_aspect));
  }
  if (!e.software.empty()) spec.attribute("Software", e.software);
  if (!e.description.empty()) spec.attribute("ImageDescription", e.description);
  return spec;
}

class OiioEncoder : public ImageEncoder {
 public:
  OiioEncoder(ImageFormat format, const EncoderSpec& spec, int fd)
      : format_(format), spec_(spec), proxy_(fd), next_row_(spec.y) {}

  bool Open(std::string* error) {
    out_ = OIIO::ImageOutput::create(OiioName(format_));
    if (!out_) {
      *error = "the image library cannot write " + std::string(OiioName(format_)) + " files";
      return false;
    }
    out_->set_ioproxy(&proxy_);
    if (!out_->open("image", SpecFor(format_, spec_))) return Failed(error);
    return true;
  }
  bool WriteRows(const void* samples, int rows, std::string* error) override {
    const OIIO::TypeDesc type = spec_.type == SampleType::kHalf ? OIIO::TypeDesc::FLOAT : TypeOf(spec_.type);
    if (!out_->write_scanlines(next_row_, next_row_ + rows, 0, type, samples)) return Failed(error);
    next_row_ += rows;
    return true;
  }
  bool Finish(std::string* error) override {
    if (!out_->close() || !proxy_.failure().empty()) return Failed(error);
    return true;
  }

 private:
  bool Failed(std::string* error) {
    if (!proxy_.failure().empty()) {
      *error = proxy_.failure();
    } else {
      *error = out_->geterror();
      if (error->empty()) *error = "the image library failed to write the file";
    }
    return false;
  }
  ImageFormat format_;
  EncoderSpec spec_;
  DescriptorProxy proxy_;
  std::unique_ptr<OIIO::ImageOutput> out_;
  int next_row_;
};

}  // namespace
}  // namespace nerilune_command

extern "C" {

__attribute__((visibility("default"))) bool NeriluneOiioCanWrite(int format) {
  return OIIO::ImageOutput::create(nerilune_command::OiioName(static_cast<nerilune_command::ImageFormat>(format))) != nullptr;
}

__attribute__((visibility("default"))) nerilune_command::ImageEncoder* NeriluneOiioOpenEncoder(
    int format, const nerilune_command::EncoderSpec* spec, int fd, std::string* error) {
  auto encoder = std::make_unique<nerilune_command::OiioEncoder>(static_cast<nerilune_command::ImageFormat>(format), *spec, fd);
  if (!encoder->Open(error)) return nullptr;
  return encoder.release();
}

__attribute__((visibility("default"))) bool NeriluneOiioReadDescription(const char* path, std::string* text,
                                                                      std::string* error) {
  // Only the reader the name's extension calls for: on a file it cannot
  // read, OpenImageIO would try every reader it has in turn (camera raw
  // among them), which is slow and hands a stranger's bytes to parsers that
  // have no business with them.
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);  // "tif": a name with a dot reads as a file name
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(extension);
  OIIO::ImageSpec spec;
  if (!in || !in->open(path, spec)) {
    const std::string why = in ? in->geterror() : OIIO::geterror();
    *error = std::string("cannot read ") + path + ": " + (why.empty() ? "not a picture it can read" : why);
    return false;
  }
  *text = spec.get_string_attribute("ImageDescription");
  return true;
}
}
