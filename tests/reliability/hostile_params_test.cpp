// Hostile parameter values through the emulated host: values outside the
// valid ranges, not-a-number, infinities, huge and tiny doubles for every
// slider; the extremes of the 16.16 angles and points; popups and seeds at
// the ends of 32 bits. Every frame must come back with result 0, check-outs,
// suites and heap balanced, and every pixel written and defined (see
// PixelsDefined). A seeded random search mixes them.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "tests/reliability/reliability_support.h"
#include "tests/reliability/watchdog.h"

namespace reliability {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Doubles no slider should ever get, and the edges of the plausible.
const double kHostileDoubles[] = {kNaN,     -kNaN,   kInf,    -kInf,  DBL_MAX, -DBL_MAX,
                                  DBL_MIN,  -DBL_MIN, 4.9e-324, -4.9e-324, 0.0, -0.0,
                                  1e15,     -1e15,   1e300,   -1e300, 1e-300, -1e-300,
                                  -1.0,     1e6,     -1e6};

#ifdef NERILUNE_MODULE_PATH

struct Slider {
  int index;
  const char* name;
  double valid_min, valid_max, dflt;
};
const Slider kSliders[] = {
    {2, "Pattern Size", 10, 5000, 400},      {7, "Cell Size", 50, 300, 100},
    {8, "Cell Size Random", 0, 200, 100},     {9, "Disperse", 0, 100, 100},
    {10, "Edge Curve", 0, 100, 55},           {14, "Bubble Amount", 0, 100, 50},
    {15, "Bubble Size", 0, 200, 50},          {18, "Line Width", 0, 100, 5},
    {19, "Line Width Random", 0, 100, 50},    {24, "Evolution Speed", -200, 200, 1},
    {25, "Wave Amount", 0, 400, 100},         {26, "Wave Size", 10, 300, 100},
};

std::string Describe(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

class HostileParams : public ModuleTest {
 protected:
  // Renders the host's current values and checks everything a hostile frame
  // must still give.
  void ExpectSoundFrame(emulated_host::FrameSpec frame, const std::string& what) {
    watchdog_.Case(what);
    emulated_host::OutputWorld world;
    const PF_Err err = RenderBalanced(frame, &world, what);
    watchdog_.Done();
    EXPECT_EQ(err, PF_Err_NONE) << what;
    std::string why;
    EXPECT_TRUE(PixelsDefined(world, &why)) << what << ": " << why;
  }

  void SetValue(int index, double a, double b = 0.0) {
    emulated_host::ParamValue v;
    v.v[0] = a;
    v.v[1] = b;
    ASSERT_TRUE(host_.params().SetValue(index, v)) << index;
  }

  static Watchdog watchdog_;
};
Watchdog HostileParams::watchdog_;

// Every slider alone at every hostile value, the output mode and depth
// taking turns, with the other sliders at their defaults (small cells, so
// every stage runs).
TEST_F(HostileParams, EverySliderAtEveryHostileValue) {
  int turn = 0;
  for (const Slider& s : kSliders) {
    for (double v : kHostileDoubles) {
      const int mode = 1 + turn % 3;
      const int depth = turn % 2 ? 32 : 16;
      ++turn;
      ASSERT_TRUE(host_.ParamsSetup() == PF_Err_NONE);
      UseSmallCells(host_);
      SetValue(28, mode);
      SetValue(s.index, v);
      ExpectSoundFrame(SmallFrame(depth), std::string(s.name) + " = " + Describe(v) + ", mode " +
                                              std::to_string(mode) + ", depth " + std::to_string(depth));
    }
  }
}

// Angles and points are 16.16 fixed point: the host delivers at most the
// ends of 32 bits. Degrees and percents far beyond those saturate there.
TEST_F(HostileParams, AnglesAndPointsAtTheEndsOfFixedPoint) {
  const double degrees[] = {1e12, -1e12, 32767.99, -32768.0, kNaN, 1e-9, 359.999};
  for (int index : {4, 23}) {
    for (double d : degrees) {
      ASSERT_TRUE(host_.ParamsSetup() == PF_Err_NONE);
      UseSmallCells(host_);
      SetValue(index, d);
      ExpectSoundFrame(SmallFrame(32), "angle " + std::to_string(index) + " = " + Describe(d));
    }
  }
  const double percents[] = {1e12, -1e12, kNaN, 1e6, -1e6, 0.0, 100.0};
  for (double x : percents) {
    for (double y : percents) {
      ASSERT_TRUE(host_.ParamsSetup() == PF_Err_NONE);
      UseSmallCells(host_);
      SetValue(3, x, y);
      ExpectSoundFrame(SmallFrame(16), "Position = " + Describe(x) + ", " + Describe(y));
    }
  }
}

TEST_F(HostileParams, SeedsAndPopupsAtTheEndsOfThirtyTwoBits) {
  const double ints[] = {2147483647.0, -2147483648.0, -1.0, 0.0, 4.0, 10001.0, 1e300, kNaN};
  for (double v : ints) {
    for (int index : {5, 28}) {
      ASSERT_TRUE(host_.ParamsSetup() == PF_Err_NONE);
      UseSmallCells(host_);
      SetValue(index, v);
      ExpectSoundFrame(SmallFrame(16), (index == 5 ? "Random Seed = " : "Output = ") + Describe(v));
    }
  }
}

// A hostile "Evolution Speed" meets every time, including times far from 0.
TEST_F(HostileParams, EvolutionSpeedAtHostileTimes) {
  const double speeds[] = {200.0, 1e300, -1e300, DBL_MAX, kInf};
  const double seconds[] = {0.0, 1e-6, 3.5e6, -3.5e6};
  for (double speed : speeds) {
    for (double t : seconds) {
      ASSERT_TRUE(host_.ParamsSetup() == PF_Err_NONE);
      UseSmallCells(host_);
      SetValue(24, speed);
      emulated_host::FrameSpec frame = SmallFrame(32);
      frame.time_scale = 1;
      frame.SetSeconds(t);
      ExpectSoundFrame(frame, "Evolution Speed " + Describe(speed) + " at " + Describe(t) + " s");
    }
  }
}

// ---- seeded random search ----------------------------------------------------------------

class Draw {
 public:
  explicit Draw(uint64_t seed) : rng_(seed) {}

  // Mostly hostile, sometimes plain: the default, a valid value, one of the
  // hostile table, any bit pattern, or a modest value beyond the range.
  double Slider(const Slider& s) {
    switch (rng_() % 6) {
      case 0: return s.dflt;
      case 1: return Uniform(s.valid_min, s.valid_max);
      case 2: return kHostileDoubles[rng_() % std::size(kHostileDoubles)];
      case 3: {
        const uint64_t bits = rng_();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
      }
      case 4: {
        const double span = s.valid_max - s.valid_min;
        return Uniform(s.valid_min - 10 * span, s.valid_max + 10 * span);
      }
      default: return (rng_() % 2 ? 1.0 : -1.0) * std::pow(10.0, Uniform(-320.0, 308.0));
    }
  }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  double Int32() { return static_cast<double>(static_cast<int32_t>(rng_())); }
  uint64_t Next() { return rng_(); }

 private:
  std::mt19937_64 rng_;
};

TEST_F(HostileParams, SeededRandomSearch) {
  constexpr uint64_t kSeed = 0x6e6572696c756e65;  // fixed: a failure can be replayed
  constexpr int kCombinations = 120;
  Draw draw(kSeed);
  for (int n = 0; n < kCombinations; ++n) {
    ASSERT_TRUE(host_.ParamsSetup() == PF_Err_NONE);
    std::ostringstream what;
    what.precision(17);
    what << "combination " << n << ":";
    for (const Slider& s : kSliders) {
      const double v = draw.Slider(s);
      SetValue(s.index, v);
      what << " [" << s.index << "]=" << v;
    }
    const double angle = draw.Next() % 4 == 0 ? draw.Int32() : draw.Uniform(-720, 720);
    const double evolution = draw.Next() % 4 == 0 ? draw.Int32() : draw.Uniform(-720, 720);
    const double px = draw.Next() % 4 == 0 ? draw.Int32() : draw.Uniform(-200, 300);
    const double py = draw.Next() % 4 == 0 ? draw.Int32() : draw.Uniform(-200, 300);
    const double seed = draw.Int32();
    const double mode = draw.Next() % 3 == 0 ? draw.Int32() : 1 + static_cast<double>(draw.Next() % 3);
    SetValue(4, angle);
    SetValue(23, evolution);
    SetValue(3, px, py);
    SetValue(5, seed);
    SetValue(28, mode);
    emulated_host::ParamValue cell, line;
    for (int c = 0; c < 4; ++c) {
      cell.v[c] = static_cast<double>(draw.Next() % 256);
      line.v[c] = static_cast<double>(draw.Next() % 256);
    }
    host_.params().SetValue(11, cell);
    host_.params().SetValue(20, line);
    what << " rotation=" << angle << " evolution=" << evolution << " position=" << px << "," << py
         << " seed=" << seed << " output=" << mode;

    emulated_host::FrameSpec frame = SmallFrame(draw.Next() % 2 ? 16 : 32,
                                             1 + static_cast<A_long>(draw.Next() % 40),
                                             1 + static_cast<A_long>(draw.Next() % 30));
    frame.SetSeconds(draw.Uniform(-100, 100));
    what << " size=" << frame.width << "x" << frame.height << " depth=" << frame.depth;
    ExpectSoundFrame(frame, what.str());
    if (HasFailure()) break;  // one replayable combination is enough to report
  }
}

#else
TEST(HostileParams, NeedsTheBuiltModule) { GTEST_SKIP() << "the effect module is not part of this build"; }
#endif

}  // namespace
}  // namespace reliability
