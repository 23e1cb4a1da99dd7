// The progress line: counts, rate and time left, within the terminal width.
#include "command/cli/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nerilune_command {
namespace {

TEST(ProgressBar, LineShowsFramesRateAndTimeLeft) {
  // 12 frames in 4 seconds are 3 per second.
  const std::string line = ProgressLine(12, 48, 4.0, 80);
  EXPECT_NE(line.find("12/48 frames"), std::string::npos) << line;
  EXPECT_NE(line.find("3.0 fps"), std::string::npos) << line;
  EXPECT_NE(line.find("0:12 left"), std::string::npos) << line;  // 36 frames at 3 per second
  EXPECT_EQ(line.find('['), 0u) << line;
  // '[' is at index 0, so the index of ']' less one is the width inside the bar. 12 of 48 frames
  // fill a quarter of it, rounded down.
  EXPECT_EQ(std::count(line.begin(), line.end(), '#'), static_cast<long>(line.find(']') - 1) / 4) << line;
}

TEST(ProgressBar, NothingDoneYetHasNoRate) {
  // Zero frames in zero seconds would make the rate 0 / 0, so dashes stand in for it.
  const std::string line = ProgressLine(0, 100, 0.0, 80);
  EXPECT_NE(line.find("0/100 frames"), std::string::npos) << line;
  EXPECT_NE(line.find("--.- fps"), std::string::npos) << line;
  EXPECT_EQ(line.find('#'), std::string::npos) << line;
}

TEST(ProgressBar, FitsNarrowTerminals) {
  for (int columns : {20, 40, 60, 200}) {
    const std::string line = ProgressLine(5, 10, 1.0, columns);
    // Strictly shorter than the terminal, so the last column stays free.
    EXPECT_LT(static_cast<int>(line.size()), columns) << columns;
  }
  EXPECT_EQ(ProgressLine(5, 10, 1.0, 40).find('['), std::string::npos);  // no room for a bar
}

TEST(ProgressBar, ClockText) {
  EXPECT_EQ(ClockText(0), "0:00");
  // Part of a second counts as a whole one: 7.2 becomes 8.
  EXPECT_EQ(ClockText(7.2), "0:08");
  EXPECT_EQ(ClockText(725), "12:05");
  EXPECT_EQ(ClockText(3723), "1:02:03");
}

}  // namespace
}  // namespace nerilune_command
