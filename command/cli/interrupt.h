// Ctrl-C (and SIGTERM, SIGHUP) during a render: the first signal raises a
// flag that the host's abort callback reports to the effect, which then
// stops at its next check (before its next batch of tiles); the command
// then writes nothing more and exits with 128 + the signal number (130 for
// Ctrl-C, 143 for SIGTERM, 129 for SIGHUP), also when the signal came while
// a file was being written (that file is then complete). A second signal
// ends the process at once, removing a temporary file first if one has a
// name at that moment.
#pragma once

#include <atomic>

namespace nerilune_command {

// Installs the handlers once and returns the flag they raise.
const std::atomic<bool>* InterruptFlag();
// The signal that raised the flag (SIGINT, SIGTERM or SIGHUP), 0 if none did.
int InterruptSignal();
// 128 + InterruptSignal(): what a shell reports for a process the signal ended.
int InterruptExitStatus();

// The named temporary file (name in the folder dir) that a second signal
// removes before ending the process; one at a time. The name is copied.
void SetPendingTemporary(int dir, const char* name);
void ClearPendingTemporary();

}  // namespace nerilune_command
