// Ctrl-C during a render: the first interrupt raises a flag that the host's
// abort callback reports to the effect, which then stops at its next check.
#pragma once

#include <atomic>

namespace standalone {

// Installs the handler once and returns the flag it raises.
const std::atomic<bool>* InterruptFlag();

}  // namespace standalone
