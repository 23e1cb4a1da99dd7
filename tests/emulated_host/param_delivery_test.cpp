// What the effect receives at check-out: host units at the current render
// scale.
#include "emulated_host/param_delivery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/emulated_host/param_defs.h"

namespace emulated_host {
namespace {

using namespace emulated_host::testing;

// Takes the same two steps for each test: the store works out the value at time t, then
// DeliverParam converts it to host units for the given layer.
PF_ParamDef Deliver(const ParamStore& s, int index, const LayerGeometry& layer, double t = 0) {
  PF_ParamDef out{};
  DeliverParam(s.at(index), s.ValueAt(index, t), layer, &out);
  return out;
}

TEST(ParamDelivery, DefaultPointIsTheLayerCentreInCurrentPixels) {
  const ParamStore s = EffectLikeStore();
  // The layer's full size, then the horizontal and vertical render scales as numerator and
  // denominator.
  const LayerGeometry full{1920, 1080, {1, 1}, {1, 1}};
  PF_ParamDef d = Deliver(s, kPosition, full);
  EXPECT_EQ(d.param_type, PF_Param_POINT);
  // 50 percent of 1920 is 960, shifted into 16.16 fixed point.
  EXPECT_EQ(d.u.td.x_value, 960 << 16);
  EXPECT_EQ(d.u.td.y_value, 540 << 16);
  // The definition's own fields come along unchanged.
  EXPECT_EQ(d.u.td.x_dephault, 50 << 16);
  EXPECT_EQ(d.uu.id, 25);

  // The scales differ on purpose, so mixed-up axes would show: 960 / 2 = 480 across and 540 / 4 =
  // 135 down.
  const LayerGeometry half{1920, 1080, {1, 2}, {1, 4}};
  d = Deliver(s, kPosition, half);
  EXPECT_EQ(d.u.td.x_value, 480 << 16);
  EXPECT_EQ(d.u.td.y_value, 135 << 16);
}

TEST(ParamDelivery, PointsKeepFractionsInFixedPoint) {
  ParamStore s = EffectLikeStore();
  ParamValue v;
  // The store keeps percent, so this is 10 pixels of 1920. The scale 21/20 turns them into 10.5.
  v.v[0] = 10.0 / 1920 * 100;  // 10.5 pixels after scaling below
  v.v[1] = 0;
  s.SetValue(kPosition, v);
  const PF_ParamDef d = Deliver(s, kPosition, LayerGeometry{1920, 1080, {21, 20}, {1, 1}});
  // 10.5 in fixed point: the half is 32768, which would be lost if pixels were rounded to whole
  // numbers first.
  EXPECT_EQ(d.u.td.x_value, 10 * 65536 + 32768);
  EXPECT_EQ(d.u.td.y_value, 0);
}

TEST(ParamDelivery, ScalarTypesInHostUnits) {
  ParamStore s = EffectLikeStore();
  ParamValue angle;
  angle.v[0] = -45.5;
  s.SetValue(kRotation, angle);
  ParamValue seed;
  seed.v[0] = 7;
  s.SetValue(kSeed, seed);
  const LayerGeometry layer{100, 100, {1, 1}, {1, 1}};
  // Negative angles keep their fraction too: -45.5 * 65536 = -2981888.
  EXPECT_EQ(Deliver(s, kRotation, layer).u.ad.value, -45 * 65536 - 32768);
  EXPECT_EQ(Deliver(s, kSeed, layer).u.sd.value, 7);
  EXPECT_EQ(Deliver(s, kSize, layer).u.fs_d.value, 400.0);
  // Popups are delivered by their number counted from 1, not from 0.
  EXPECT_EQ(Deliver(s, kOutput, layer).u.pd.value, 1);
  const PF_ParamDef c = Deliver(s, kCellColor, layer);
  EXPECT_EQ(c.u.cd.value.alpha, 255);
  EXPECT_EQ(c.u.cd.value.red, 39);
  EXPECT_EQ(c.u.cd.value.green, 201);
  EXPECT_EQ(c.u.cd.value.blue, 195);
}

TEST(ParamDelivery, KeyframedValuesAtTheCheckoutTime) {
  ParamStore s = EffectLikeStore();
  ParamValue a, b;
  a.v[0] = 0;
  b.v[0] = 90;
  s.SetKeyframe(kRotation, 0, a);
  s.SetKeyframe(kRotation, 2, b);
  const LayerGeometry layer{100, 100, {1, 1}, {1, 1}};
  // Time 1 is halfway between the keys at 0 and 2, so 0 and 90 degrees give 45.
  EXPECT_EQ(Deliver(s, kRotation, layer, 1).u.ad.value, 45 << 16);
  // Colours interpolate per channel and round to whole bytes.
  ParamValue black, white;
  // Element 0 is alpha, equal in both keys so that it stays at 255 while the colours change.
  black.v[0] = white.v[0] = 255;
  white.v[1] = white.v[2] = white.v[3] = 255;
  s.SetKeyframe(kCellColor, 0, black);
  s.SetKeyframe(kCellColor, 1, white);
  const PF_ParamDef c = Deliver(s, kCellColor, layer, 0.5);
  EXPECT_EQ(c.u.cd.value.red, 128);  // 127.5, halves round away from zero
}

TEST(ParamDelivery, FixedPointSaturatesAndRounds) {
  EXPECT_EQ(FixedFromDouble(1.0), 65536);
  EXPECT_EQ(FixedFromDouble(-1.0), -65536);
  // 1e9 * 65536 is far beyond 32 bits, so the result is held at the limit and doesn't wrap round
  // to a wrong sign.
  EXPECT_EQ(FixedFromDouble(1e9), INT32_MAX);
  EXPECT_EQ(FixedFromDouble(-1e9), INT32_MIN);
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
  EXPECT_EQ(FixedFromDouble(std::nan("")), 0);
  // A zero denominator counts as full scale, which avoids a division by zero.
  EXPECT_EQ(ScaleFactor(PF_RationalScale{1, 0}), 1.0);
  EXPECT_EQ(ScaleFactor(PF_RationalScale{1, 2}), 0.5);
}

}  // namespace
}  // namespace emulated_host
