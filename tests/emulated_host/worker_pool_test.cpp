// The worker pool behind iterate_generic: every iteration exactly once, on
// several threads at a time, and the first error stops the fan-out.
#include "emulated_host/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace emulated_host {
namespace {

// Drives a WorkerPool with callbacks that record what they saw in a struct handed over as refcon,
// then checks the records once Run has returned. Tally and CountHit count calls per iteration,
// Failing and FailSome play back chosen return codes, Rendezvous shows overlap, and Nested calls
// back into the pool. Records that callbacks write are atomic or guarded by a mutex, because
// several workers may write at once. The test bodies read them without further waiting, so they
// rely on Run returning only after its callbacks have finished.
struct Tally {
  // Sized once in the constructor: an atomic can be neither copied nor moved, so this vector
  // cannot grow later.
  std::vector<std::atomic<int>> hits;
  std::atomic<int> bad_thread{0};
  int threads;
  explicit Tally(int n, int t) : hits(static_cast<size_t>(n)), threads(t) {}
};

PF_Err CountHit(void* refcon, A_long thread_index, A_long i, A_long iterations) {
  Tally* t = static_cast<Tally*>(refcon);
  // iterations must be the total given to Run, not one thread's share. A mismatch is counted here,
  // so a single check in the test body covers all the calls.
  if (thread_index < 0 || thread_index >= t->threads || iterations != static_cast<A_long>(t->hits.size()))
    t->bad_thread.fetch_add(1);
  t->hits[static_cast<size_t>(i)].fetch_add(1);
  return PF_Err_NONE;
}

TEST(WorkerPool, RunsEveryIterationExactlyOnce) {
  for (int threads : {1, 2, 5}) {
    WorkerPool pool(threads);
    ASSERT_EQ(pool.thread_count(), threads);
    // One pool serves all four runs, so state left over from one would show in the next. With 5
    // threads, 1 and 2 iterations leave workers idle, and 7 does not divide evenly.
    for (int iterations : {1, 2, 7, 1000}) {
      Tally tally(iterations, threads);
      EXPECT_EQ(pool.Run(iterations, &tally, CountHit), PF_Err_NONE);
      for (int i = 0; i < iterations; ++i)
        EXPECT_EQ(tally.hits[static_cast<size_t>(i)].load(), 1) << threads << " threads, iteration " << i;
      EXPECT_EQ(tally.bad_thread.load(), 0);
    }
  }
}

// (The default thread count: usable_processors_test.cpp.)

// Workers wait on their processor a moment before they sleep: fan-outs that
// follow each other at once find them waiting, one after a pause finds them
// asleep, and a pool ended while they wait or sleep ends at once.
TEST(WorkerPool, BackToBackFanOutsAndPausesBetweenThem) {
  for (int round = 0; round < 3; ++round) {
    WorkerPool pool(3);
    for (int k = 0; k < 2000; ++k) {
      Tally tally(3, 3);
      ASSERT_EQ(pool.Run(3, &tally, CountHit), PF_Err_NONE);
      for (int i = 0; i < 3; ++i) ASSERT_EQ(tally.hits[static_cast<size_t>(i)].load(), 1) << k;
      if (k % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (round == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // end it asleep
  }
}

// Two iterations that each wait for the other can only both finish when
// they run at the same time.
struct Rendezvous {
  std::mutex lock;
  std::condition_variable cv;
  int arrived = 0;
  bool met = true;
};

PF_Err MeetEachOther(void* refcon, A_long, A_long, A_long) {
  Rendezvous* r = static_cast<Rendezvous*>(refcon);
  std::unique_lock<std::mutex> hold(r->lock);
  // The first arrival waits and so releases the lock; the second raises the count to 2, wakes it,
  // and finds its own condition already true.
  ++r->arrived;
  r->cv.notify_all();
  // A generous bound only keeps a broken pool from hanging the test.
  if (!r->cv.wait_for(hold, std::chrono::seconds(60), [r] { return r->arrived >= 2; })) r->met = false;
  return PF_Err_NONE;
}

TEST(WorkerPool, RunsIterationsConcurrently) {
  WorkerPool pool(2);
  Rendezvous r;
  EXPECT_EQ(pool.Run(2, &r, MeetEachOther), PF_Err_NONE);
  EXPECT_TRUE(r.met);
  EXPECT_EQ(r.arrived, 2);
}

struct Failing {
  std::vector<PF_Err> codes;  // by iteration
  std::vector<std::atomic<int>> ran;
  // codes is declared before ran and so is initialised first; its size is read from the member
  // because c has been moved from by then.
  explicit Failing(std::vector<PF_Err> c) : codes(std::move(c)), ran(codes.size()) {}
};

PF_Err FailSome(void* refcon, A_long, A_long i, A_long) {
  Failing* f = static_cast<Failing*>(refcon);
  f->ran[static_cast<size_t>(i)].fetch_add(1);
  return f->codes[static_cast<size_t>(i)];
}

TEST(WorkerPool, ReturnsTheFirstErrorAndStopsHandingOutWork) {
  WorkerPool pool(1);  // one worker: iterations run in order
  // Iteration 3 returns 7 and iteration 6 would return 9, so iterations 0 to 3 run once and 4 to 7
  // not at all.
  Failing f({0, 0, 0, 7, 0, 0, 9, 0});
  EXPECT_EQ(pool.Run(8, &f, FailSome), 7);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(f.ran[static_cast<size_t>(i)].load(), 1);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(f.ran[static_cast<size_t>(i)].load(), 0);
}

TEST(WorkerPool, ReportsAnErrorFromAnyThread) {
  WorkerPool pool(3);
  std::vector<PF_Err> codes(200, PF_Err_NONE);
  codes[150] = 42;
  Failing f(codes);
  EXPECT_EQ(pool.Run(200, &f, FailSome), 42);
  // Other workers may already hold iterations past 150 when 42 comes back, so which ones ran
  // depends on timing; only a repeat is certainly wrong.
  for (const auto& n : f.ran) EXPECT_LE(n.load(), 1);
  // The pool is usable again afterwards, with a clean slate.
  Tally tally(10, 3);
  EXPECT_EQ(pool.Run(10, &tally, CountHit), PF_Err_NONE);
  for (const auto& n : tally.hits) EXPECT_EQ(n.load(), 1);
}

TEST(WorkerPool, NothingToDoAndBadCalls) {
  WorkerPool pool(2);
  Tally tally(1, 2);
  EXPECT_EQ(pool.Run(0, &tally, CountHit), PF_Err_NONE);
  EXPECT_EQ(pool.Run(-3, &tally, CountHit), PF_Err_NONE);
  EXPECT_EQ(tally.hits[0].load(), 0);
  EXPECT_EQ(pool.Run(4, &tally, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

struct Nested {
  WorkerPool* pool;
  std::atomic<PF_Err> inner{PF_Err_NONE};
};

PF_Err NoOp(void*, A_long, A_long, A_long) { return PF_Err_NONE; }

PF_Err FanOutFromWorker(void* refcon, A_long, A_long, A_long) {
  Nested* n = static_cast<Nested*>(refcon);
  // The inner result is stored apart from the outer one. The outer run cannot end before this
  // callback returns, so an inner call that waited for its turn would wait forever; it has to be
  // refused at once.
  n->inner = n->pool->Run(3, nullptr, NoOp);
  return PF_Err_NONE;
}

TEST(WorkerPool, RefusesAFanOutFromItsOwnWorker) {
  WorkerPool pool(2);
  Nested n{&pool};
  EXPECT_EQ(pool.Run(1, &n, FanOutFromWorker), PF_Err_NONE);
  EXPECT_EQ(n.inner.load(), PF_Err_BAD_CALLBACK_PARAM);
}

TEST(WorkerPool, FanOutsFromSeveralThreadsTakeTurns) {
  WorkerPool pool(2);
  // Separate tallies make an iteration delivered to the wrong caller show up as a wrong count.
  Tally a(500, 2), b(500, 2);
  std::thread other([&] { EXPECT_EQ(pool.Run(500, &a, CountHit), PF_Err_NONE); });
  EXPECT_EQ(pool.Run(500, &b, CountHit), PF_Err_NONE);
  other.join();
  for (size_t i = 0; i < 500; ++i) {
    EXPECT_EQ(a.hits[i].load(), 1);
    EXPECT_EQ(b.hits[i].load(), 1);
  }
}

}  // namespace
}  // namespace emulated_host
