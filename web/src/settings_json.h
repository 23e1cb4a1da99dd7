// What the page shows of the settings a frame was rendered with, as one
// JSON object: the parameter file text (`params --values`), each value at
// the frame's time with its keyframe count, the seamless loop the settings
// make (or why they make none) and the `nerilune render` line.
#pragma once

#include <string>
#include <string_view>

#include "emulated_host/param_store.h"

namespace web {

struct SettingsView {
  const emulated_host::ParamStore* values;
  const emulated_host::ParamStore* declared;
  A_long width, height;     // layer size
  std::string_view time;    // seconds as written
  double seconds;           // the time the effect reads
};

std::string SettingsJson(const SettingsView& view);

}  // namespace web
