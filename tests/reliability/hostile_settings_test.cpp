// The frame's constants from values no host should send: a slider that is
// not a number reads as the low end of its clamp, and an evolution speed
// whose turn is not a finite angle turns nothing. Finite values, in range or
// not, derive exactly as before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "effect/render/render_settings.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ParamValues Defaults() {
  ParamValues p{};
  p.pattern_size = 400;
  p.position_x = 960;
  p.position_y = 540;
  p.cell_size = 100;
  p.cell_size_random = 100;
  p.disperse = 100;
  p.edge_curve = 55;
  p.bubble_amount = 50;
  p.bubble_size = 50;
  p.line_width = 5;
  p.line_width_random = 50;
  p.evolution_speed = 1;
  p.wave_amount = 100;
  p.wave_size = 100;
  p.output_mode = kOutputFullPattern;
  return p;
}

// Settings in zero-filled storage, so two derivations compare byte for byte.
struct Derived {
  alignas(RenderSettings) unsigned char bytes[sizeof(RenderSettings)];
  explicit Derived(const ParamValues& p, double t = 0.0) {
    std::memset(bytes, 0, sizeof bytes);
    DeriveRenderSettings(p, 1.0, 1.0, 1.0, t, Get());
  }
  RenderSettings* Get() { return reinterpret_cast<RenderSettings*>(bytes); }
};

struct ClampedSlider {
  const char* name;
  double ParamValues::*field;
  double low_end;  // the low end of its clamp, in slider units
  double RenderSettings::*raw;
};

const ClampedSlider kClamped[] = {
    {"Disperse", &ParamValues::disperse, 0.0, &RenderSettings::disperse_pct},
    {"Cell Size", &ParamValues::cell_size, 50.0, &RenderSettings::cell_size_pct},
    {"Cell Size Random", &ParamValues::cell_size_random, 0.0, &RenderSettings::cell_size_random_pct},
    {"Edge Curve", &ParamValues::edge_curve, 0.0, &RenderSettings::edge_curve_pct},
    {"Line Width", &ParamValues::line_width, 0.0, &RenderSettings::line_width_pct},
    {"Bubble Amount", &ParamValues::bubble_amount, 0.0, &RenderSettings::bubble_amount_pct},
    {"Bubble Size", &ParamValues::bubble_size, 0.0, &RenderSettings::bubble_size_pct},
    {"Line Width Random", &ParamValues::line_width_random, 0.0, &RenderSettings::line_width_random_pct},
};

TEST(HostileSettings, NotANumberReadsAsTheLowEndOfTheClamp) {
  for (const ClampedSlider& s : kClamped) {
    for (double nan : {kNaN, -kNaN}) {
      ParamValues hostile = Defaults(), low = Defaults();
      hostile.*s.field = nan;
      low.*s.field = s.low_end;
      Derived a(hostile), b(low);
      // The raw copy keeps what the host sent; everything derived agrees.
      EXPECT_TRUE(std::isnan(a.Get()->*s.raw)) << s.name;
      a.Get()->*s.raw = b.Get()->*s.raw;
      EXPECT_EQ(std::memcmp(a.bytes, b.bytes, sizeof a.bytes), 0) << s.name;
    }
  }
}

TEST(HostileSettings, InfinitiesTakeTheEndsOfTheClamp) {
  ParamValues p = Defaults();
  p.cell_size = kInf;
  Derived huge(p);
  p.cell_size = 300;
  Derived top(p);
  EXPECT_EQ(huge.Get()->cell_scale, top.Get()->cell_scale);
  p.cell_size = -kInf;
  Derived bottom(p);
  p.cell_size = 50;
  Derived low(p);
  EXPECT_EQ(bottom.Get()->cell_scale, low.Get()->cell_scale);
}

TEST(HostileSettings, EvolutionSpeedWithoutAFiniteTurnTurnsNothing) {
  for (double speed : {kNaN, kInf, -kInf, 1e306, -std::numeric_limits<double>::max()}) {
    for (double t : {0.0, 1.0, 1e6}) {
      ParamValues p = Defaults();
      p.evolution_degrees = 30.0;
      p.evolution_speed = speed;
      Derived derived(p, t);
      const RenderSettings& s = *derived.Get();
      // 1e306 at time 0 still turns by a finite 0 degrees.
      EXPECT_TRUE(std::isfinite(s.evolution_phase)) << speed << " at " << t;
      if (!std::isfinite(speed * 36.0 * t * 3.14159265358979323846)) {
        EXPECT_EQ(s.evolution_degrees, 30.0) << speed << " at " << t;
      }
      EXPECT_TRUE(std::isfinite(s.evolution_x) && std::isfinite(s.evolution_y));
    }
  }
}

TEST(HostileSettings, FiniteSpeedsTurnAsBefore) {
  ParamValues p = Defaults();
  p.evolution_degrees = 30.0;
  p.evolution_speed = 200.0;
  EXPECT_EQ(Derived(p, 2.5).Get()->evolution_degrees, 200.0 * 36.0 * 2.5 + 30.0);
  p.evolution_speed = 1e300;  // far beyond the range, but a finite angle
  EXPECT_EQ(Derived(p, 1.0).Get()->evolution_degrees, 1e300 * 36.0 * 1.0 + 30.0);
}

}  // namespace
