// Running the programs users run (ffmpeg, ffprobe, ImageMagick, melt) from
// a test: a word quoted for the shell, a line's standard output, and
// whether a program is installed. Header only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace shell_line {

// One shell word, whatever the text holds.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The line's standard output, bytes as they come; false unless it exits 0.
inline bool Capture(const std::string& line, std::string* out) {
  out->clear();
  FILE* p = popen(line.c_str(), "r");
  if (!p) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  return pclose(p) == 0;
}

inline bool OnPath(const char* program) {
  const std::string line = std::string("command -v ") + program + " > /dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

}  // namespace shell_line
