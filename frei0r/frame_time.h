// The time of a frei0r frame as the compositing host would pass it: a
// current_time and a time_scale whose quotient is exactly the seconds the
// frei0r host asked for, so that the effect sees the same time as for the
// command's frame at that moment (frame k of a sequence at F frames per
// second is k / F seconds in both).
#pragma once

#include "emulated_host/host_time.h"

namespace frei0r_plugin {

// The host's fractions for a time in seconds (emulated_host/host_time.h).
using emulated_host::HostTime;
using emulated_host::HostTimeFor;

// True when the code at `return_address` (inside whatever called
// f0r_update) belongs to FFmpeg's frei0r filters, which pass the time in
// milliseconds instead of the seconds frei0r defines.
bool CallerPassesMilliseconds(const void* return_address);

}  // namespace frei0r_plugin
