// The report of the hosts that stand apart from the code they test (the raw
// host of tests/abi, the OpenFX test host of tests/ofx): one "ok: ..." or
// "FAIL: ..." line a check, counted, from any thread. Header only and
// standard C++ only, so that those hosts include nothing of the effect's or
// the plug-ins' own declarations.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace check_lines {

inline std::mutex g_report_lock;
inline int g_passed = 0, g_failed = 0;

#ifndef _WIN32
__attribute__((format(printf, 1, 2)))
#endif
inline std::string Format(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

inline void Check(bool ok, const std::string& what) {
  std::lock_guard<std::mutex> hold(g_report_lock);
  ++(ok ? g_passed : g_failed);
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  std::fflush(stdout);
}

// "ok" when `problems` is empty; otherwise the problems follow the text.
inline void CheckList(const std::string& what, const std::vector<std::string>& problems) {
  std::string line = what;
  for (size_t i = 0; i < problems.size(); ++i) line += (i ? "; " : ": ") + problems[i];
  Check(problems.empty(), line);
}

}  // namespace check_lines
