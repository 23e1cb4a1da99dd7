// How a construction stage fans its passes out without knowing the host:
// the block loop hands in a runner that calls the pass once per work item,
// directly for a single item and through the host's worker threads otherwise.
#pragma once

#include <cstdint>

typedef void (*PassFunction)(const void* args, int32_t i);

struct PassRunner {
  // Runs fn(args, i) for every i in [0, n) and returns the host's code
  // (0 when n < 1 or n = 1, which never reach the host).
  int32_t (*fan_out)(void* host, int32_t n, const void* args, PassFunction fn);
  void* host;
};

// Typed passes take their own argument record.
template <typename Args, void (*Pass)(const Args*, int32_t)>
void PassThunk(const void* args, int32_t i) {
  Pass(static_cast<const Args*>(args), i);
}

// Fan a pass out and fold its result into the block's pass error: the first
// non-zero code stays, and later passes still run.
template <typename Args, void (*Pass)(const Args*, int32_t)>
inline void FanOutPass(const PassRunner& runner, int32_t n, const Args& args, int32_t* pass_error) {
  const int32_t r = runner.fan_out(runner.host, n, &args, &PassThunk<Args, Pass>);
  if (*pass_error == 0) *pass_error = r;
}
