#include "emulated_host/worker_pool.h"

#include <chrono>

#include "emulated_host/usable_processors.h"

namespace emulated_host {
namespace {
thread_local bool t_on_worker = false;

// A frame's fan-outs follow each other closely (the passes of a block, its
// batches of tiles), and a worker put to sleep between them is woken where
// the scheduler likes: on a machine of two processors it is often queued
// behind the other worker on the same one, and the fan-out runs on one
// processor while the other idles. A worker that waits on its processor a
// little before it sleeps starts the next fan-out at once, where it is. It
// yields meanwhile, so that a thread with work on the same processor (the
// one that hands out the fan-outs) runs first. On two processors of a
// larger machine the default frame took 30 % less time with a wait of 50 to
// 500 microseconds than without; the cost is that long, at most, of
// yielding after the frame's last fan-out.
constexpr std::chrono::microseconds kAwaitBeforeSleep{200};

void AwaitNextFanOut(const std::atomic<unsigned long>& generation, unsigned long seen) {
  const auto until = std::chrono::steady_clock::now() + kAwaitBeforeSleep;
  while (generation.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}
}

WorkerPool::WorkerPool(int threads) {
  if (threads <= 0) threads = UsableProcessors();
  threads_.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) threads_.emplace_back([this, t] { WorkerLoop(t); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quitting_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool WorkerPool::OnWorkerThread() { return t_on_worker; }

void FanOut::Work(A_long thread_index) {
  while (first_error_.load(std::memory_order_relaxed) == PF_Err_NONE) {
    // With 3 iterations the counter hands out 0, 1 and 2; a later request gets 3 or more and ends
    // that thread's loop.
    const int64_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= iterations_) break;
    const PF_Err err = fn_(refcon_, thread_index, static_cast<A_long>(i), iterations_);
    if (err != PF_Err_NONE) {
      PF_Err none = PF_Err_NONE;
      first_error_.compare_exchange_strong(none, err);
    }
  }
}

PF_Err WorkerPool::Run(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
  if (!fn || t_on_worker) return PF_Err_BAD_CALLBACK_PARAM;
  if (iterations <= 0) return PF_Err_NONE;
  FanOut job(iterations, refcon, fn);
  std::lock_guard<std::mutex> one_at_a_time(run_lock_);
  std::unique_lock<std::mutex> hold(lock_);
  job_ = &job;
  finished_ = 0;
  ++generation_;
  work_ready_.notify_all();
  // Waits even for workers that got no index, since any of them may still be reading job on this
  // stack.
  work_done_.wait(hold, [this] { return finished_ == thread_count(); });
  job_ = nullptr;
  return job.result();
}

void WorkerPool::WorkerLoop(int thread_index) {
  t_on_worker = true;
  unsigned long seen = 0;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (!quitting_ && generation_.load(std::memory_order_relaxed) == seen) {
      hold.unlock();
      AwaitNextFanOut(generation_, seen);
      hold.lock();
    }
    work_ready_.wait(hold, [&] { return quitting_ || generation_ != seen; });
    if (quitting_) return;
    seen = generation_;
    FanOut* const job = job_;
    hold.unlock();
    job->Work(thread_index);
    hold.lock();
    if (++finished_ == thread_count()) work_done_.notify_all();
  }
}

}  // namespace emulated_host
