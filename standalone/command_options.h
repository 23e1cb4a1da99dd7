// The `nerilune` command's options as typed, and their checks. A check that
// fails gives the message for exit status 2.
#pragma once

#include <string>
#include <vector>

namespace standalone {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the render or the write failed
constexpr int kExitUsage = 2;    // bad options or values

constexpr long kMaxLayerSide = 30000;
constexpr int kMaxThreads = 1024;
constexpr double kMaxSeconds = 1000000;

struct RenderOptions {
  std::string output = "caustics.png";
  std::string size = "1920x1080";
  std::string depth = "8";
  std::string time = "0";
  std::string threads;  // empty: one per hardware thread
  std::vector<std::string> settings;  // "NAME=VALUE"
  std::string module;   // empty: the module built beside the command
};

// The checked values.
struct RenderPlan {
  std::string output;
  long width = 0;
  long height = 0;
  int depth = 8;
  double seconds = 0;
  int threads = 0;  // 0: one per hardware thread
};

bool ParseSize(const std::string& text, long* width, long* height, std::string* error);
bool ParseDepth(const std::string& text, int* depth, std::string* error);
bool ParseThreads(const std::string& text, int* threads, std::string* error);
bool ParseSeconds(const std::string& text, double* seconds, std::string* error);
bool CheckOutputName(const std::string& path, std::string* error);
bool MakeRenderPlan(const RenderOptions& options, RenderPlan* plan, std::string* error);

}  // namespace standalone
