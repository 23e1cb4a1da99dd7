// OpenEXR through the OpenEXR library, a strip of rows per call, so that
// the library compresses the strip's blocks on its threads.
#include <ImfChannelList.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <half.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "command/output/descriptor_io.h"
#include "command/output/exr_settings_attributes.h"
#include "command/output/image_encoder.h"
#include "emulated_host/usable_processors.h"

namespace nerilune_command {

namespace {

// OpenEXR's output through our descriptor, so the file is never opened again
// by name; a failed write becomes an exception with the system's reason.
class DescriptorStream : public Imf::OStream {
 public:
  explicit DescriptorStream(int fd) : Imf::OStream("image"), fd_(fd) {}
  void write(const char c[], int n) override {
    int error_number = 0;
    if (TransferAll(fd_, const_cast<char*>(c), static_cast<size_t>(n), static_cast<int64_t>(position_), true,
                    &error_number) != static_cast<size_t>(n))
      Fail(error_number);
    position_ += static_cast<uint64_t>(n);
  }
  uint64_t tellp() override { return position_; }
  void seekp(uint64_t pos) override { position_ = pos; }
  // The first failure's reason; empty while every write succeeded.
  const std::string& failure() const { return failure_; }

 private:
  [[noreturn]] void Fail(int error) {
    if (failure_.empty()) failure_ = std::strerror(error);
    throw std::runtime_error(failure_);
  }
  int fd_;
  uint64_t position_ = 0;
  std::string failure_;
};

struct NamedCompression {
  const char* name;
  Imf::Compression compression;
};
constexpr NamedCompression kCompressions[] = {
    {"none", Imf::NO_COMPRESSION}, {"rle", Imf::RLE_COMPRESSION},     {"zips", Imf::ZIPS_COMPRESSION},
    {"zip", Imf::ZIP_COMPRESSION},  {"piz", Imf::PIZ_COMPRESSION},     {"pxr24", Imf::PXR24_COMPRESSION},
    {"b44", Imf::B44_COMPRESSION},  {"b44a", Imf::B44A_COMPRESSION},   {"dwaa", Imf::DWAA_COMPRESSION},
    {"dwab", Imf::DWAB_COMPRESSION}};

bool CompressionByName(const std::string& name, Imf::Compression* compression) {
  for (const NamedCompression& n : kCompressions)
    if (name == n.name) {
      *compression = n.compression;
      return true;
    }
  return false;
}

class ExrEncoder : public ImageEncoder {
 public:
  ExrEncoder(const EncoderSpec& spec, int fd) : spec_(spec), stream_(fd) {
    // Compression on every processor the process may run on; OpenEXR's pool
    // is process-wide.
    static std::once_flag threads;
    std::call_once(threads, [] { Imf::setGlobalThreadCount(emulated_host::UsableProcessors()); });
  }

  bool Open(std::string* error) {
    return Guard(error, [&] {
      const int full_w = spec_.full_width > 0 ? spec_.full_width : spec_.width;
      const int full_h = spec_.full_height > 0 ? spec_.full_height : spec_.height;
      const int full_x = spec_.full_width > 0 ? spec_.full_x : spec_.x;
      const int full_y = spec_.full_height > 0 ? spec_.full_y : spec_.y;
      const Imath::Box2i display(Imath::V2i(full_x, full_y), Imath::V2i(full_x + full_w - 1, full_y + full_h - 1));
      const Imath::Box2i data(Imath::V2i(spec_.x, spec_.y),
                              Imath::V2i(spec_.x + spec_.width - 1, spec_.y + spec_.height - 1));
      Imf::Compression compression = Imf::ZIP_COMPRESSION;
      if (!spec_.compression.method.empty()) CompressionByName(spec_.compression.method, &compression);
      Imf::Header header(display, data, static_cast<float>(spec_.pixel_aspect), Imath::V2f(0, 0), 1,
                         Imf::INCREASING_Y, compression);
      const Imf::PixelType type = spec_.type == SampleType::kHalf ? Imf::HALF : Imf::FLOAT;
      for (int c = 0; c < spec_.channels; ++c) header.channels().insert(ChannelName(c), Imf::Channel(type));
      // Rec. 709 primaries and D65 white are the default chromaticities.
      if (spec_.colour != ColourTag::kNone) Imf::addChromaticities(header, Imf::Chromaticities());
      // OpenEXR has no field for the transfer: the chromaticities alone let
      // every reader take the values as linear. OpenImageIO's colour-space
      // attribute, which it and the tools built on it read, says which they
      // are, so that the effect's sRGB-encoded values are not taken for light.
      if (spec_.colour == ColourTag::kSrgbInExr) header.insert("oiio:ColorSpace", Imf::StringAttribute("sRGB"));
      if (spec_.colour == ColourTag::kLinear709) header.insert("oiio:ColorSpace", Imf::StringAttribute("linear"));
      if (!spec_.software.empty()) header.insert("Software", Imf::StringAttribute(spec_.software));
      for (size_t at = 0, piece = 0; at < spec_.description.size(); at += kExrSettingsPieceBytes, ++piece)
        header.insert(ExrSettingsAttribute(piece),
                      Imf::StringAttribute(spec_.description.substr(at, kExrSettingsPieceBytes)));
      file_ = std::make_unique<Imf::OutputFile>(stream_, header);
      next_row_ = spec_.y;
    });
  }

  bool WriteRows(const void* samples, int rows, std::string* error) override {
    return Guard(error, [&] {
      // The library writes half channels from half samples only.
      const bool half = spec_.type == SampleType::kHalf;
      const size_t count = static_cast<size_t>(spec_.width) * static_cast<size_t>(spec_.channels) * rows;
      if (half) {
        halves_.resize(count);
        const float* f = static_cast<const float*>(samples);
        for (size_t i = 0; i < count; ++i) halves_[i] = Imath::half(f[i]);
        samples = halves_.data();
      }
      // Slices are addressed in data-window coordinates.
      const size_t xs = (half ? sizeof(Imath::half) : sizeof(float)) * static_cast<size_t>(spec_.channels);
      const size_t ys = xs * static_cast<size_t>(spec_.width);
      const size_t sample_size = half ? sizeof(Imath::half) : sizeof(float);
      char* base = const_cast<char*>(static_cast<const char*>(samples)) -
                   static_cast<ptrdiff_t>(spec_.x) * static_cast<ptrdiff_t>(xs) -
                   static_cast<ptrdiff_t>(next_row_) * static_cast<ptrdiff_t>(ys);
      Imf::FrameBuffer fb;
      for (int c = 0; c < spec_.channels; ++c)
        fb.insert(ChannelName(c), Imf::Slice(half ? Imf::HALF : Imf::FLOAT, base + static_cast<size_t>(c) * sample_size,
                                             xs, ys));
      file_->setFrameBuffer(fb);
      file_->writePixels(rows);
      next_row_ += rows;
    });
  }

  bool Finish(std::string* error) override {
    // The library writes its offset table while the file closes, where it
    // swallows errors: the stream remembers a failed write.
    const bool ok = Guard(error, [&] { file_.reset(); });
    if (ok && !stream_.failure().empty()) {
      *error = stream_.failure();
      return false;
    }
    return ok;
  }

 private:
  std::string ChannelName(int c) const {
    static const char* const kRgba[] = {"R", "G", "B", "A"};
    return spec_.names.empty() ? kRgba[c] : spec_.names[static_cast<size_t>(c)];
  }
  template <typename F>
  bool Guard(std::string* error, F&& step) {
    try {
      step();
      return true;
    } catch (const std::exception& e) {
      *error = stream_.failure().empty() ? e.what() : stream_.failure();
      return false;
    }
  }
  EncoderSpec spec_;
  DescriptorStream stream_;
  std::unique_ptr<Imf::OutputFile> file_;
  std::vector<Imath::half> halves_;  // a strip narrowed to half floats
  int next_row_ = 0;
};

}  // namespace

bool IsExrCompression(const std::string& name) {
  Imf::Compression unused;
  return CompressionByName(name, &unused);
}

std::string ExrCompressionList() {
  std::string text;
  for (const NamedCompression& n : kCompressions) text += std::string(text.empty() ? "" : ", ") + n.name;
  return text;
}

std::unique_ptr<ImageEncoder> OpenExrEncoder(const EncoderSpec& spec, int fd, std::string* error) {
  auto encoder = std::make_unique<ExrEncoder>(spec, fd);
  if (!encoder->Open(error)) return nullptr;
  return encoder;
}

}  // namespace nerilune_command
