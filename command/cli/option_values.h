// The words of `render` and `params` options, each read into the value it
// stands for. A word that cannot be read gives the message for exit status
// 2, naming the option and what it takes; the command line reads every word
// through these (render_cli.cpp), so the code past it holds values, not text.
#pragma once

#include <string>

#include "interfaces/after_effects/ae_effect.h"
#include "command/output/frame_clock.h"
#include "command/output/frame_names.h"
#include "command/output/image_format.h"
#include "command/output/image_writer.h"

namespace nerilune_command {

constexpr long kMaxLayerSide = 30000;
constexpr int kMaxThreads = 1024;
constexpr double kMaxSeconds = 1000000;
constexpr long kMaxFrameNumber = 9999999;
constexpr long kMaxLoopFrames = 100000;
constexpr double kMinFps = 0.01;
constexpr double kMaxFps = 1000;
constexpr long kMaxAspectTerm = 10000;
constexpr double kMinPixelAspect = 0.1;
constexpr double kMaxPixelAspect = 10;

// The layer at full resolution (--size).
struct LayerSize {
  long width = 1920;
  long height = 1080;
};

// -o: a file name with its frame-number marker read, or standard output.
struct OutputPath {
  std::string text = "caustics.png";  // as given, for messages
  OutputName name{"caustics.png", "", 0, false};
  bool to_stdout = false;             // -o -: the frames one after the other on standard output
};

// --format: the format and the name it was asked by (messages repeat it).
struct FormatChoice {
  ImageFormat format = ImageFormat::kPng;
  std::string name;
};

// --frames A-B, or a single frame A.
struct FrameRange {
  long first = 0;
  long last = 0;
};

// The word of --resolution for a scale of 1 to 4 (full, half, third, quarter).
const char* ResolutionName(int downsample);

bool ParseSize(const std::string& text, LayerSize* size, std::string* error);
bool ParseDepth(const std::string& text, int* depth, std::string* error);
bool ParseThreads(const std::string& text, int* threads, std::string* error);
bool ParseSeconds(const std::string& text, double* seconds, std::string* error);
// --time: seconds, kept exact where the text allows (2.5 is 5/2).
bool ParseTime(const std::string& text, Rational* time, std::string* error);
bool ParseFrames(const std::string& text, FrameRange* frames, std::string* error);
bool ParseFps(const std::string& text, Rational* fps, std::string* error);
bool ParseLoop(const std::string& text, long* frames, std::string* error);
bool ParseResolution(const std::string& text, int* downsample, std::string* error);
bool ParsePixelAspect(const std::string& text, PF_RationalScale* aspect, std::string* error);
// X,Y,W,H inside an output of the given size (pixels at the render scale).
bool ParseRegion(const std::string& text, long output_width, long output_height, PF_LRect* rect,
                 std::string* error);
bool CheckOutputName(const std::string& path, std::string* error);
bool ParseOutputPath(const std::string& text, OutputPath* output, std::string* error);
// The name only; whether it agrees with -o is a check of the two together.
bool ParseFormatName(const std::string& name, FormatChoice* format, std::string* error);
bool ParseExrColors(const std::string& text, ExrColors* colors, std::string* error);
bool ParseBackground(const std::string& text, PF_Pixel8* colour, std::string* error);

}  // namespace nerilune_command
