// The `nerilune` command's options as typed, and their checks. A check that
// fails gives the message for exit status 2, naming the option and what it
// takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"
#include "command/output/frame_clock.h"
#include "command/output/frame_names.h"
#include "command/output/image_writer.h"
#include "command/cli/tile_options.h"

namespace standalone {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;       // the render or the write failed
constexpr int kExitUsage = 2;         // bad options or values
constexpr int kExitInterrupted = 130;  // Ctrl-C (128 + SIGINT)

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

struct RenderOptions {
  std::string output = "caustics.png";
  std::string size = "1920x1080";
  std::string depth;         // empty: by the format (32 for .exr, else 8)
  std::string format;        // by name instead of by extension; "-o -" writes png without it
  std::string compression;   // the format's own by default
  bool half = false;         // OpenEXR with half floats
  std::string exr_colors;    // linear (default) or as-rendered
  std::string background;    // a colour to lay the picture over (no alpha then)
  std::string time;          // empty: 0 s
  std::string frames;        // "A-B" or "A"; empty: one frame
  std::string fps;           // empty: 30
  std::string loop;          // N frames over one turn of the evolution
  std::string resolution = "full";
  std::string pixel_aspect = "1/1";
  std::string region;        // "X,Y,W,H"; empty: the whole layer
  std::string threads;       // empty: one per hardware thread
  std::string params_file;   // NAME=VALUE lines
  std::vector<std::string> settings;  // "NAME=VALUE"
  std::vector<std::string> keys;      // "NAME=VALUE@SECONDS"
  std::string module;        // empty: the module built beside the command
  bool overwrite = true;      // false: refuse to start when a file of the render exists
  bool skip_existing = false;  // frames whose file exists are left alone
  bool quiet = false;
  TileOptions tiling;         // --tile, --map, --preview-tiles and the normal map's options
};

// The checked values.
struct RenderPlan {
  std::string output;
  OutputName output_name;
  bool to_stdout = false;   // -o -: the frames one after the other on standard output
  ImageFormat format = ImageFormat::kPng;
  ImageSettings image;      // format, compression and colour (metadata comes at render time)
  long width = 0;   // layer size at full resolution
  long height = 0;
  int depth = 8;
  Rational time;    // the single frame's time (no --frames, no --loop)
  bool has_frames = false;  // --frames or --loop: frames first to last
  long first = 0;
  long last = 0;
  Rational fps{30, 1};
  long loop_frames = 0;     // 0: no loop
  int downsample = 1;       // 1 full, 2 half, 3 third, 4 quarter
  PF_RationalScale pixel_aspect{1, 1};
  std::optional<PF_LRect> region;  // in pixels at the render scale
  int threads = 0;  // 0: one per hardware thread
  bool quiet = false;

  long FrameCount() const { return last - first + 1; }
  long OutputWidth() const { return (width + downsample - 1) / downsample; }
  long OutputHeight() const { return (height + downsample - 1) / downsample; }
};

bool ParseSize(const std::string& text, long* width, long* height, std::string* error);
bool ParseDepth(const std::string& text, int* depth, std::string* error);
bool ParseThreads(const std::string& text, int* threads, std::string* error);
bool ParseSeconds(const std::string& text, double* seconds, std::string* error);
bool ParseFrames(const std::string& text, long* first, long* last, std::string* error);
bool ParseFps(const std::string& text, Rational* fps, std::string* error);
bool ParseLoop(const std::string& text, long* frames, std::string* error);
bool ParseResolution(const std::string& text, int* downsample, std::string* error);
bool ParsePixelAspect(const std::string& text, PF_RationalScale* aspect, std::string* error);
// X,Y,W,H inside an output of the given size (pixels at the render scale).
bool ParseRegion(const std::string& text, long output_width, long output_height, PF_LRect* rect,
                 std::string* error);
bool CheckOutputName(const std::string& path, std::string* error);
// -o's format, or --format's (which must agree with -o's extension).
bool ParseFormat(const std::string& output, const std::string& name, ImageFormat* format, std::string* error);
bool ParseExrColors(const std::string& text, ExrColors* colors, std::string* error);
bool MakeRenderPlan(const RenderOptions& options, RenderPlan* plan, std::string* error);

}  // namespace standalone
