// A guard against hangs: a case that runs longer than the limit ends the
// whole test program with its description, instead of leaving the run to
// the test driver's much later time-out. Not a speed check: the limit is
// minutes where a case takes milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace reliability {

class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(300)) : limit_(limit) {
    thread_ = std::thread([this] { Watch(); });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quitting_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Starts timing a new case.
  void Case(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock_);
    what_ = what;
    started_ = std::chrono::steady_clock::now();
    armed_ = true;
  }
  void Done() {
    std::lock_guard<std::mutex> hold(lock_);
    armed_ = false;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!quitting_) {
      wake_.wait_for(hold, std::chrono::seconds(1));
      if (armed_ && std::chrono::steady_clock::now() - started_ > limit_) {
        std::fprintf(stderr, "HANG: case still running after %lld s: %s\n",
                     static_cast<long long>(limit_.count()), what_.c_str());
        std::fflush(stderr);
        std::_Exit(3);
      }
    }
  }

  std::chrono::seconds limit_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool quitting_ = false;
  bool armed_ = false;
  std::string what_;
  std::chrono::steady_clock::time_point started_;
  std::thread thread_;
};

}  // namespace reliability
