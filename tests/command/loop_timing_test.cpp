// The span of a seamless loop: one turn from the speed, or the keys of
// "Evolution", and the settings that cannot loop.
#include "command/cli/loop_timing.h"

#include <gtest/gtest.h>

#include "tests/emulated_host/param_defs.h"

namespace nerilune_command {
namespace {

using namespace emulated_host::testing;

// The effect-like set (which has "Evolution Speed") with "Evolution" after it.
struct LoopStore {
  ParamStore store = EffectLikeStore();
  int evolution, speed = kSpeed;
  LoopStore() {
    evolution = store.count();
    store.Add(-1, Angle("Evolution", 20));
  }
  void Speed(double v) { store.SetValue(speed, ParamValue{{v, 0, 0, 0}}); }
  void KeyEvolution(double seconds, double degrees) {
    store.SetKeyframe(evolution, seconds, ParamValue{{degrees, 0, 0, 0}});
  }
};

double Seconds(Rational r) { return ToDouble(r); }

TEST(LoopTiming, OneTurnTakesTenSecondsOverTheSpeed) {
  const struct {
    double speed;
    int64_t num, den;  // the turn in seconds, exactly
    long turns;
  } cases[] = {{1, 10, 1, 1},     {2, 5, 1, 1},    {3, 10, 3, 1},  {-2.5, 4, 1, 1},
               {0.01, 1000, 1, 1}, {200, 1, 20, 1}, {0.7, 100, 7, 1}};
  for (const auto& c : cases) {
    LoopStore s;
    s.Speed(c.speed);
    LoopSpan span;
    std::string error;
    ASSERT_TRUE(DeriveLoop(s.store, &span, &error)) << c.speed << ": " << error;
    EXPECT_EQ(span.start.num, 0);
    EXPECT_EQ(span.length.num, c.num) << c.speed;
    EXPECT_EQ(span.length.den, c.den) << c.speed;
    EXPECT_EQ(span.turns, c.turns * (c.speed < 0 ? -1 : 1));
    // The speed counts 36 degrees per second: the span turns exactly 360.
    EXPECT_DOUBLE_EQ(c.speed * 36 * Seconds(span.length), 360.0 * span.turns);
  }
}

TEST(LoopTiming, KeyedEvolutionSpansItsKeysWhenTheyTurnWholeTurns) {
  LoopStore s;
  s.Speed(0);
  s.KeyEvolution(1.25, 0);
  s.KeyEvolution(5.25, 720);
  LoopSpan span;
  std::string error;
  ASSERT_TRUE(DeriveLoop(s.store, &span, &error)) << error;
  EXPECT_DOUBLE_EQ(Seconds(span.start), 1.25);
  EXPECT_DOUBLE_EQ(Seconds(span.length), 4.0);
  EXPECT_EQ(span.turns, 2);

  // Speed and keys together: 1 x 36 x 4 = 144 degrees plus 216 keyed.
  s.Speed(1);
  s.KeyEvolution(5.25, 216);
  ASSERT_TRUE(DeriveLoop(s.store, &span, &error)) << error;
  EXPECT_EQ(span.turns, 1);
  // A single key holds the angle: the speed alone sets the turn.
  LoopStore single;
  single.KeyEvolution(3, 90);
  ASSERT_TRUE(DeriveLoop(single.store, &span, &error)) << error;
  EXPECT_DOUBLE_EQ(Seconds(span.length), 10.0);
}

TEST(LoopTiming, RefusesWhatCannotLoopWithAClearMessage) {
  std::string error;
  LoopSpan span;
  {
    LoopStore s;
    s.Speed(0);
    EXPECT_FALSE(DeriveLoop(s.store, &span, &error));
    EXPECT_NE(error.find("\"Evolution Speed\" is 0 and \"Evolution\" is not keyframed"), std::string::npos) << error;
  }
  {
    LoopStore s;  // two keys at one time: the later one is the only key
    s.Speed(0);
    s.KeyEvolution(1, 0);
    s.KeyEvolution(1, 360);
    EXPECT_FALSE(DeriveLoop(s.store, &span, &error));
    EXPECT_NE(error.find("\"Evolution\" has a single key (keys at the same time replace each other)"),
              std::string::npos)
        << error;
  }
  {
    LoopStore s;  // 144 + 200 degrees: not a whole turn
    s.KeyEvolution(0, 0);
    s.KeyEvolution(4, 200);
    EXPECT_FALSE(DeriveLoop(s.store, &span, &error));
    EXPECT_NE(error.find("turns 344 degrees"), std::string::npos) << error;
    EXPECT_NE(error.find("adds 144"), std::string::npos) << error;
  }
  {
    LoopStore s;  // keys that cancel each other's turn
    s.Speed(0);
    s.KeyEvolution(0, 0);
    s.KeyEvolution(4, 0);
    EXPECT_FALSE(DeriveLoop(s.store, &span, &error));
  }
  {
    LoopStore s;
    s.store.SetKeyframe(s.speed, 0, ParamValue{{1, 0, 0, 0}});
    s.store.SetKeyframe(s.speed, 2, ParamValue{{3, 0, 0, 0}});
    EXPECT_FALSE(DeriveLoop(s.store, &span, &error));
    EXPECT_NE(error.find("changes over time"), std::string::npos) << error;
  }
  {
    ParamStore no_evolution = EffectLikeStore();
    EXPECT_FALSE(DeriveLoop(no_evolution, &span, &error));
    EXPECT_NE(error.find("\"Evolution\""), std::string::npos) << error;
  }
}

TEST(LoopTiming, NamesKeyedParametersThatDifferAtTheEnds) {
  LoopStore s;
  s.Speed(1);
  s.store.SetKeyframe(kSize, 0, ParamValue{{200, 0, 0, 0}});
  s.store.SetKeyframe(kSize, 20, ParamValue{{400, 0, 0, 0}});
  s.store.SetKeyframe(kRotation, 0, ParamValue{{30, 0, 0, 0}});
  s.store.SetKeyframe(kRotation, 10, ParamValue{{30, 0, 0, 0}});
  LoopSpan span;
  std::string error;
  ASSERT_TRUE(DeriveLoop(s.store, &span, &error)) << error;
  EXPECT_EQ(ParamsThatBreakTheLoop(s.store, span), std::vector<std::string>{"Pattern Size"});
}

}  // namespace
}  // namespace nerilune_command
