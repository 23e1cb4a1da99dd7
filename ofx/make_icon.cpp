// Writes the OpenFX plug-in's icon: a 128 x 128 PNG, opaque RGBA, cut from
// the right end of the effect's banner artwork (effect/resources/banner_artwork.ppm)
// and scaled up smoothly. The PNG is written here without a library (its
// image data in stored deflate blocks), so that the tool builds with only a
// C++ compiler on the build machine, for the Linux and the Windows builds.
//
//   make_icon BANNER.ppm ICON.png
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 128;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool ReadPpm(const char* path, Picture* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> out->width >> out->height >> maxval) || magic != "P6" || maxval != 255) return false;
  in.get();  // the one whitespace before the samples
  out->rgb.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3);
  in.read(reinterpret_cast<char*>(out->rgb.data()), static_cast<std::streamsize>(out->rgb.size()));
  return in.gcount() == static_cast<std::streamsize>(out->rgb.size()) && out->width > 0 && out->height > 0;
}

uint32_t Crc(const uint8_t* data, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png->insert(png->end(), body.begin(), body.end());
  Put32(png, Crc(body.data(), body.size()));
}

// A zlib stream of stored blocks.
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Put32(&z, (b << 16) | a);
  return z;
}

}  // namespace

int main(int argc, char** argv) {
  Picture banner;
  if (argc != 3 || !ReadPpm(argv[1], &banner)) {
    std::fprintf(stderr, "usage: make_icon BANNER.ppm ICON.png (a binary 8-bit PPM)\n");
    return 2;
  }
  // The largest square at the right end of the banner, where the caustics
  // are clear of the name drawn on its left, sampled bilinearly.
  const int side = std::min(banner.width, banner.height);
  const double x0 = banner.width - side, y0 = (banner.height - side) / 2.0;
  std::vector<uint8_t> raw;
  for (int y = 0; y < kSide; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < kSide; ++x) {
      const double sx = std::clamp(x0 + (x + 0.5) * side / kSide - 0.5, 0.0, banner.width - 1.0);
      const double sy = std::clamp(y0 + (y + 0.5) * side / kSide - 0.5, 0.0, banner.height - 1.0);
      const int ix = std::min(static_cast<int>(sx), banner.width - 2), iy = std::min(static_cast<int>(sy), banner.height - 2);
      const double fx = sx - ix, fy = sy - iy;
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int px, int py) {
          return banner.rgb[(static_cast<size_t>(py) * static_cast<size_t>(banner.width) + static_cast<size_t>(px)) * 3 +
                            static_cast<size_t>(c)];
        };
        const double top = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
        const double bottom = at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx;
        raw.push_back(static_cast<uint8_t>(std::clamp(top * (1 - fy) + bottom * fy + 0.5, 0.0, 255.0)));
      }
      raw.push_back(255);
    }
  }
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(&header, kSide);
  Put32(&header, kSide);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
  Chunk(&png, "IHDR", header);
  Chunk(&png, "IDAT", Zlib(raw));
  Chunk(&png, "IEND", {});
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return out ? 0 : 1;
}
