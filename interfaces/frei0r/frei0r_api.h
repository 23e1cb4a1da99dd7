// The frei0r interface, with C linkage: frei0r.h itself does not say so to a
// C++ compiler, and the host looks the functions up by their C names.
#pragma once

extern "C" {
#include <frei0r.h>
}
