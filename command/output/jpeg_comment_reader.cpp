// The settings a JPEG keeps, read from its comment (COM) segment by walking
// the segments before the compressed data. OpenImageIO would parse every
// segment of a stranger's file on the way (Exif, IPTC, XMP, ICC), and its
// JPEG reader in Debian 12 reads past a buffer on a crafted one; the
// settings need none of that, only the one segment our writer puts there.
#include <fstream>
#include <string>

#include "command/output/image_encoder.h"

namespace nerilune_command {

namespace {

constexpr int kMarkerSos = 0xDA;  // start of scan: the compressed data follows
constexpr int kMarkerEoi = 0xD9;
constexpr int kMarkerCom = 0xFE;
// No real file has more segments before its data; a file that claims more
// is refused rather than walked for ever.
constexpr int kMaxSegments = 4096;

// Markers with no length after them: TEM, RST0 to RST7, SOI.
bool StandsAlone(int marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

}  // namespace

bool ReadJpegDescription(const std::string& path, std::string* text, std::string* error) {
  text->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path + ": cannot open it";
    return false;
  }
  auto refuse = [&](const std::string& why) {
    *error = "cannot read " + path + ": " + why;
    return false;
  };
  unsigned char start[2];
  if (!in.read(reinterpret_cast<char*>(start), 2) || start[0] != 0xFF || start[1] != 0xD8)
    return refuse("not a JPEG file");
  for (int segment = 0; segment < kMaxSegments; ++segment) {
    int byte = in.get();
    if (byte != 0xFF) return refuse(byte == EOF ? "the file ends before its picture" : "a damaged JPEG file");
    int marker;
    do marker = in.get();  // any number of 0xFF may pad a marker
    while (marker == 0xFF);
    if (marker == EOF) return refuse("the file ends before its picture");
    if (marker == kMarkerSos || marker == kMarkerEoi) return true;  // no comment: no settings
    if (StandsAlone(marker)) continue;
    const int high = in.get(), low = in.get();
    if (low == EOF) return refuse("the file ends before its picture");
    const int length = (high << 8) | low;  // counts its own two bytes
    if (length < 2) return refuse("a damaged JPEG file");
    const size_t payload = static_cast<size_t>(length - 2);
    if (marker != kMarkerCom) {
      in.seekg(static_cast<std::streamoff>(payload), std::ios::cur);
      continue;
    }
    text->resize(payload);
    if (!in.read(text->data(), static_cast<std::streamsize>(payload)))
      return refuse("the file ends inside its comment");
    // A writer may end the comment with a C string's terminator.
    if (!text->empty() && text->back() == '\0') text->pop_back();
    return true;
  }
  return refuse("more than " + std::to_string(kMaxSegments) + " segments before its picture");
}

}  // namespace nerilune_command
