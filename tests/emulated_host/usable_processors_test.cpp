// The processors a process may run on: a thread pinned to a few of the
// machine's processors (as taskset or a render farm's cgroup pins a job)
// counts those, and the worker pool's default starts that many workers.
#include "emulated_host/usable_processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "emulated_host/worker_pool.h"

namespace emulated_host {
namespace {

// The processors of the calling thread's own affinity mask.
std::vector<int> OwnProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

TEST(UsableProcessors, CountsTheAffinityMaskNotTheMachine) {
  const std::vector<int> all = OwnProcessors();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(UsableProcessors(), static_cast<int>(all.size()));
  // Pinned to one and (where there are two) to two processors, on a thread
  // of its own so that the test's own mask stays as it was.
  for (size_t pinned : {size_t{1}, size_t{2}}) {
    if (pinned > all.size()) continue;
    int counted = -1, workers = -1;
    std::thread probe([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (size_t k = 0; k < pinned; ++k) CPU_SET(all[k], &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) return;
      counted = UsableProcessors();
      WorkerPool pool;  // its threads inherit the mask, and are as many as it holds
      workers = pool.thread_count();
    });
    probe.join();
    EXPECT_EQ(counted, static_cast<int>(pinned));
    EXPECT_EQ(workers, static_cast<int>(pinned));
  }
}

}  // namespace
}  // namespace emulated_host
