// Frame times as the host passes them: exact fractions for the usual frame
// rates and for loops, rounded only when 32-bit host time cannot hold them.
#include "command/output/frame_clock.h"

#include <gtest/gtest.h>

namespace nerilune_command {
namespace {

// n / d, reduced.
Rational R(int64_t n, int64_t d) {
  Rational r;
  // Reduction comes from Divide, so callers may pass unreduced terms: R(10, 3 * 48) gives 5/72.
  // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(Divide(Rational{n, 1}, Rational{d, 1}, &r));
  return r;
}

TEST(Rational, ReadsDecimalsAndFractionsExactly) {
  // Each expected pair is in lowest terms with the sign on the numerator: -2.5 is -25/10, which
  // reduces to -5/2.
  const struct {
    const char* text;
    int64_t num, den;
  } cases[] = {{"24", 24, 1},     {"29.97", 2997, 100}, {"30000/1001", 30000, 1001}, {"-2.5", -5, 2},
               {"1e-3", 1, 1000}, {"0.10", 1, 10},      {"4/6", 2, 3},               {"+7", 7, 1}};
  for (const auto& c : cases) {
    Rational r;
    ASSERT_TRUE(RationalFromText(c.text, &r)) << c.text;
    EXPECT_EQ(r.num, c.num) << c.text;
    EXPECT_EQ(r.den, c.den) << c.text;
  }
  // Decimals are refused inside a fraction, and so are numbers that int64_t cannot hold, such as
  // 1e400 and the run of twenty nines.
  for (const char* bad : {"", "x", "1/0", "1.5/2", "1/2.5", "--1", "1e", "1e400", "1/2/3", "99999999999999999999"}) {
    Rational r;
    EXPECT_FALSE(RationalFromText(bad, &r)) << bad;
  }
}

TEST(Rational, DoublesBecomeTheirShortestDecimal) {
  Rational r;
  // The double nearest 0.1 is not exactly 1/10. Taking its binary value would give a power of two
  // as denominator, so 1/10 shows that the conversion goes through the decimal text.
  ASSERT_TRUE(RationalFromDouble(0.1, &r));
  EXPECT_EQ(r.num, 1);
  EXPECT_EQ(r.den, 10);
  ASSERT_TRUE(RationalFromDouble(-200, &r));
  EXPECT_EQ(r.num, -200);
  EXPECT_EQ(r.den, 1);
  ASSERT_TRUE(Divide(R(10, 1), R(3, 1), &r));
  EXPECT_EQ(r.num, 10);
  EXPECT_EQ(r.den, 3);
  ASSERT_TRUE(Subtract(R(1, 2), R(1, 3), &r));
  EXPECT_EQ(r.num, 1);
  EXPECT_EQ(r.den, 6);
  EXPECT_FALSE(Divide(R(1, 1), R(0, 1), &r));
}

struct ClockCase {
  const char* name;
  Rational start, duration;
  long first, last;
};

TEST(FrameClock, FrameTimesAreExactForUsualRatesAndLoops) {
  const ClockCase cases[] = {
      {"24 fps", R(0, 1), R(1, 24), 0, 100000},
      {"29.97 fps", R(0, 1), R(100, 2997), 0, 100000},
      {"30000/1001 fps", R(0, 1), R(1001, 30000), 0, 100000},
      {"loop of 48 at speed 3", R(0, 1), R(10, 3 * 48), 0, 48},
      {"loop of 48 at speed 0.7", R(0, 1), R(100, 7 * 48), 0, 48},
      {"keyed loop from 1.25 s", R(5, 4), R(4, 48), 0, 48},
  };
  for (const ClockCase& c : cases) {
    FrameClock clock;
    std::string error;
    ASSERT_TRUE(clock.Init(c.start, c.duration, c.first, c.last, 1e6, &error)) << c.name << ": " << error;
    EXPECT_TRUE(clock.exact()) << c.name;
    // The last frame has the largest host time, so it is the one most likely to overflow.
    for (long k : {c.first, (c.first + c.last) / 2, c.last}) {
      // current_time / time_scale is start + k x duration, as a fraction.
      Rational expect, step, t;
      ASSERT_TRUE(Multiply(c.duration, R(k, 1), &step));
      ASSERT_TRUE(Add(c.start, step, &expect));
      // Both sides are reduced, so numerators and denominators can be compared directly whatever
      // time scale the clock chose. In the keyed loop, frame 24 is 5/4 + 24 x 1/12 = 13/4.
      ASSERT_TRUE(Divide(R(clock.CurrentTime(k), 1), R(clock.time_scale(), 1), &t));
      EXPECT_EQ(t.num, expect.num) << c.name << " frame " << k;
      EXPECT_EQ(t.den, expect.den) << c.name << " frame " << k;
    }
    Rational step;
    ASSERT_TRUE(Divide(R(clock.time_step(), 1), R(clock.time_scale(), 1), &step));
    EXPECT_EQ(step.num, c.duration.num) << c.name;
    EXPECT_EQ(step.den, c.duration.den) << c.name;
  }
}

TEST(FrameClock, RoundsWhenExactTimesDoNotFitAndRefusesFarFrames) {
  FrameClock clock;
  std::string error;
  // Steps of 1000/999983 s (a prime) up to frame 9999999 need more than 32 bits.
  ASSERT_TRUE(clock.Init(R(0, 1), R(1000, 999983), 0, 9999999, 1e6, &error)) << error;
  // Exact times would need 9999999 x 1000 = 9,999,999,000 units at a scale of 999983, while a
  // signed 32-bit integer ends at 2,147,483,647.
  EXPECT_FALSE(clock.exact());
  EXPECT_NEAR(clock.Seconds(9999999), 9999999.0 * 1000 / 999983.0, 1e-3);
  // Rounding must not bring the step down to zero.
  EXPECT_GE(clock.time_step(), 1);

  // Frame 20000 would be at 20000 x 100 = 2,000,000 s. Init fails here instead of rounding, and
  // its message names that frame.
  EXPECT_FALSE(clock.Init(R(0, 1), R(100, 1), 0, 20000, 1e6, &error));
  EXPECT_NE(error.find("frame 20000"), std::string::npos) << error;
  EXPECT_FALSE(clock.Init(R(0, 1), R(0, 1), 0, 1, 1e6, &error));
}

}  // namespace
}  // namespace nerilune_command
