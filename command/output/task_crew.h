// A few helper threads that share a batch of numbered tasks with the
// thread that hands them out. The PNG encoder compresses each strip of rows
// this way: the caller works on the batch too, so one helper already gives
// two compressing threads, and no strip outlives the call that brought it
// (the image writer reuses its buffer as soon as the encoder returns).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nerilune_command {

class TaskCrew {
 public:
  // The helpers start with the first batch of more than one task, so a
  // small picture written in one piece never starts a thread.
  explicit TaskCrew(int helpers);
  ~TaskCrew();
  TaskCrew(const TaskCrew&) = delete;
  TaskCrew& operator=(const TaskCrew&) = delete;

  // Threads that can work on a batch at once: the caller and the helpers.
  int Workers() const { return helpers_ + 1; }

  // Runs task(i, worker) for i in [0, tasks) and returns when all are done.
  // worker is 0 for the caller and 1..helpers for the helpers, and one
  // worker runs one task at a time, so a task may use state of its worker's
  // own. Everything the tasks wrote is visible to the caller on return.
  void Run(int tasks, const std::function<void(int task, int worker)>& task);

  // Helpers for the processors this process may run on: one fewer than
  // them (the caller works too), at most max_helpers.
  static int HelpersForThisMachine(int max_helpers);

 private:
  void HelperLoop(int worker);
  // Takes the next task of the batch under the lock; false when none is left.
  bool TakeTask(std::unique_lock<std::mutex>& hold, int* task);

  const int helpers_;
  bool started_ = false;  // the helpers were asked for (the caller's alone)
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  // The batch, guarded by lock_.
  const std::function<void(int, int)>* task_ = nullptr;
  int tasks_ = 0;
  int next_ = 0;
  int finished_ = 0;
  bool quitting_ = false;
};

}  // namespace nerilune_command
