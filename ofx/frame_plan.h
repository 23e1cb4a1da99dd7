// Where an OpenFX render request lands in the command's terms. The host asks
// for a window of pixels (bottom-up, at its render scale, in non-square
// pixels) at a time counted in frames; the effect renders layers of whole
// pixels from the top at a downsample factor, at a time in seconds. The
// layer is the project window at full resolution: (project width / pixel
// aspect) x project height pixels. Everything here is arithmetic, so the
// tests can hold it against the command's options directly.
#pragma once

#include <string>

#include "ofx/ofx_params.h"
#include "emulated_host/host.h"

namespace ofx_plugin {

struct RenderRequest {
  Canvas project;            // the project window, canonical coordinates
  double pixel_aspect = 1;   // of the output image
  double scale_x = 1, scale_y = 1;  // render scale
  double frame = 0;          // the host's time, in frames
  double frames_per_second = 24;
  int depth = 8;             // 8, 16 or 32 (float)
  int window[4] = {0, 0, 0, 0};  // x1, y1, x2, y2: OFX pixels, half-open
};

struct FramePlan {
  emulated_host::FrameSpec frame;  // the command's frame; frame.request set when anything is rendered
  // The layer's bottom-left corner in the host's pixels at this scale, and
  // the layer's size there (rounded up as the effect does).
  int origin_x = 0, origin_y = 0;
  A_long scaled_width = 0, scaled_height = 0;
  bool renders = false;  // the window meets the layer

  // The layer row that host row y (bottom-up) shows, counted from the top,
  // and the layer column of host column x.
  A_long LayerRow(int y) const { return static_cast<A_long>(origin_y) + scaled_height - 1 - y; }
  A_long LayerColumn(int x) const { return static_cast<A_long>(x) - origin_x; }
};

// False with a message for what cannot be a frame: sizes that are not
// positive or exceed the layer limit, scales outside (0, 1], times or frame
// rates that are not finite numbers, an empty window.
bool PlanFrame(const RenderRequest& request, FramePlan* plan, std::string* error);

}  // namespace ofx_plugin
