// Ctrl-C during a render: the first interrupt raises a flag that the host's
// abort callback reports to the effect, which then stops at its next check
// (before its next batch of tiles); the command then writes nothing more
// and exits with 128 + the signal number (130 for Ctrl-C). A second
// interrupt ends the process at once.
#pragma once

#include <atomic>

namespace standalone {

// Installs the handler once and returns the flag it raises.
const std::atomic<bool>* InterruptFlag();
// The signal that raised the flag (SIGINT or SIGTERM), 0 if none did.
int InterruptSignal();
// 128 + InterruptSignal(): what a shell reports for a process the signal ended.
int InterruptExitStatus();

}  // namespace standalone
