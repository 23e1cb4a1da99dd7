/*
 * Turns the first SIGINT or SIGTERM into a flag that other code polls. The handler stores the
 * signal number and then the flag, both lock-free atomics, and the exit status is worked out later
 * from the stored number.
 */
#include "standalone/interrupt.h"

#include <signal.h>

namespace standalone {

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the signal is stored from a signal handler");

extern "C" void OnInterrupt(int signal_number) {
  g_signal.store(signal_number, std::memory_order_relaxed);
  g_interrupted.store(true, std::memory_order_relaxed);
}

void Install(int signal_number) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Back to the default after the first: a second Ctrl-C ends the process.
  action.sa_flags = SA_RESETHAND;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

const std::atomic<bool>* InterruptFlag() {
  // The static initialiser runs once, so a later call does not put back a handler that
  // SA_RESETHAND has removed.
  static const bool installed = [] {
    Install(SIGINT);
    Install(SIGTERM);
    return true;
  }();
  (void)installed;
  return &g_interrupted;
}

int InterruptSignal() { return g_signal.load(std::memory_order_relaxed); }

int InterruptExitStatus() {
  const int s = InterruptSignal();
  // SIGTERM is 15 and gives 143; with no signal stored, SIGINT stands in and gives 130.
  return 128 + (s ? s : SIGINT);
}

}  // namespace standalone
