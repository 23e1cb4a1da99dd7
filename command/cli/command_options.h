// The `render` options as values, and the plan they make once checked
// against each other. A check that fails gives the message for exit status
// 2, naming the option and what it takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"
#include "command/cli/option_values.h"
#include "command/output/frame_clock.h"
#include "command/output/frame_names.h"
#include "command/output/image_writer.h"
#include "command/cli/tile_options.h"

namespace nerilune_command {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;       // the render or the write failed
constexpr int kExitUsage = 2;         // bad options or values
constexpr int kExitInterrupted = 130;  // Ctrl-C (128 + SIGINT)

// The options as the command line read them (render_cli.cpp): every value
// typed and in its range. An empty optional was left out.
struct RenderOptions {
  OutputPath output;
  LayerSize size;
  std::optional<int> depth;             // by the format when left out (32 for .exr, else 8)
  std::optional<FormatChoice> format;   // by name instead of by extension; "-o -" writes png without it
  std::string compression;              // read by MakeRenderPlan: what it may be depends on the format
  bool half = false;                    // OpenEXR with half floats
  std::optional<ExrColors> exr_colors;  // linear when left out
  std::optional<PF_Pixel8> background;  // a colour to lay the picture over (no alpha then)
  std::optional<Rational> time;         // 0 s when left out
  std::optional<FrameRange> frames;     // one frame when left out
  std::optional<Rational> fps;          // 30 when left out
  std::optional<long> loop;             // N frames over one turn of the evolution
  int downsample = 1;                   // --resolution: 1 full, 2 half, 3 third, 4 quarter
  PF_RationalScale pixel_aspect{1, 1};
  std::optional<PF_LRect> region;       // inside the output, in pixels at the render scale
  std::optional<int> threads;           // one per hardware thread when left out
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

// Checks the options that depend on each other (the format against -o,
// compression, --half and --exr-colors against the format, --time, --fps,
// --loop and --frames together, the frame count against -o's marker) and
// makes the plan. False with a message for exit status 2.
bool MakeRenderPlan(const RenderOptions& options, RenderPlan* plan, std::string* error);

}  // namespace nerilune_command
