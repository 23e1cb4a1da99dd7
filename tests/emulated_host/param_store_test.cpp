// Parameter values kept by the host: defaults from the definitions, lookup by
// name, and keyframes (linear between keys, held for popups, constant
// outside the keyed range).
#include "emulated_host/param_store.h"

#include <gtest/gtest.h>

#include "tests/emulated_host/param_defs.h"

namespace emulated_host {
namespace {

using namespace emulated_host::testing;

// Index 0 belongs to the input layer from construction on, so the first added parameter gets index
// 1.
TEST(ParamStore, StartsWithTheInputLayerAndAppends) {
  ParamStore s;
  EXPECT_EQ(s.count(), 1);
  EXPECT_EQ(s.at(0).def.param_type, PF_Param_LAYER);
  EXPECT_EQ(s.Add(-1, Angle("Rotation", 26)), PF_Err_NONE);
  EXPECT_EQ(s.Add(2, Angle("Evolution", 20)), PF_Err_NONE);  // the next index is fine too
  // Index 7 would leave a gap after 2. The call is refused and adds nothing, as the count of 3
  // below shows.
  EXPECT_EQ(s.Add(7, Angle("Late", 30)), PF_Err_INVALID_INDEX);
  EXPECT_EQ(s.count(), 3);
  // Goes back to the fresh state, which still includes the input layer.
  s.Reset();
  EXPECT_EQ(s.count(), 1);
}

TEST(ParamStore, DefaultsComeFromTheDefinitions) {
  ParamStore s = EffectLikeStore();
  EXPECT_EQ(s.at(kSize).value.v[0], 400);
  EXPECT_EQ(s.at(kPosition).value.v[0], 50);  // percent of the layer
  EXPECT_EQ(s.at(kPosition).value.v[1], 50);
  EXPECT_EQ(s.at(kSeed).value.v[0], 0);
  // Colours are kept as alpha, red, green, blue, each from 0 to 255.
  EXPECT_EQ(s.at(kCellColor).value.v[0], 255);
  EXPECT_EQ(s.at(kCellColor).value.v[1], 39);
  EXPECT_EQ(s.at(kCellColor).value.v[2], 201);
  EXPECT_EQ(s.at(kCellColor).value.v[3], 195);
  EXPECT_EQ(s.at(kOutput).value.v[0], 1);
  // The bar-separated names are split into a list. It counts from 0 while popup values count from
  // 1, so choices[1] belongs to value 2.
  ASSERT_EQ(s.at(kOutput).choices.size(), 3u);
  EXPECT_EQ(s.at(kOutput).choices[1], "Lines Only");
}

TEST(ParamStore, FindsNamesIgnoringCaseButNotUnnamedRows) {
  ParamStore s = EffectLikeStore();
  EXPECT_EQ(s.FindByName("Pattern Size"), kSize);
  EXPECT_EQ(s.FindByName("pattern SIZE"), kSize);
  EXPECT_EQ(s.FindByName("Output"), kOutput);
  // The whole name has to match; a prefix isn't enough.
  EXPECT_EQ(s.FindByName("Pattern"), -1);
  // The group end is stored with an empty name, so a plain comparison would wrongly return its
  // index.
  EXPECT_EQ(s.FindByName(""), -1);
}

TEST(ParamStore, ValuesOnlyForTypesThatHoldOne) {
  ParamStore s = EffectLikeStore();
  ParamValue v;
  v.v[0] = 3;
  EXPECT_TRUE(s.SetValue(kSize, v));
  // Groups, the input layer, and indices past the end all refuse a value, and a group end refuses
  // a keyframe in the same way.
  EXPECT_FALSE(s.SetValue(kCells, v));
  EXPECT_FALSE(s.SetValue(0, v));
  EXPECT_FALSE(s.SetValue(99, v));
  EXPECT_FALSE(s.SetKeyframe(kGroupEnd, 0, v));
  // Without keyframes the static value holds at whatever time is asked for.
  EXPECT_EQ(s.ValueAt(kSize, 12).v[0], 3);
}

// Fills the first two elements, enough for numbers, popups and points.
ParamValue Of(double a, double b = 0) {
  ParamValue v;
  v.v[0] = a;
  v.v[1] = b;
  return v;
}

TEST(ParamStore, KeyframesInterpolateLinearlyAndHoldOutside) {
  ParamStore s = EffectLikeStore();
  s.SetKeyframe(kSpeed, 2.0, Of(10));
  s.SetKeyframe(kSpeed, 1.0, Of(0));  // out of order on purpose
  s.SetKeyframe(kSpeed, 3.0, Of(-10));
  EXPECT_EQ(s.KeyframeCount(kSpeed), 3);
  // The keys are 0 at time 1, 10 at time 2 and -10 at time 3. Time 1.25 is a quarter of the way
  // from 0 to 10, so 2.5; time 2.5 is midway between 10 and -10, so 0. Before the first key and
  // after the last, the nearest key's value holds.
  const struct {
    double t, expected;
  } cases[] = {{-5, 0}, {0.999, 0}, {1, 0}, {1.25, 2.5}, {1.5, 5}, {2, 10}, {2.5, 0}, {3, -10}, {100, -10}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(s.ValueAt(kSpeed, c.t).v[0], c.expected) << "t = " << c.t;
}

TEST(ParamStore, PointsInterpolateBothCoordinates) {
  ParamStore s = EffectLikeStore();
  s.SetKeyframe(kPosition, 0, Of(0, 100));
  s.SetKeyframe(kPosition, 4, Of(100, 0));
  // A quarter of the way: x rises from 0 to 25 while y falls from 100 to 75.
  const ParamValue v = s.ValueAt(kPosition, 1);
  EXPECT_DOUBLE_EQ(v.v[0], 25);
  EXPECT_DOUBLE_EQ(v.v[1], 75);
}

TEST(ParamStore, PopupsHoldTheEarlierKey) {
  ParamStore s = EffectLikeStore();
  s.SetKeyframe(kOutput, 0, Of(1));
  s.SetKeyframe(kOutput, 1, Of(3));
  // Linear interpolation would give 2.98 here, which is no choice at all. The new value begins
  // exactly at its key.
  EXPECT_EQ(s.ValueAt(kOutput, 0.99).v[0], 1);
  EXPECT_EQ(s.ValueAt(kOutput, 1).v[0], 3);
  EXPECT_EQ(s.ValueAt(kOutput, 5).v[0], 3);
}

TEST(ParamStore, AKeyAtTheSameTimeReplacesTheOldOne) {
  ParamStore s = EffectLikeStore();
  s.SetKeyframe(kSize, 1, Of(100));
  s.SetKeyframe(kSize, 1, Of(200));
  EXPECT_EQ(s.KeyframeCount(kSize), 1);
  // A single key also holds before its own time.
  EXPECT_EQ(s.ValueAt(kSize, 0).v[0], 200);
  // Keyframes only cover the static value, so the default of 400 shows through again once they are
  // gone.
  s.ClearKeyframes(kSize);
  EXPECT_EQ(s.KeyframeCount(kSize), 0);
  EXPECT_EQ(s.ValueAt(kSize, 0).v[0], 400);  // the static value again
}

}  // namespace
}  // namespace emulated_host
