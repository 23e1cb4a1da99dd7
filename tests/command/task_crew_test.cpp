// The crew that shares a strip's segments between the caller and its
// helpers: every task runs once, a worker runs one task at a time (each
// uses its worker's own deflate stream), and what the tasks wrote is the
// caller's to read when Run returns. Run under ThreadSanitizer too.
#include "command/output/task_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace nerilune_command {
namespace {

TEST(TaskCrew, EveryTaskRunsOnceOnOneWorkerAtATime) {
  for (int helpers : {0, 1, 2}) {
    SCOPED_TRACE(helpers);
    TaskCrew crew(helpers);
    ASSERT_EQ(crew.Workers(), helpers + 1);
    std::vector<std::atomic<int>> busy(static_cast<size_t>(crew.Workers()));
    std::atomic<int> overlaps{0}, bad_worker{0};
    // Batches of many sizes, one after the other on the same threads.
    for (int tasks : {1, 2, 3, 17, 200, 0, 5}) {
      std::vector<int> runs(static_cast<size_t>(tasks), 0);  // plain ints: Run must publish them
      std::vector<int> by(static_cast<size_t>(tasks), -1);
      crew.Run(tasks, [&](int task, int worker) {
        if (worker < 0 || worker >= crew.Workers()) {
          ++bad_worker;
          return;
        }
        if (busy[static_cast<size_t>(worker)].fetch_add(1) != 0) ++overlaps;
        ++runs[static_cast<size_t>(task)];
        by[static_cast<size_t>(task)] = worker;
        volatile int spin = 0;
        for (int i = 0; i < 2000; ++i) spin = spin + i;  // long enough for the helpers to take some
        busy[static_cast<size_t>(worker)].fetch_sub(1);
      });
      for (int t = 0; t < tasks; ++t) {
        EXPECT_EQ(runs[static_cast<size_t>(t)], 1) << "task " << t << " of " << tasks;
        EXPECT_GE(by[static_cast<size_t>(t)], 0);
      }
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(bad_worker.load(), 0);
  }
}

TEST(TaskCrew, HelpersShareTheWork) {
  // Two tasks that each wait, a bounded while, for the other to be running
  // too: they meet only if the helper takes one while the caller runs the
  // other, where a caller doing both in turn never sees two inside.
  TaskCrew crew(1);
  std::atomic<int> inside{0};
  std::atomic<bool> met{false};
  crew.Run(2, [&](int, int) {
    ++inside;
    for (long i = 0; i < 2000000000L && !met.load(); ++i)
      if (inside.load() == 2) met = true;
    --inside;
  });
  EXPECT_TRUE(met.load());
}

TEST(TaskCrew, HelpersForThisMachineLeaveAProcessorToTheCaller) {
  const int helpers = TaskCrew::HelpersForThisMachine(1);
  EXPECT_GE(helpers, 0);
  EXPECT_LE(helpers, 1);
  EXPECT_EQ(TaskCrew::HelpersForThisMachine(0), 0);
}

}  // namespace
}  // namespace nerilune_command
