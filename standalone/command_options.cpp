/*
 * Turns the typed option strings into numbers and stops at the first one that is out of form or
 * range, with a message that quotes the offending text. MakeRenderPlan runs the checks in a fixed
 * order, and the single checks can also be called alone. Width, height and thread count share
 * ParseCount, so they follow the same digits-only rule.
 */
#include "standalone/command_options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "standalone/image_writer.h"

namespace standalone {

namespace {

// A whole decimal number, digits only (no sign, no spaces).
bool ParseCount(const std::string& text, long max, long* out) {
  // Nine digits at most keep the value within even a 32-bit long, so strtol below cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  // Zero is refused here; leading zeros pass, so "007" gives 7.
  if (v < 1 || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

bool ParseSize(const std::string& text, long* width, long* height, std::string* error) {
  // The split is at the first x: "1920x1080" gives 1920 and 1080, while "10x20x30" leaves "20x30",
  // which fails the digit test. *width may already be set when the height fails.
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || !ParseCount(text.substr(0, x), kMaxLayerSide, width) ||
      !ParseCount(text.substr(x + 1), kMaxLayerSide, height)) {
    *error = "--size takes WxH with W and H whole numbers from 1 to " + std::to_string(kMaxLayerSide) +
             ", not \"" + text + "\"";
    return false;
  }
  return true;
}

bool ParseDepth(const std::string& text, int* depth, std::string* error) {
  if (text == "8" || text == "16" || text == "32") {
    *depth = std::atoi(text.c_str());
    return true;
  }
  *error = "--depth takes 8, 16 or 32 (bits per channel; 32 is float), not \"" + text + "\"";
  return false;
}

bool ParseThreads(const std::string& text, int* threads, std::string* error) {
  long v = 0;
  if (!ParseCount(text, kMaxThreads, &v)) {
    *error = "--threads takes a whole number from 1 to " + std::to_string(kMaxThreads) + ", not \"" + text + "\"";
    return false;
  }
  *threads = static_cast<int>(v);
  return true;
}

bool ParseSeconds(const std::string& text, double* seconds, std::string* error) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod alone would also take leading spaces, "inf", "nan" and hexadecimal; the character list
  // shuts these out. The end test catches leftovers as in "1e", and isfinite catches "1e400".
  const bool plain = !text.empty() && text.find_first_not_of("0123456789.+-eE") == std::string::npos;
  if (!plain || end != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > kMaxSeconds) {
    *error = "--time takes seconds from -1000000 to 1000000, not \"" + text + "\"";
    return false;
  }
  *seconds = v;
  return true;
}

bool CheckOutputName(const std::string& path, std::string* error) {
  ImageFormat format;
  if (!ImageFormatFromPath(path, &format)) {
    *error = "-o takes a file name ending in .png or .exr, not \"" + path + "\"";
    return false;
  }
  return true;
}

bool MakeRenderPlan(const RenderOptions& options, RenderPlan* plan, std::string* error) {
  *plan = RenderPlan{};
  plan->output = options.output;
  if (!CheckOutputName(options.output, error)) return false;
  if (!ParseSize(options.size, &plan->width, &plan->height, error)) return false;
  if (!ParseDepth(options.depth, &plan->depth, error)) return false;
  if (!ParseSeconds(options.time, &plan->seconds, error)) return false;
  // Empty text skips the check and leaves the plan's 0.
  if (!options.threads.empty() && !ParseThreads(options.threads, &plan->threads, error)) return false;
  return true;
}

}  // namespace standalone
