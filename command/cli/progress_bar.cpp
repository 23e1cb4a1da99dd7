/*
 * Draws a one-line progress display on standard error, redrawn in place. The constructor starts
 * the clock and draws the zero state, Update limits how often the line is redrawn, and Finish ends
 * it with a newline. Nothing is written when the bar is disabled.
 */
#include "command/cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nerilune_command {

namespace {

int TerminalColumns() {
  winsize size{};
  // A failed query or a reported width of zero falls back to 80 columns.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string ClockText(double seconds) {
  // Rounds up, so 59.2 seconds shows 1:00; negatives become 0:00.
  const long s = static_cast<long>(std::max(0.0, std::ceil(seconds)));
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string ProgressLine(long done, long total, double elapsed_seconds, int columns) {
  char counts[96];
  const int width = static_cast<int>(std::to_string(total).size());
  // The rate needs both a finished frame and elapsed time, or the estimate would divide by zero.
  if (done > 0 && elapsed_seconds > 0) {
    const double fps = done / elapsed_seconds;
    std::snprintf(counts, sizeof counts, " %*ld/%ld frames %6.1f fps %8s left", width, done, total, fps,
                  ClockText((total - done) / fps).c_str());
  } else {
    std::snprintf(counts, sizeof counts, " %*ld/%ld frames %6s fps %8s left", width, done, total, "--.-", "-:--");
  }
  // One column stays free so the terminal does not wrap, which would break the redraw in place.
  // With 80 columns and a total of 100 the counts take 40, leaving a bar of 37; half done fills
  // 18.
  const int bar = std::clamp(columns - 1 - 2 - static_cast<int>(std::string(counts).size()), 0, 40);
  std::string line;
  if (bar >= 5) {
    // done must stay within 0 to total, or a repeat count goes negative.
    const int filled = total > 0 ? static_cast<int>(static_cast<long long>(bar) * done / total) : 0;
    line = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(bar - filled), '-') + "]";
  }
  line += counts;
  if (static_cast<int>(line.size()) > columns - 1) line.resize(static_cast<size_t>(std::max(columns - 1, 0)));
  return line;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

ProgressBar::ProgressBar(bool enabled, long total)
    : enabled_(enabled), total_(total), start_(std::chrono::steady_clock::now()), last_draw_(start_) {
  if (enabled_) Draw(0);
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(long done) {
  if (!enabled_) return;
  // A few redraws a second are enough for the eye and cheap for the terminal.
  const auto now = std::chrono::steady_clock::now();
  // The final count is drawn without waiting, so the throttle cannot swallow it.
  if (done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  Draw(done);
}

void ProgressBar::Draw(long done) {
  const auto now = std::chrono::steady_clock::now();
  last_draw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const std::string line = ProgressLine(done, total_, elapsed, TerminalColumns());
  // Return to the line's start, draw, and clear what a longer line left.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  // drawn_ makes a repeated call, such as the destructor's after an explicit Finish, write
  // nothing.
  if (!enabled_ || !drawn_) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace nerilune_command
