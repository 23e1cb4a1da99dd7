// Frame times for the effect from a frei0r host's seconds, and which hosts
// count in milliseconds.
#include "frei0r/frame_time.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using frei0r_plugin::HostTime;
using frei0r_plugin::HostTimeFor;

double Quotient(const HostTime& t) {
  return static_cast<double>(t.current_time) / static_cast<double>(t.time_scale);
}

struct TimeCase {
  const char* what;
  double seconds;
  A_long current_time;  // the fraction expected, when the time has a small one
  A_u_long time_scale;
};

// Each time is the double nearest its fraction, as a host computes k / F.
const TimeCase kTimes[] = {
    {"time 0", 0.0, 0, 1},
    {"frame 1 at 30 fps", 1.0 / 30.0, 1, 30},
    {"frame 7 at 24 fps", 7.0 / 24.0, 7, 24},
    {"frame 5 at 29.97 fps", 5005.0 / 30000.0, 1001, 6000},
    {"frame 1 at 2/5 fps", 5.0 / 2.0, 5, 2},
    {"frame 47 of a 48-frame loop of 10/3 s", 470.0 / 144.0, 235, 72},
    {"FFmpeg's 33 ms", 33.0 / 1000.0, 33, 1000},
    {"before the start", -2.5, -5, 2},
    {"an hour and a third of a second", 10801.0 / 3.0, 10801, 3},
};

TEST(HostTimeFor, GivesBackTheSecondsExactly) {
  for (const TimeCase& c : kTimes) {
    const HostTime t = HostTimeFor(c.seconds);
    EXPECT_EQ(Quotient(t), c.seconds) << c.what;
    EXPECT_EQ(t.current_time, c.current_time) << c.what;
    EXPECT_EQ(t.time_scale, c.time_scale) << c.what;
  }
}

TEST(HostTimeFor, TimesWithoutASmallFractionComeClose) {
  // 0.1 + 0.2 and pi have no fraction of 32-bit parts that gives them back.
  for (const double s : {0.1 + 0.2, M_PI, 1e-9, 123456.789}) {
    const HostTime t = HostTimeFor(s);
    EXPECT_GT(t.time_scale, 0u);
    EXPECT_NEAR(Quotient(t), s, 1e-9 + std::fabs(s) * 1e-9) << s;
  }
}

TEST(HostTimeFor, TimesOutOfRangeAreHeld) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Quotient(HostTimeFor(std::nan(""))), 0.0);
  EXPECT_EQ(HostTimeFor(inf).current_time, INT32_MAX);
  EXPECT_EQ(HostTimeFor(-inf).current_time, -INT32_MAX);
  EXPECT_EQ(HostTimeFor(1e300).time_scale, 1u);
  EXPECT_EQ(HostTimeFor(-1e300).current_time, -INT32_MAX);
}

TEST(CallerPassesMilliseconds, OnlyFfmpegsFilterLibrary) {
  // This program calls in seconds, as frei0r defines.
  EXPECT_FALSE(frei0r_plugin::CallerPassesMilliseconds(reinterpret_cast<const void*>(&Quotient)));
  EXPECT_FALSE(frei0r_plugin::CallerPassesMilliseconds(nullptr));
  // Code inside FFmpeg's filter library (installed with ffmpeg) counts in
  // milliseconds.
  void* avfilter = dlopen("libavfilter.so.8", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(avfilter, nullptr) << "libavfilter.so.8 is missing: scripts/setup.sh installs ffmpeg";
  void* inside = dlsym(avfilter, "avfilter_graph_alloc");
  ASSERT_NE(inside, nullptr);
  EXPECT_TRUE(frei0r_plugin::CallerPassesMilliseconds(inside));
  // Left loaded: FFmpeg's libraries keep what they allocate when loaded.
}

}  // namespace
