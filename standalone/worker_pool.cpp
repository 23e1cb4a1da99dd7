/*
 * Spreads the iterations of a callback over a fixed set of threads and blocks the caller until the
 * whole set is finished. Run publishes a job under lock_ and raises generation_; each WorkerLoop
 * sees the new number, copies the job, draws indices from next_ until they run out or stop_ is
 * set, then counts itself in finished_. posted_ and done_ mirror generation_ and finished_, so
 * both sides can poll without the lock before they sleep.
 */
#include "standalone/worker_pool.h"

#include <chrono>

namespace standalone {
namespace {
thread_local bool t_on_worker = false;

// A frame fans out a few dozen times, often for under a millisecond of work.
// Waking a sleeping thread costs tens of microseconds, so a thread that has
// just finished watches for the next fan-out (or the end of the current one)
// this long before it sleeps, giving its core away on every turn.
constexpr auto kWatch = std::chrono::microseconds(60);

template <typename Ready>
void Watch(Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  while (!ready() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}
}

WorkerPool::WorkerPool(int threads) {
  if (threads <= 0) {
    // hardware_concurrency may return 0 when the count is unknown.
    unsigned n = std::thread::hardware_concurrency();
    threads = n ? static_cast<int>(n) : 1;
  }
  threads_.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) threads_.emplace_back([this, t] { WorkerLoop(t); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under lock_, so a worker between testing its wait condition and falling asleep can't
    // miss the notify.
    quitting_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool WorkerPool::OnWorkerThread() { return t_on_worker; }

PF_Err WorkerPool::Run(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
  // A nested Run would wait for its own thread to finish, which it never could.
  if (!fn || t_on_worker) return PF_Err_BAD_CALLBACK_PARAM;
  if (iterations <= 0) return PF_Err_NONE;
  std::lock_guard<std::mutex> one_at_a_time(run_lock_);
  std::unique_lock<std::mutex> hold(lock_);
  iterations_ = iterations;
  refcon_ = refcon;
  fn_ = fn;
  finished_ = 0;
  done_.store(0, std::memory_order_relaxed);
  next_.store(0, std::memory_order_relaxed);
  first_error_.store(PF_Err_NONE, std::memory_order_relaxed);
  stop_.store(false, std::memory_order_relaxed);
  ++generation_;
  posted_.store(generation_, std::memory_order_release);
  work_ready_.notify_all();
  hold.unlock();
  Watch([this] { return done_.load(std::memory_order_acquire) == thread_count(); });
  hold.lock();
  // Waits for threads, not iterations: a late thread must have copied this job before the next Run
  // overwrites it.
  work_done_.wait(hold, [this] { return finished_ == thread_count(); });
  fn_ = nullptr;
  return first_error_.load(std::memory_order_relaxed);
}

void WorkerPool::WorkerLoop(int thread_index) {
  t_on_worker = true;
  unsigned long seen = 0;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (!quitting_ && generation_ == seen) {
      hold.unlock();
      Watch([&] { return posted_.load(std::memory_order_acquire) != seen; });
      hold.lock();
    }
    work_ready_.wait(hold, [&] { return quitting_ || generation_ != seen; });
    if (quitting_) return;
    seen = generation_;
    const A_long count = iterations_;
    void* const refcon = refcon_;
    const PF_IterateGenericFunc fn = fn_;
    hold.unlock();
    while (!stop_.load(std::memory_order_relaxed)) {
      // Threads that run out still add one: 3 iterations on 8 threads leave next_ at 11.
      const int64_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      const PF_Err err = fn(refcon, thread_index, static_cast<A_long>(i), count);
      if (err != PF_Err_NONE) {
        PF_Err none = PF_Err_NONE;
        // Succeeds only while no error is stored, so later ones don't replace it.
        first_error_.compare_exchange_strong(none, err);
        stop_.store(true, std::memory_order_relaxed);
      }
    }
    hold.lock();
    done_.store(++finished_, std::memory_order_release);
    if (finished_ == thread_count()) work_done_.notify_all();
  }
}

}  // namespace standalone
