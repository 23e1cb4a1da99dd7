#include "command/output/task_crew.h"

#include <algorithm>
#include <exception>

#include "emulated_host/usable_processors.h"

namespace nerilune_command {

TaskCrew::TaskCrew(int helpers) : helpers_(std::max(0, helpers)) {}

TaskCrew::~TaskCrew() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quitting_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int TaskCrew::HelpersForThisMachine(int max_helpers) {
  return std::clamp(emulated_host::UsableProcessors() - 1, 0, max_helpers);
}

bool TaskCrew::TakeTask(std::unique_lock<std::mutex>&, int* task) {
  if (!task_ || next_ >= tasks_) return false;
  *task = next_++;
  return true;
}

void TaskCrew::HelperLoop(int worker) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_ready_.wait(hold, [&] { return quitting_ || (task_ && next_ < tasks_); });
    if (quitting_) return;
    int task = 0;
    while (TakeTask(hold, &task)) {
      const std::function<void(int, int)>& run = *task_;
      hold.unlock();
      run(task, worker);
      hold.lock();
      if (++finished_ == tasks_) batch_done_.notify_one();
    }
  }
}

void TaskCrew::Run(int tasks, const std::function<void(int task, int worker)>& task) {
  if (tasks <= 0) return;
  if (tasks > 1 && helpers_ > 0 && !started_) {
    started_ = true;
    // A thread the system refuses (a limit on processes or address space)
    // leaves the work to those that started, the caller at least: the
    // result is the same, only slower.
    try {
      threads_.reserve(static_cast<size_t>(helpers_));
      for (int w = 1; w <= helpers_; ++w) threads_.emplace_back([this, w] { HelperLoop(w); });
    } catch (const std::exception&) {
    }
  }
  if (tasks == 1 || threads_.empty()) {
    for (int i = 0; i < tasks; ++i) task(i, 0);
    return;
  }
  std::unique_lock<std::mutex> hold(lock_);
  task_ = &task;
  tasks_ = tasks;
  next_ = 0;
  finished_ = 0;
  work_ready_.notify_all();
  int i = 0;
  while (TakeTask(hold, &i)) {
    hold.unlock();
    task(i, 0);
    hold.lock();
    ++finished_;
  }
  batch_done_.wait(hold, [&] { return finished_ == tasks_; });
  task_ = nullptr;
  tasks_ = 0;
}

}  // namespace nerilune_command
