// The time of a frei0r frame as the compositing host would pass it: a
// current_time and a time_scale whose quotient is exactly the seconds the
// frei0r host asked for, so that the effect sees the same time as for the
// command's frame at that moment (frame k of a sequence at F frames per
// second is k / F seconds in both).
#pragma once

#include "platform/ae_effect.h"

namespace frei0r_plugin {

struct HostTime {
  A_long current_time = 0;
  A_u_long time_scale = 1;
};

// The smallest time_scale (up to 2^31 - 1) for which current_time /
// time_scale, computed in doubles as the effect does, gives back `seconds`
// exactly; when none fits, the finest scale that holds the time. A time
// that is not a number counts as 0; one beyond the range 32-bit host time
// can hold is clamped to it.
HostTime HostTimeFor(double seconds);

// True when the code at `return_address` (inside whatever called
// f0r_update) belongs to FFmpeg's frei0r filters, which pass the time in
// milliseconds instead of the seconds frei0r defines.
bool CallerPassesMilliseconds(const void* return_address);

}  // namespace frei0r_plugin
