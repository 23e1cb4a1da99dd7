// The progress bar of a sequence on a terminal: frames done, frames per
// second and the time left, redrawn in place on standard error.
#pragma once

#include <chrono>
#include <string>

namespace nerilune_command {

// One line of at most `columns` characters, e.g.
// "[########--------]  12/48 frames   5.1 fps   0:07 left".
std::string ProgressLine(long done, long total, double elapsed_seconds, int columns);
// "0:07", "12:05", "1:02:03".
std::string ClockText(double seconds);

bool StandardErrorIsTerminal();

class ProgressBar {
 public:
  // Draws nothing unless enabled.
  ProgressBar(bool enabled, long total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(long done);
  // Ends the line, so that messages after it start on their own.
  void Finish();

 private:
  void Draw(long done);

  bool enabled_;
  bool drawn_ = false;
  long total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace nerilune_command
