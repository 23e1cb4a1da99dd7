#include "command/cli/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace nerilune_command {

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the signal is stored from a signal handler");

// The pending temporary file: its folder's descriptor (-1: none) and name.
// The name is written before the descriptor is published, and the handler
// reads the descriptor first, so it never sees half a name.
std::atomic<int> g_pending_dir{-1};
char g_pending_name[256];

extern "C" void OnInterrupt(int signal_number) {
  if (g_interrupted.load()) {
    // The second signal: the user wants out now. Only async-signal-safe
    // calls from here on.
    const int dir = g_pending_dir.load();
    if (dir >= 0) unlinkat(dir, g_pending_name, 0);
    _exit(128 + signal_number);
  }
  g_signal.store(signal_number);
  g_interrupted.store(true);
}

void Install(int signal_number) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

const std::atomic<bool>* InterruptFlag() {
  static const bool installed = [] {
    Install(SIGINT);
    Install(SIGTERM);
    Install(SIGHUP);
    return true;
  }();
  (void)installed;
  return &g_interrupted;
}

int InterruptSignal() { return g_signal.load(std::memory_order_relaxed); }

int InterruptExitStatus() {
  const int s = InterruptSignal();
  return 128 + (s ? s : SIGINT);
}

void SetPendingTemporary(int dir, const char* name) {
  g_pending_dir.store(-1);
  std::strncpy(g_pending_name, name, sizeof g_pending_name - 1);
  g_pending_name[sizeof g_pending_name - 1] = '\0';
  g_pending_dir.store(dir);
}

void ClearPendingTemporary() { g_pending_dir.store(-1); }

}  // namespace nerilune_command
