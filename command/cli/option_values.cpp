/*
 * Turns option words into checked numbers, fractions, rectangles and choices. The option readers
 * return true with the result stored, or false with a message for the user. Whole numbers go
 * through one strict digit reader, while fractional times and rates are first limited to plain
 * characters and then converted. Some readers store parts as they go, so a result is meaningful
 * only after true.
 */
#include "command/cli/option_values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "emulated_host/param_text.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

// A whole decimal number, digits only (no sign, no spaces), from min to max.
bool ParseWhole(const std::string& text, long min, long max, long* out) {
  // Nine digits stay below 2147483647, which even a 32-bit long can hold, so strtol cannot
  // overflow; leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseCount(const std::string& text, long max, long* out) { return ParseWhole(text, 1, max, out); }

// Ordered by scale: index + 1 is the downsample factor, which ResolutionName and ParseResolution
// both rely on.
const char* const kResolutionNames[] = {"full", "half", "third", "quarter"};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// downsample must be 1 to 4, as the index is not checked; 3 gives "third".
const char* ResolutionName(int downsample) { return kResolutionNames[downsample - 1]; }

bool ParseSize(const std::string& text, LayerSize* size, std::string* error) {
  // Splits at the first x, so in "10x20x30" the height text is "20x30" and fails the digit test.
  // The width may already be stored when the height is refused.
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || !ParseCount(text.substr(0, x), kMaxLayerSide, &size->width) ||
      !ParseCount(text.substr(x + 1), kMaxLayerSide, &size->height)) {
    *error = "--size takes WxH with W and H whole numbers from 1 to " + std::to_string(kMaxLayerSide) +
             ", not " + Quoted(text);
    return false;
  }
  return true;
}

bool ParseDepth(const std::string& text, int* depth, std::string* error) {
  // Compared as text, so "08" or "+8" is refused and atoi sees only these three words.
  if (text == "8" || text == "16" || text == "32") {
    *depth = std::atoi(text.c_str());
    return true;
  }
  *error = "--depth takes 8, 16 or 32 (bits per channel; 32 is float), not " + Quoted(text);
  return false;
}

bool ParseThreads(const std::string& text, int* threads, std::string* error) {
  long v = 0;
  if (!ParseCount(text, kMaxThreads, &v)) {
    *error = "--threads takes a whole number from 1 to " + std::to_string(kMaxThreads) + ", not " + Quoted(text);
    return false;
  }
  *threads = static_cast<int>(v);
  return true;
}

bool ParseSeconds(const std::string& text, double* seconds, std::string* error) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod would also take leading spaces, hex, "inf" and "nan"; the character set shuts these
  // out. The end test then catches leftovers such as "1-2", and isfinite catches "1e999".
  const bool plain = !text.empty() && text.find_first_not_of("0123456789.+-eE") == std::string::npos;
  if (!plain || end != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > kMaxSeconds) {
    *error = "--time takes seconds from -1000000 to 1000000, not " + Quoted(text);
    return false;
  }
  *seconds = v;
  return true;
}

bool ParseTime(const std::string& text, Rational* time, std::string* error) {
  double seconds = 0;
  // Applies the range limit first, and gives the double that the fallbacks below start from. When
  // only the last one succeeds, 0.1234567891234 becomes 0.123457.
  if (!ParseSeconds(text, &seconds, error)) return false;
  // A time written with more digits than a frame clock can hold exactly
  // (1e-320, 0.1234567891234) is taken to the microsecond, as keyframe
  // times are.
  if (!RationalFromText(text, time) && !RationalFromDouble(seconds, time) &&
      !RationalFromDouble(std::round(seconds * 1e6) / 1e6, time)) {
    *error = "--time takes seconds from -1000000 to 1000000, not " + Quoted(text);
    return false;
  }
  return true;
}

bool ParseFrames(const std::string& text, FrameRange* frames, std::string* error) {
  long* first = &frames->first;
  long* last = &frames->last;
  const size_t dash = text.find('-');
  bool ok;
  // Without a dash the range is one frame: "7" gives 7 to 7.
  if (dash == std::string::npos) {
    ok = ParseWhole(text, 0, kMaxFrameNumber, first);
    *last = *first;
  } else {
    // A leading minus leaves an empty first part, so "-5" is refused, as are "5-" and "9-3".
    ok = ParseWhole(text.substr(0, dash), 0, kMaxFrameNumber, first) &&
         ParseWhole(text.substr(dash + 1), 0, kMaxFrameNumber, last) && *first <= *last;
  }
  if (!ok) {
    *error = "--frames takes A-B (or a single frame A) with whole numbers 0 <= A <= B <= " +
             std::to_string(kMaxFrameNumber) + ", not " + Quoted(text);
    return false;
  }
  return true;
}

bool ParseFps(const std::string& text, Rational* fps, std::string* error) {
  Rational r;
  const bool plain = !text.empty() && text.find_first_not_of("0123456789./") == std::string::npos;
  // Signs and exponents are already out. The negated comparisons also refuse a NaN rate, and the
  // last two bounds limit the fraction's terms even when its value is in range, as with
  // 200000000/10000000.
  if (!plain || !RationalFromText(text, &r) || !(ToDouble(r) >= kMinFps) || !(ToDouble(r) <= kMaxFps) ||
      r.num > 100000000 || r.den > 100000000) {
    *error = "--fps takes frames per second from 0.01 to 1000, as a number or a fraction (24, 29.97, "
             "30000/1001), not " + Quoted(text);
    return false;
  }
  *fps = r;
  return true;
}

bool ParseLoop(const std::string& text, long* frames, std::string* error) {
  if (!ParseCount(text, kMaxLoopFrames, frames)) {
    *error = "--loop takes a whole number of frames from 1 to " + std::to_string(kMaxLoopFrames) + ", not " +
             Quoted(text);
    return false;
  }
  return true;
}

bool ParseResolution(const std::string& text, int* downsample, std::string* error) {
  // Matches whole lower-case words; "third" is at index 2 and gives 3.
  for (int i = 0; i < 4; ++i)
    if (text == kResolutionNames[i]) {
      *downsample = i + 1;
      return true;
    }
  *error = "--resolution takes full, half, third or quarter, not " + Quoted(text);
  return false;
}

bool ParsePixelAspect(const std::string& text, PF_RationalScale* aspect, std::string* error) {
  const size_t slash = text.find('/');
  // d stays 1 without a slash, so "2" means 2/1.
  long n = 0, d = 1;
  bool ok = slash == std::string::npos ? ParseCount(text, kMaxAspectTerm, &n)
                                       : ParseCount(text.substr(0, slash), kMaxAspectTerm, &n) &&
                                             ParseCount(text.substr(slash + 1), kMaxAspectTerm, &d);
  // Both terms are at least 1 once ok is true, so the division cannot be by zero. 10/11 gives
  // about 0.909; 1/20 gives 0.05 and falls below the minimum.
  const double ratio = ok ? static_cast<double>(n) / static_cast<double>(d) : 0;
  if (!ok || ratio < kMinPixelAspect || ratio > kMaxPixelAspect) {
    *error = "--pixel-aspect takes N/D with whole numbers from 1 to " + std::to_string(kMaxAspectTerm) +
             " and a ratio from 0.1 to 10 (1/1 square, 10/11, 2/1), not " + Quoted(text);
    return false;
  }
  *aspect = PF_RationalScale{static_cast<A_long>(n), static_cast<A_u_long>(d)};
  return true;
}

bool ParseRegion(const std::string& text, long output_width, long output_height, PF_LRect* rect,
                 std::string* error) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Keeps empty pieces, so "1,2,3,4," yields five parts and is refused by the count.
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Held as X, Y, W, H, then turned into edges: 10,20,300,200 becomes left 10, top 20, right 310,
  // bottom 220.
  long v[4] = {0, 0, 0, 0};
  bool ok = parts.size() == 4;
  for (size_t i = 0; ok && i < 4; ++i) ok = ParseWhole(parts[i], 0, kMaxLayerSide, &v[i]);
  // Width and height must be nonzero, and the far edges may touch the output's edges but not cross
  // them. Each term is at most kMaxLayerSide, so the sums stay within 60000.
  ok = ok && v[2] >= 1 && v[3] >= 1 && v[0] + v[2] <= output_width && v[1] + v[3] <= output_height;
  if (!ok) {
    const std::string w = std::to_string(output_width), h = std::to_string(output_height);
    *error = "--region takes X,Y,W,H in whole pixels inside the " + w + "x" + h +
             " output: X from 0 to " + std::to_string(output_width - 1) + ", Y from 0 to " +
             std::to_string(output_height - 1) + ", W from 1 to " + w + " - X, H from 1 to " + h +
             " - Y; not " + Quoted(text);
    return false;
  }
  *rect = PF_LRect{static_cast<A_long>(v[0]), static_cast<A_long>(v[1]), static_cast<A_long>(v[0] + v[2]),
                   static_cast<A_long>(v[1] + v[3])};
  return true;
}

bool CheckOutputName(const std::string& path, std::string* error) {
  ImageFormat format;
  if (path != "-" && !ImageFormatFromPath(path, &format)) {
    *error = "-o takes a file name ending in the extension of an image format: " + FormatList() +
             " (or - for standard output), not " + Quoted(path);
    return false;
  }
  return true;
}

bool ParseOutputPath(const std::string& text, OutputPath* output, std::string* error) {
  // Filled locally and copied out at the end, so a refused name leaves *output as it was.
  OutputPath path;
  path.text = text;
  if (!CheckOutputName(text, error)) return false;
  path.to_stdout = text == "-";
  // Standard output has no file name to read a frame marker from, so ParseOutputName is skipped.
  if (path.to_stdout) path.name = OutputName{"standard output", "", 0, false};  // what messages call it
  else if (!ParseOutputName(text, &path.name, error)) return false;
  *output = path;
  return true;
}

bool ParseFormatName(const std::string& name, FormatChoice* format, std::string* error) {
  if (!ImageFormatFromName(name, &format->format)) {
    *error = "--format takes png, exr, tiff, jpeg, webp or dpx, not " + Quoted(name);
    return false;
  }
  format->name = name;
  return true;
}

bool ParseExrColors(const std::string& text, ExrColors* colors, std::string* error) {
  // An empty word selects the default.
  if (text.empty() || text == "linear") *colors = ExrColors::kLinear;
  else if (text == "as-rendered") *colors = ExrColors::kAsRendered;
  else {
    *error = "--exr-colors takes linear (the default: linear light, Rec. 709 primaries) or as-rendered (the "
             "effect's sRGB values unchanged), not " + Quoted(text);
    return false;
  }
  return true;
}

bool ParseBackground(const std::string& text, PF_Pixel8* colour, std::string* error) {
  if (!ParseColorText(text, colour)) {
    *error = "--background takes a colour, #RRGGBB or r,g,b with each from 0 to 255, not " + Quoted(text);
    return false;
  }
  return true;
}

}  // namespace nerilune_command
