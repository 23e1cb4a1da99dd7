#include "command/cli/command_options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "command/output/image_writer.h"
#include "emulated_host/param_text.h"

namespace standalone {

namespace {

// A whole decimal number, digits only (no sign, no spaces), from min to max.
bool ParseWhole(const std::string& text, long min, long max, long* out) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseCount(const std::string& text, long max, long* out) { return ParseWhole(text, 1, max, out); }

const char* const kResolutionNames[] = {"full", "half", "third", "quarter"};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool ParseSize(const std::string& text, long* width, long* height, std::string* error) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || !ParseCount(text.substr(0, x), kMaxLayerSide, width) ||
      !ParseCount(text.substr(x + 1), kMaxLayerSide, height)) {
    *error = "--size takes WxH with W and H whole numbers from 1 to " + std::to_string(kMaxLayerSide) +
             ", not " + Quoted(text);
    return false;
  }
  return true;
}

bool ParseDepth(const std::string& text, int* depth, std::string* error) {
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
  const bool plain = !text.empty() && text.find_first_not_of("0123456789.+-eE") == std::string::npos;
  if (!plain || end != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > kMaxSeconds) {
    *error = "--time takes seconds from -1000000 to 1000000, not " + Quoted(text);
    return false;
  }
  *seconds = v;
  return true;
}

bool ParseFrames(const std::string& text, long* first, long* last, std::string* error) {
  const size_t dash = text.find('-');
  bool ok;
  if (dash == std::string::npos) {
    ok = ParseWhole(text, 0, kMaxFrameNumber, first);
    *last = *first;
  } else {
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
  long n = 0, d = 1;
  bool ok = slash == std::string::npos ? ParseCount(text, kMaxAspectTerm, &n)
                                       : ParseCount(text.substr(0, slash), kMaxAspectTerm, &n) &&
                                             ParseCount(text.substr(slash + 1), kMaxAspectTerm, &d);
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
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  long v[4] = {0, 0, 0, 0};
  bool ok = parts.size() == 4;
  for (size_t i = 0; ok && i < 4; ++i) ok = ParseWhole(parts[i], 0, kMaxLayerSide, &v[i]);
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

bool ParseFormat(const std::string& output, const std::string& name, ImageFormat* format, std::string* error) {
  ImageFormat by_name = ImageFormat::kPng, by_path = ImageFormat::kPng;
  if (!name.empty() && !ImageFormatFromName(name, &by_name)) {
    *error = "--format takes png, exr, tiff, jpeg, webp or dpx, not " + Quoted(name);
    return false;
  }
  const bool has_path = output != "-" && ImageFormatFromPath(output, &by_path);
  if (!name.empty() && has_path && by_name != by_path) {
    *error = "--format " + name + " does not match the extension of -o " + Quoted(output);
    return false;
  }
  *format = name.empty() ? by_path : by_name;
  return FormatWritable(*format, error);
}

bool ParseExrColors(const std::string& text, ExrColors* colors, std::string* error) {
  if (text.empty() || text == "linear") *colors = ExrColors::kLinear;
  else if (text == "as-rendered") *colors = ExrColors::kAsRendered;
  else {
    *error = "--exr-colors takes linear (the default: linear light, Rec. 709 primaries) or as-rendered (the "
             "effect's sRGB values unchanged), not " + Quoted(text);
    return false;
  }
  return true;
}

bool MakeRenderPlan(const RenderOptions& options, RenderPlan* plan, std::string* error) {
  *plan = RenderPlan{};
  plan->output = options.output;
  plan->quiet = options.quiet;
  if (!CheckOutputName(options.output, error)) return false;
  plan->to_stdout = options.output == "-";
  if (!plan->to_stdout && !ParseOutputName(options.output, &plan->output_name, error)) return false;
  if (plan->to_stdout) plan->output_name.prefix = "standard output";  // what messages call it
  if (!ParseFormat(options.output, options.format, &plan->format, error)) return false;
  plan->image.format = plan->format;
  if (!CheckCompression(plan->format, options.compression, error)) return false;
  plan->image.compression = options.compression;
  if (options.half && plan->format != ImageFormat::kExr) {
    *error = "--half writes OpenEXR files with half floats; it needs an .exr output (or --format exr)";
    return false;
  }
  plan->image.half = options.half;
  if (!options.exr_colors.empty() && plan->format != ImageFormat::kExr) {
    *error = "--exr-colors applies to OpenEXR files; the other formats hold the effect's sRGB values";
    return false;
  }
  if (!ParseExrColors(options.exr_colors, &plan->image.exr_colors, error)) return false;
  if (!options.background.empty()) {
    PF_Pixel8 colour;
    if (!ParseColorText(options.background, &colour)) {
      *error = "--background takes a colour, #RRGGBB or r,g,b with each from 0 to 255, not " +
               Quoted(options.background);
      return false;
    }
    plan->image.background = colour;
  }
  if (!ParseSize(options.size, &plan->width, &plan->height, error)) return false;
  plan->depth = DefaultDepth(plan->format);
  if (!options.depth.empty() && !ParseDepth(options.depth, &plan->depth, error)) return false;
  if (!ParseResolution(options.resolution, &plan->downsample, error)) return false;
  if (!ParsePixelAspect(options.pixel_aspect, &plan->pixel_aspect, error)) return false;
  if (!options.region.empty()) {
    PF_LRect rect;
    if (!ParseRegion(options.region, plan->OutputWidth(), plan->OutputHeight(), &rect, error)) {
      if (plan->downsample > 1) *error += " (" + std::string(kResolutionNames[plan->downsample - 1]) + " resolution)";
      return false;
    }
    plan->region = rect;
  }
  if (!options.threads.empty() && !ParseThreads(options.threads, &plan->threads, error)) return false;

  const bool sequence = !options.frames.empty() || !options.loop.empty();
  if (!options.time.empty() && sequence) {
    *error = "--time sets the time of a single frame; with --frames or --loop the frame numbers set the times";
    return false;
  }
  if (!options.fps.empty() && !options.loop.empty()) {
    *error = "--fps does not go with --loop: the loop's frame rate follows from \"Evolution Speed\" "
             "(N frames over one turn)";
    return false;
  }
  if (!options.fps.empty() && options.frames.empty()) {
    *error = "--fps needs --frames A-B (the time of frame n is n / fps)";
    return false;
  }
  if (!options.time.empty()) {
    double seconds = 0;
    if (!ParseSeconds(options.time, &seconds, error)) return false;
    // A time written with more digits than a frame clock can hold exactly
    // (1e-320, 0.1234567891234) is taken to the microsecond, as keyframe
    // times are.
    if (!RationalFromText(options.time, &plan->time) && !RationalFromDouble(seconds, &plan->time) &&
        !RationalFromDouble(std::round(seconds * 1e6) / 1e6, &plan->time)) {
      *error = "--time takes seconds from -1000000 to 1000000, not " + Quoted(options.time);
      return false;
    }
  }
  if (!options.loop.empty()) {
    if (!ParseLoop(options.loop, &plan->loop_frames, error)) return false;
    plan->has_frames = true;
    plan->first = 0;
    plan->last = plan->loop_frames - 1;
  }
  if (!options.fps.empty() && !ParseFps(options.fps, &plan->fps, error)) return false;
  if (!options.frames.empty()) {
    if (!ParseFrames(options.frames, &plan->first, &plan->last, error)) return false;
    plan->has_frames = true;
  }
  if (plan->FrameCount() > 1 && !plan->output_name.has_number && !plan->to_stdout) {
    *error = "-o needs #### or %04d where the frame number goes when rendering " +
             std::to_string(plan->FrameCount()) + " frames (e.g. caustics_####.png), not " + Quoted(options.output);
    return false;
  }
  return true;
}

}  // namespace standalone
