// The effect driven in-process, the way the `nerilune` command's host drives
// the loaded module: global and parameter set-up through EffectMain, then
// for each frame pre-render and smart render with the parameter values
// delivered at check-out by the command's own conversions. The browser
// playground runs it inside WebAssembly, one instance per worker, each on
// one thread; the build runs it natively to list the parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"
#include "emulated_host/param_store.h"

namespace web {

// Host time of one frame, in the units the command passes for --time.
struct HostTime {
  A_long current_time = 0;
  A_long time_step = 20;
  A_u_long time_scale = 600;
};

// One frame, or a band of its rows, as the command's --size, --resolution,
// --time and --region describe it.
struct FrameRequest {
  A_long width = 1920;  // layer size in full-resolution pixels
  A_long height = 1080;
  A_u_long downsample = 1;  // 1 full, 2 half, 3 third, 4 quarter resolution
  HostTime time;
  // Output rows top (inclusive) to bottom (exclusive) at the render scale;
  // the whole width is always rendered.
  A_long top = 0;
  A_long bottom = 0;
};

class EffectSession {
 public:
  // Global and parameter set-up; false with a message when the effect
  // refuses either.
  bool Open(std::string* error);

  // The values frames are rendered with, and the definitions as declared.
  emulated_host::ParamStore& params() { return params_; }
  const emulated_host::ParamStore& params() const { return params_; }
  const emulated_host::ParamStore& declared() const { return declared_; }

  // Renders the request's band into rgba: straight alpha, red first, the
  // output width x band rows x 4 bytes, as the command writes an 8-bit PNG.
  // Returns the effect's result code.
  PF_Err Render(const FrameRequest& request, std::vector<uint8_t>* rgba);

  // Output size at the request's scale (the effect's rounding up).
  static A_long ScaledSize(A_long size, A_u_long downsample);

 private:
  emulated_host::ParamStore declared_;
  emulated_host::ParamStore params_;
  A_u_long version_ = 0;
  PF_OutFlags out_flags_ = 0;
  PF_OutFlags2 out_flags2_ = 0;
};

// The message for a result code the effect returned.
std::string ResultText(PF_Err err);

}  // namespace web
