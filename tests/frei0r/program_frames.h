// Frames from real programs, for the frei0r tests: FFmpeg and melt running
// the built plugin, and the nerilune command's 8-bit PNG frames of the same
// settings to hold them against. Every program line run is printed, and
// every comparison says what it found.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "command/output/image_reader.h"
#include "test_support/shell_line.h"

namespace frei0r_test {

namespace fs = std::filesystem;

// RGBA frames, straight alpha, top row first: what frei0r and the PNGs hold.
using Frame = std::vector<uint8_t>;

using shell_line::OnPath;
using shell_line::Quote;

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder for one test under the build's test folder.
inline fs::path WorkFolder(const std::string& name) {
  const fs::path dir = fs::path(NERILUNE_FREI0R_TEST_WORK) / (name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs a shell line with its output in `log`; prints the line. True on exit
// status 0, else the output goes into the failure message.
inline bool Run(const std::string& line, const fs::path& log) {
  std::cout << "  $ " << line << "\n";
  const int status = std::system((line + " > " + Quote(log.string()) + " 2>&1").c_str());
  if (status != 0) ADD_FAILURE() << "exit status " << status << " from: " << line << "\n" << Slurp(log);
  return status == 0;
}

// `count` frames of width x height RGBA bytes from a raw file.
inline std::vector<Frame> ReadRawFrames(const fs::path& path, int width, int height, int count) {
  const std::string bytes = Slurp(path);
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  std::vector<Frame> frames;
  EXPECT_EQ(bytes.size(), size * static_cast<size_t>(count)) << path;
  for (int k = 0; k < count && bytes.size() >= size * static_cast<size_t>(k + 1); ++k)
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(size * static_cast<size_t>(k)),
                        bytes.begin() + static_cast<std::ptrdiff_t>(size * static_cast<size_t>(k + 1)));
  return frames;
}

// The command's 8-bit frames 0 to count-1 at `fps` with these --set values.
inline std::vector<Frame> CommandFrames(const fs::path& dir, int width, int height, const std::string& fps,
                                        int count, const std::vector<std::string>& settings) {
  std::string line = Quote(NERILUNE_COMMAND_PATH) + " render -o " + Quote((dir / "command_####.png").string()) +
                     " --size " + std::to_string(width) + "x" + std::to_string(height) + " --frames 0-" +
                     std::to_string(count - 1) + " --fps " + fps + " --quiet";
  for (const std::string& s : settings) line += " --set " + Quote(s);
  std::vector<Frame> frames;
  if (!Run(line, dir / "command.log")) return frames;
  for (int k = 0; k < count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "command_%04d.png", k);
    nerilune_command::PngImage png;
    std::string error;
    if (!nerilune_command::ReadPng((dir / name).string(), &png, &error)) {
      ADD_FAILURE() << error;
      return {};
    }
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.channels, 4);
    frames.emplace_back(png.samples.begin(), png.samples.end());
  }
  return frames;
}

// Compares frame by frame, byte for byte, and prints what it found.
inline void ExpectSameFrames(const std::vector<Frame>& got, const std::vector<Frame>& want,
                             const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k].size(), want[k].size()) << what << ", frame " << k;
    size_t pixels = 0;
    int largest = 0;
    for (size_t i = 0; i < got[k].size(); i += 4) {
      bool differs = false;
      for (size_t c = 0; c < 4; ++c) {
        const int d = std::abs(int{got[k][i + c]} - int{want[k][i + c]});
        largest = std::max(largest, d);
        differs = differs || d != 0;
      }
      pixels += differs ? 1 : 0;
    }
    std::cout << "  " << what << ", frame " << k << ": " << pixels << " of " << got[k].size() / 4
              << " pixels differ from the command's, largest channel difference " << largest << "\n";
    EXPECT_EQ(pixels, 0u) << what << ", frame " << k;
  }
}

}  // namespace frei0r_test
