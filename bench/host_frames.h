// Frames rendered the way a user gets them: the built effect module loaded
// into the emulated host, parameters set by name, one SMART_RENDER per
// timed render into an output world allocated once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulated_host/host.h"
#include "emulated_host/output_world.h"

namespace bench {

struct HostFrameConfig {
  std::string name;
  A_long width = 1920;  // layer size at full resolution
  A_long height = 1080;
  int depth = 8;
  int downsample = 1;                 // output pixels = layer pixels / downsample
  std::vector<std::string> settings;  // "NAME=VALUE", as the command takes them
};

class HostFrame {
 public:
  // Loads the module, applies the settings, sizes the worker pool (threads
  // <= 0: one per hardware thread) and renders once to warm up and to
  // allocate the output world.
  bool Open(const HostFrameConfig& config, int threads, std::string* error);
  // One SMART_RENDER into the world; returns its wall time in ms, or a
  // negative value when the render failed.
  double Render();
  // A plain fill of the same world with one pixel value: the floor no render
  // can beat.
  double Fill();
  uint64_t Hash() const;
  int64_t Pixels() const;
  const emulated_host::OutputWorld& world() const { return world_; }

 private:
  std::unique_ptr<emulated_host::Host> host_;
  emulated_host::FrameSpec frame_;
  PF_LRect rect_{};
  emulated_host::OutputWorld world_;
  int depth_ = 8;
};

}  // namespace bench
