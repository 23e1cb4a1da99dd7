/*
 * Times one configured frame through the emulated host. Open must succeed first: it leaves the
 * loaded host, frame spec, rectangle and rendered world that the other methods share. Render and
 * Fill both overwrite that world, so Hash describes whichever wrote last.
 */
#include "bench/host_frames.h"

#include <algorithm>

#include "bench/bench_support.h"
#include "emulated_host/module_loader.h"
#include "emulated_host/param_text.h"

namespace bench {

bool HostFrame::Open(const HostFrameConfig& config, int threads, std::string* error) {
  host_ = std::make_unique<emulated_host::Host>();
  host_->SetThreadCount(threads);
  if (!host_->Open(emulated_host::DefaultModulePath(), error)) return false;
  // Names are resolved against the loaded module's parameters, so this has to follow the host's
  // Open; the first setting that fails to parse ends the set-up.
  for (const std::string& text : config.settings) {
    emulated_host::ParsedSetting setting;
    if (!emulated_host::ParseSetting(host_->params(), text, config.width, config.height, &setting, error))
      return false;
    host_->params().SetValue(setting.index, setting.value);
  }
  frame_ = emulated_host::FrameSpec{};
  frame_.width = config.width;
  frame_.height = config.height;
  frame_.depth = config.depth;
  // The factor becomes the denominator, so 2 gives 1/2 on each axis; it must not be 0.
  frame_.downsample_x = PF_RationalScale{1, static_cast<A_u_long>(config.downsample)};
  frame_.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(config.downsample)};
  depth_ = config.depth;

  emulated_host::FrameResult result;
  const PF_Err err = host_->RenderFrame(frame_, &world_, &result);
  if (err != PF_Err_NONE) {
    *error = config.name + ": the first render failed with code " + std::to_string(err);
    return false;
  }
  rect_ = PF_LRect{0, 0, frame_.ScaledWidth(), frame_.ScaledHeight()};
  return true;
}

double HostFrame::Render() {
  const double start = NowMs();
  const PF_Err err = host_->SmartRender(frame_, rect_, &world_);
  const double ms = NowMs() - start;
  return err == PF_Err_NONE ? ms : -1.0;
}

double HostFrame::Fill() {
  PF_EffectWorld& w = *world_.world();
  const int bytes = BytesPerPixel(depth_);
  uint8_t pixel[16];
  // Bytes count up from 0x40, ending at 0x43 for 8-bit pixels and 0x4F for float.
  for (int k = 0; k < bytes; ++k) pixel[k] = static_cast<uint8_t>(0x40 + k);
  const double start = NowMs();
  for (A_long y = 0; y < w.height; ++y) {
    // Stepping by rowbytes while writing only width pixels leaves row padding untouched.
    uint8_t* row = static_cast<uint8_t*>(w.data) + static_cast<size_t>(y) * w.rowbytes;
    if (bytes == 4) {
      uint32_t v;
      std::memcpy(&v, pixel, 4);
      std::fill_n(reinterpret_cast<uint32_t*>(row), w.width, v);
    } else {
      for (A_long x = 0; x < w.width; ++x) std::memcpy(row + static_cast<size_t>(x) * bytes, pixel, bytes);
    }
  }
  return NowMs() - start;
}

uint64_t HostFrame::Hash() const { return HashPixels(*world_.world(), depth_); }

int64_t HostFrame::Pixels() const {
  // Widened before multiplying, so the product is computed in 64 bits.
  return static_cast<int64_t>(world_.width()) * world_.height();
}

}  // namespace bench
