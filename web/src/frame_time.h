// The host time of a single frame at a time written in seconds, as the
// command's --time gives it: the exact fraction of the text, on a clock of
// 30 frames a second. The effect reads the time as current_time / time_scale,
// so the same text makes the same frame here and in the command.
#pragma once

#include <string>
#include <string_view>

#include "web/src/effect_session.h"

namespace web {

// False with a message for text that is not seconds from -1000000 to
// 1000000 with a fraction the host's clock can hold.
bool HostTimeAt(std::string_view seconds, HostTime* out, std::string* error);

}  // namespace web
