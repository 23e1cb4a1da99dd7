// ofx_frames_check: holds the frames the OpenFX test host rendered through
// Nerilune.ofx against the nerilune command's frames of the same settings,
// size, resolution, region and time, value for value. The test host lists
// each frame with the command options that render it (frames.txt beside the
// dumps); this program runs the command for each, reads its file (PNG for 8
// and 16 bits, float TIFF for 32) and compares.
//
//   ofx_frames_check --command NERILUNE --dumps DIR --work DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "command/output/image_reader.h"

namespace fs = std::filesystem;

namespace {

// A dump read back into memory: the window's size, the bytes per channel (1, 2 or 4) and tightly
// packed RGBA rows, top row first.
struct Dump {
  uint32_t width = 0, height = 0, bytes = 0;
  std::vector<uint8_t> pixels;
};

// Succeeds only when the magic matches and the pixel data has exactly the size the header
// promises, so a truncated dump and one with trailing bytes are both refused. The header is read
// straight into uint32_t, which relies on a little-endian machine.
bool ReadDump(const fs::path& path, Dump* d) {
  std::ifstream in(path, std::ios::binary);
  char magic[8];
  uint32_t header[3];
  if (!in.read(magic, 8) || std::memcmp(magic, "OFXRGBA1", 8) != 0 ||
      !in.read(reinterpret_cast<char*>(header), sizeof header))
    return false;
  d->width = header[0];
  d->height = header[1];
  d->bytes = header[2];
  d->pixels.assign(std::istreambuf_iterator<char>(in), {});
  // Widening the width to size_t first keeps the product out of 32-bit arithmetic. A 320x180 dump
  // of 16 bits must hold 320 * 180 * 4 * 2 = 460800 bytes.
  return d->pixels.size() == size_t{d->width} * d->height * 4 * d->bytes;
}

// Wraps a string in single quotes for a POSIX shell. A quote inside closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The command's samples as the dump holds them: bytes, 16-bit or float little-endian.
bool CommandSamples(const fs::path& file, int bytes, std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  if (bytes == 4) {
    nerilune_command::ImageInfo info;
    std::vector<float> samples;
    if (!nerilune_command::ReadImageFloats(file.string(), &info, &samples, error)) return false;
    // Another sample type is an error and is not converted, since the comparison is made on the
    // raw bytes of RGBA floats.
    if (info.sample_type != "float" || info.channels != 4) {
      *error = "not RGBA float: " + info.sample_type;
      return false;
    }
    out->resize(samples.size() * 4);
    std::memcpy(out->data(), samples.data(), out->size());
    return true;
  }
  nerilune_command::PngImage png;
  if (!nerilune_command::ReadPng(file.string(), &png, error)) return false;
  if (png.bit_depth != bytes * 8 || png.channels != 4) {
    *error = "not RGBA of " + std::to_string(bytes * 8) + " bits";
    return false;
  }
  // Low byte first: the 16-bit sample 0x1234 becomes 34 12. At 8 bits the low byte is the whole
  // sample.
  for (uint16_t v : png.samples) {
    out->push_back(static_cast<uint8_t>(v));
    if (bytes == 2) out->push_back(static_cast<uint8_t>(v >> 8));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command, dumps, work;
  // Options come in pairs; an unknown name is skipped together with its value, and a last name
  // without a value is not read at all.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--command") command = argv[i + 1];
    else if (arg == "--dumps") dumps = argv[i + 1];
    else if (arg == "--work") work = argv[i + 1];
  }
  if (command.empty() || dumps.empty() || work.empty()) {
    std::fprintf(stderr, "usage: ofx_frames_check --command NERILUNE --dumps DIR --work DIR\n");
    return 2;
  }
  std::ifstream manifest(fs::path(dumps) / "frames.txt");
  std::string line;
  int passed = 0, failed = 0;
  while (std::getline(manifest, line)) {
    line.erase(line.find_last_not_of("\r") + 1);  // a Windows host ends lines with CR LF
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string file = line.substr(0, tab), options = line.substr(tab + 1);
    const std::string name = file.substr(0, file.rfind('.'));
    Dump dump;
    std::string error;
    bool ok = ReadDump(fs::path(dumps) / file, &dump);
    if (!ok) error = "cannot read " + file;
    const fs::path dir = fs::path(work) / name;
    // Without this, a frame left by an earlier run could be picked up below as the output of this
    // one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string ext = dump.bytes == 4 ? "tif" : "png";
    // The paths are quoted here, but the options go in as they are because the manifest already
    // quotes its --set values for the shell.
    const std::string run = Quote(command) + " render -o " + Quote((dir / ("frame_####." + ext)).string()) + " " +
                            options + " --quiet > " + Quote((dir / "command.log").string()) + " 2>&1";
    if (ok && std::system(run.c_str()) != 0) {
      ok = false;
      error = "the command failed: " + run;
    }
    fs::path rendered;
    if (ok)
      for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == "." + ext) rendered = entry.path();
    std::vector<uint8_t> want;
    if (ok && (rendered.empty() || !CommandSamples(rendered, static_cast<int>(dump.bytes), &want, &error))) {
      ok = false;
      if (error.empty()) error = "the command wrote no ." + ext;
    }
    size_t differing = 0, values = dump.pixels.size() / dump.bytes;
    if (ok && want.size() != dump.pixels.size()) {
      ok = false;
      error = "sizes differ";
    }
    if (ok) {
      // Counts channel values, not bytes, so a 16-bit sample with both bytes wrong counts once.
      // Floats must match bit for bit: 0.0 and -0.0 differ.
      for (size_t v = 0; v < values; ++v)
        differing += std::memcmp(&want[v * dump.bytes], &dump.pixels[v * dump.bytes], dump.bytes) != 0 ? 1 : 0;
      ok = differing == 0;
      error = std::to_string(differing) + " of " + std::to_string(values) + " values differ";
    }
    std::printf("%s: %s, %ux%u, %u-bit, against `nerilune render %s`: %s\n", ok ? "ok" : "FAIL", name.c_str(),
                dump.width, dump.height, dump.bytes * 8, options.c_str(), error.c_str());
    ++(ok ? passed : failed);
  }
  std::printf("frames: %d identical to the command's, %d not\n", passed, failed);
  // A run that compared nothing fails too, so an absent or empty frames.txt cannot pass.
  return failed == 0 && passed > 0 ? 0 : 1;
}
