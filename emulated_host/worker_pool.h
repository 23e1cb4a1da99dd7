// The host's worker threads behind iterate_generic: a fixed set of threads
// that stay alive between calls, so a frame's many short fan-outs do not pay
// for thread creation. The calling thread only waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"

namespace emulated_host {

// One fan-out of iterate_generic: iterations handed out one at a time to
// whichever thread asks next, until none remain or a callback fails; the
// first failure's code is the result. Any number of threads may work on it.
class FanOut {
 public:
  FanOut(A_long iterations, void* refcon, PF_IterateGenericFunc fn)
      : iterations_(iterations), refcon_(refcon), fn_(fn) {}
  FanOut(const FanOut&) = delete;
  FanOut& operator=(const FanOut&) = delete;

  // Calls fn(refcon, thread_index, i, iterations) for the iterations not yet
  // taken, on the calling thread.
  void Work(A_long thread_index);
  bool Started() const { return next_.load() > 0; }
  PF_Err result() const { return first_error_.load(); }

 private:
  const A_long iterations_;
  void* const refcon_;
  const PF_IterateGenericFunc fn_;
  std::atomic<int64_t> next_{0};  // wide, so overshooting the count cannot wrap
  std::atomic<PF_Err> first_error_{PF_Err_NONE};
};

// Threads a program embedding the host lends it for the effect's
// iterate_generic calls (a compositing program's render threads, say).
class WorkRunner {
 public:
  virtual ~WorkRunner() = default;
  // Runs the fan-out as WorkerPool::Run does, with its result in *result;
  // false, having called nothing, when these threads cannot take it now
  // (the host's own workers then do).
  virtual bool TryRun(A_long iterations, void* refcon, PF_IterateGenericFunc fn, PF_Err* result) = 0;
};

class WorkerPool {
 public:
  // threads <= 0 means one per processor the process may run on.
  explicit WorkerPool(int threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int thread_count() const { return static_cast<int>(threads_.size()); }

  // Calls fn(refcon, thread index, i, iterations) once for every i below
  // iterations, spread over the workers, and returns when all calls made have
  // returned. The first non-zero code a callback returns stops the handing
  // out of further iterations and is the result; otherwise 0. Fan-outs from
  // several calling threads run one after another. A call from one of the
  // pool's own workers is refused (it would wait for itself).
  PF_Err Run(A_long iterations, void* refcon, PF_IterateGenericFunc fn);

  // True on a thread that belongs to any WorkerPool.
  static bool OnWorkerThread();

 private:
  void WorkerLoop(int thread_index);

  std::vector<std::thread> threads_;
  std::mutex run_lock_;  // one fan-out at a time

  std::mutex lock_;  // guards everything below
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  bool quitting_ = false;
  // Bumped for every fan-out (under lock_); read without it by workers
  // waiting for the next one.
  std::atomic<unsigned long> generation_{0};
  int finished_ = 0;              // workers done with the current fan-out
  FanOut* job_ = nullptr;  // the current fan-out
};

}  // namespace emulated_host
