#include "web/src/frame_time.h"

#include "command/output/frame_clock.h"
#include "emulated_host/param_text.h"

namespace web {

bool HostTimeAt(std::string_view seconds, HostTime* out, std::string* error) {
  nerilune_command::Rational start;
  const std::string shown = emulated_host::ShownText(seconds);
  if (!nerilune_command::RationalFromText(seconds, &start)) {
    *error = "the time takes seconds such as 2.5, not \"" + shown + "\"";
    return false;
  }
  // The command's clock for a single frame: a step of 1/30 s, which the
  // effect does not read, and the smallest scale holding the time exactly.
  nerilune_command::FrameClock clock;
  std::string reason;
  if (!clock.Init(start, nerilune_command::Rational{1, 30}, 0, 0, emulated_host::kKeyLimitSeconds, &reason)) {
    *error = "the time \"" + shown + "\": " + reason;
    return false;
  }
  out->current_time = clock.CurrentTime(0);
  out->time_step = clock.time_step();
  out->time_scale = clock.time_scale();
  return true;
}

}  // namespace web
