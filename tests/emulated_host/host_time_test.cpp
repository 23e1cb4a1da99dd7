// Frames at a frame rate as the host's fractions: programs that embed the
// host (the OpenFX plug-in) count time in frames of a double frame rate,
// and frame n must reach the effect as exactly the seconds the command gives
// frame n of --fps with the same rate.
#include "emulated_host/host_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using emulated_host::ExactFraction;
using emulated_host::Fraction;
using emulated_host::HostTime;
using emulated_host::HostTimeForFrame;

struct FrameCase {
  const char* what;
  double frame, fps;
  A_long current_time;  // the reduced fraction expected
  A_u_long time_scale;
};

const FrameCase kFrames[] = {
    {"frame 0 at 24", 0, 24, 0, 1},
    {"frame 12 at 24", 12, 24, 1, 2},
    {"frame 5 at 29.97", 5, 30000.0 / 1001, 1001, 6000},
    {"frame 3 at 25", 3, 25, 3, 25},
    {"frame 7 at 23.976", 7, 24000.0 / 1001, 7007, 24000},
    {"a field: frame 2.5 at 50", 2.5, 50, 1, 20},
    {"before the start: frame -3 at 30", -3, 30, -1, 10},
};

TEST(HostTimeForFrame, FramesAtARateAreTheCommandsFractions) {
  for (const FrameCase& c : kFrames) {
    const HostTime t = HostTimeForFrame(c.frame, c.fps);
    EXPECT_EQ(t.current_time, c.current_time) << c.what;
    EXPECT_EQ(t.time_scale, c.time_scale) << c.what;
  }
}

TEST(HostTimeForFrame, RatesWithoutASimpleFractionStillGiveTheTime) {
  const double fps = 29.97;  // typed, not 30000/1001: 2997/100
  const HostTime t = HostTimeForFrame(10, fps);
  EXPECT_EQ(static_cast<double>(t.current_time) / t.time_scale, 1000.0 / 2997.0);
  // Beyond what 32-bit host time holds: clamped to it.
  const HostTime far = HostTimeForFrame(1, 1.0 / 3e9);
  EXPECT_EQ(far.current_time, INT32_MAX);
  EXPECT_EQ(far.time_scale, 1u);
}

TEST(ExactFraction, FindsTheSimplestFractionOrNone) {
  Fraction f;
  ASSERT_TRUE(ExactFraction(1.0 / 3, 1 << 20, &f));
  EXPECT_EQ(f.num, 1);
  EXPECT_EQ(f.den, 3);
  ASSERT_TRUE(ExactFraction(10.0 / 11, 1 << 20, &f));
  EXPECT_EQ(f.num, 10);
  EXPECT_EQ(f.den, 11);
  ASSERT_TRUE(ExactFraction(-0.5, 1 << 20, &f));
  EXPECT_EQ(f.num, -1);
  EXPECT_EQ(f.den, 2);
  EXPECT_FALSE(ExactFraction(std::nan(""), 1 << 20, &f));
  EXPECT_FALSE(ExactFraction(std::numeric_limits<double>::infinity(), 1 << 20, &f));
  EXPECT_FALSE(ExactFraction(M_PI, 1000, &f));
}

}  // namespace
