// Line shading on hand-made site lists: the coverage step, when the
// rectangle test runs and what it settles, and the radius bounds it refines.
#include "effect/shade/line_shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "effect/shade/pixel_to_pattern.h"
#include "effect/pattern/outline_profile.h"
#include "effect/shade/outline_bounds.h"
#include "test_support/shade_test_support.h"

namespace {

using shade_test::Circle;
using shade_test::TestFrame;
using shade_test::TestImage;

// A frame in "Lines Only", float output, so that the alpha of a pixel is its
// coverage; the wave is off unless asked for.
struct LineFrame {
  TestImage image;
  TestFrame frame;
  std::atomic<uint64_t> evaluated{0};

  explicit LineFrame(double wave_amount = 0.0, int32_t size = 160)
      : image(size, size, kPixelFormatFloat), frame(Params(wave_amount, size), image) {
    frame.context.evaluated_pixels = &evaluated;
  }
  static ParamValues Params(double wave_amount, int32_t size) {
    ParamValues p = shade_test::DefaultParams(size, size);
    p.output_mode = kOutputLinesOnly;
    p.wave_amount = wave_amount;
    return p;
  }
  TileScratch& Tile() { return frame.scratch->slots[0].tile_items; }
  const RenderContext& Context() const { return frame.context; }
  // A list of round sites.
  void SetCircles(std::initializer_list<CellSite> circles) {
    TileScratch& t = Tile();
    GrowResize(t.sites, circles.size());
    GrowResize(t.site_refs, circles.size());
    t.site_count = 0;
    for (const CellSite& c : circles) {
      t.sites.data[t.site_count] = c;
      t.site_refs.data[t.site_count] = &t.sites.data[t.site_count];
      ++t.site_count;
    }
  }
  double Coverage(int32_t x, int32_t y) const { return image.Channel(x, y, 0); }
};

TEST(LineShading, CoverageStepsFromZeroInsideToOneOutsideAcrossTheOutline) {
  LineFrame f;
  const RenderContext& ctx = f.Context();
  // Circle centred left of row 40 so that its outline passes exactly through
  // the centre of pixel (80, 40).
  const PatternPoint edge = PixelCentreToPattern(ctx, 80, 40);
  const double cx = edge.u - 1.0;
  const double r = std::sqrt((edge.u - cx) * (edge.u - cx));
  f.SetCircles({Circle(cx, edge.v, r)});
  ShadeLineRect(ctx, f.Tile(), 0, 40, 160, 41);
  EXPECT_EQ(0.5, f.Coverage(80, 40));
  const double a = ctx.settings.antialias_width;  // gradient norm 1 for a lone circle
  double previous = 0.0;
  for (int32_t x = 0; x < 160; ++x) {
    const PatternPoint p = PixelCentreToPattern(ctx, x, 40);
    const double f_value = std::fabs(p.u - cx) - r;
    const double coverage = f.Coverage(x, 40);
    if (f_value <= -a) {
      EXPECT_EQ(0.0, coverage) << x;
    }
    if (f_value >= a) {
      EXPECT_EQ(1.0, coverage) << x;
    }
    if (x >= 40) {  // right of the centre, coverage only grows outward
      EXPECT_GE(coverage, previous) << x;
      previous = coverage;
    }
  }
}

TEST(LineShading, TileDeepInsideOneCellCostsNoEvaluation) {
  for (double wave : {0.0, 100.0, 400.0}) {
    LineFrame f(wave, 160);
    const PatternPoint c = PixelCentreToPattern(f.Context(), 64, 64);
    f.SetCircles({Circle(c.u, c.v, 5.0), Circle(c.u + 9.0, c.v, 3.0)});
    ShadeLineRect(f.Context(), f.Tile(), 0, 0, 128, 128);
    EXPECT_EQ(0u, f.evaluated.load()) << wave;
    for (int32_t y = 0; y < 128; ++y)
      for (int32_t x = 0; x < 128; ++x) ASSERT_EQ(0.0, f.Coverage(x, y));
    EXPECT_TRUE(f.image.PixelUntouched(128, 0));
  }
}

TEST(LineShading, SmallRectanglesSkipTheTestAndAreEvaluatedPixelByPixel) {
  LineFrame f;
  const PatternPoint c = PixelCentreToPattern(f.Context(), 64, 64);
  f.SetCircles({Circle(c.u, c.v, 5.0)});
  // 3 x 5 = 15 pixels: no test, split into 3 x 3 and 3 x 2.
  ShadeLineRect(f.Context(), f.Tile(), 10, 10, 13, 15);
  EXPECT_EQ(15u, f.evaluated.load());
  // 4 x 4 deep inside: the test runs and settles it.
  ShadeLineRect(f.Context(), f.Tile(), 20, 20, 24, 24);
  EXPECT_EQ(15u, f.evaluated.load());
}

TEST(LineShading, FailedTestOnFourByFourEvaluatesEveryPixel) {
  // A small circle in the middle of the 4 x 4 rectangle: its outline runs
  // through every 2 x 2 quarter, so all sixteen pixels are evaluated.
  LineFrame f;
  const PatternPoint c = PixelToPattern(f.Context(), 22.0, 22.0);
  f.SetCircles({Circle(c.u, c.v, 1.2 * f.Context().settings.pattern_per_output_pixel)});
  ShadeLineRect(f.Context(), f.Tile(), 20, 20, 24, 24);
  EXPECT_EQ(16u, f.evaluated.load());
}

TEST(LineShading, NearMissTestsTheQuartersOfARectangle) {
  // The outline runs through the rectangle: its test fails narrowly, and its
  // quarters get a test each, even those too small for one of their own
  // (3 x 3 and smaller, of a 5 x 5 rectangle). The quarters well inside the
  // circle are settled, the others evaluated, with the same pixels as
  // evaluating every pixel.
  struct Case {
    const char* what;
    int32_t outline_column, size;
    uint64_t evaluated;
  } cases[] = {
      {"4 x 4, the outline down its middle", 22, 4, 8},
      {"5 x 5, the outline through column 23", 23, 5, 10},
  };
  for (const Case& c : cases) {
    LineFrame a, b;
    b.frame.context.evaluate_every_pixel = 1;
    for (LineFrame* f : {&a, &b}) {
      const PatternPoint p = PixelCentreToPattern(f->Context(), c.outline_column, 22);
      f->SetCircles({Circle(p.u - 0.5, p.v, 0.5)});
      ShadeLineRect(f->Context(), f->Tile(), 20, 20, 20 + c.size, 20 + c.size);
    }
    EXPECT_EQ(c.evaluated, a.evaluated.load()) << c.what;
    EXPECT_EQ(static_cast<uint64_t>(c.size * c.size), b.evaluated.load()) << c.what;
    EXPECT_TRUE(a.image.SamePixels(b.image)) << c.what;
  }
}

TEST(LineShading, EveryPixelSwitchGivesTheSamePixels) {
  LineFrame a(100.0), b(100.0);
  b.frame.context.evaluate_every_pixel = 1;
  for (LineFrame* f : {&a, &b}) {
    const PatternPoint c = PixelCentreToPattern(f->Context(), 50, 60);
    f->SetCircles({Circle(c.u, c.v, 0.12), Circle(c.u + 0.2, c.v + 0.05, 0.1),
                   Circle(c.u - 0.1, c.v - 0.2, 0.15)});
    ShadeLineRect(f->Context(), f->Tile(), 0, 0, 150, 130);
  }
  EXPECT_TRUE(a.image.SamePixels(b.image));
  EXPECT_EQ(150u * 130u, b.evaluated.load());
  EXPECT_LT(a.evaluated.load(), b.evaluated.load());
}

TEST(LineShading, EmptyListOrNoLineWidthWritesZeroWithoutEvaluating) {
  LineFrame f;
  f.Tile().site_count = 0;
  ShadeLineRect(f.Context(), f.Tile(), 0, 0, 37, 23);
  LineFrame g;
  const PatternPoint c = PixelCentreToPattern(g.Context(), 10, 10);
  g.SetCircles({Circle(c.u, c.v, 0.01)});
  g.frame.context.settings.line_thickness = 0.0;
  ShadeLineRect(g.Context(), g.Tile(), 0, 0, 37, 23);
  for (LineFrame* h : {&f, &g}) {
    EXPECT_EQ(0u, h->evaluated.load());
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(0.0, h->Coverage(x, y));
  }
}

TEST(LineShading, EmptyRectangleWritesNothing) {
  LineFrame f;
  ShadeLineRect(f.Context(), f.Tile(), 5, 5, 5, 9);
  ShadeLineRect(f.Context(), f.Tile(), 5, 5, 9, 4);
  for (int32_t y = 0; y < 160; ++y)
    for (int32_t x = 0; x < 160; ++x) ASSERT_TRUE(f.image.PixelUntouched(x, y));
}

// ---- RefineRadiusBounds ---------------------------------------------------------------

// The outline radius of a shaped site toward a point, as the field
// interpolates it.
double OutlineToward(const CellSite& s, double x, double y) {
  return OutlineRadius(s.profile, OutlinePositionToward(x - s.x, y - s.y));
}

CellSite RandomShapedSite(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> radius(0.25, 0.75);
  CellSite s = DefaultCellSite();
  s.shaped = 1;
  s.x = 0.3;
  s.y = -0.2;
  double sum = 0.0;
  s.min_radius = 1e30;
  s.max_radius = -1e30;
  for (double& r : s.profile) {
    r = radius(rng);
    sum += r;
    s.min_radius = std::fmin(s.min_radius, r);
    s.max_radius = std::fmax(s.max_radius, r);
  }
  s.base_radius = sum / 48.0;
  return s;
}

void RecordBounds(const CellSite& s, double* low, double* high) {
  const double spread = s.max_radius - s.min_radius;
  *low = std::fmin(s.base_radius, s.min_radius - 0.125 * spread) - 1e-9;
  *high = std::fmax(s.base_radius, s.max_radius + 0.125 * spread) + 1e-9;
}

TEST(RefineRadiusBounds, RefinedBoundsContainTheOutlineTowardEveryPointOfTheBox) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int tightened = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const CellSite s = RandomShapedSite(rng);
    const double size = std::pow(10.0, -3.0 + 3.0 * unit(rng));
    const double angle = 6.283185307179586 * unit(rng), dist = 0.05 + 1.5 * unit(rng);
    PatternBox box;
    box.u_min = s.x + dist * std::cos(angle) - size * unit(rng);
    box.v_min = s.y + dist * std::sin(angle) - size * unit(rng);
    box.u_max = box.u_min + size;
    box.v_max = box.v_min + size * (0.3 + unit(rng));
    double low, high;
    RecordBounds(s, &low, &high);
    const double record_width = high - low;
    uint8_t refined = 0;
    RefineRadiusBounds(s, box, &low, &high, &refined);
    ASSERT_EQ(1, refined);
    if (high - low < record_width) ++tightened;
    for (int k = 0; k < 64; ++k) {
      double x = box.u_min + (box.u_max - box.u_min) * unit(rng);
      double y = box.v_min + (box.v_max - box.v_min) * unit(rng);
      if (k < 4) {
        x = k & 1 ? box.u_max : box.u_min;
        y = k & 2 ? box.v_max : box.v_min;
      }
      if (std::fabs(x - s.x) + std::fabs(y - s.y) < 1e-9) continue;
      const double r = OutlineToward(s, x, y);
      ASSERT_LE(low, r) << trial;
      ASSERT_GE(high, r) << trial;
    }
  }
  EXPECT_GT(tightened, 2500);
}

// A row of pixels without wave gives a box a few nanometres high. Seen from
// a centre just below it near one end, the far corner lies almost opposite
// the box's centre, where an angle slightly off could wrap the range the
// wrong way round.
TEST(RefineRadiusBounds, ThinBoxSeenAlmostEndOnStillHoldsTheOutline) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    const CellSite s = RandomShapedSite(rng);
    const double width = 0.5 + 0.25 * trial;  // a one-row tile far zoomed out
    for (const double below : {1.01e-9, 2e-9, 1e-8}) {
      const PatternBox box{s.x - 0.9 * width, s.y + below, s.x + 0.1 * width, s.y + below + 2e-9};
      double low, high;
      RecordBounds(s, &low, &high);
      uint8_t refined = 0;
      RefineRadiusBounds(s, box, &low, &high, &refined);
      for (int k = 0; k <= 64; ++k) {
        const double x = box.u_min + (box.u_max - box.u_min) * k / 64.0;
        for (const double y : {box.v_min, box.v_max}) {
          const double r = OutlineToward(s, x, y);
          ASSERT_LE(low, r) << trial << " " << below << " " << k;
          ASSERT_GE(high, r) << trial << " " << below << " " << k;
        }
      }
    }
  }
}

TEST(RefineRadiusBounds, BoxAroundTheCentreCircleOrSecondCallKeepTheBounds) {
  std::mt19937_64 rng(6);
  const CellSite s = RandomShapedSite(rng);
  double low, high;
  RecordBounds(s, &low, &high);
  const double low0 = low, high0 = high;
  uint8_t refined = 0;
  RefineRadiusBounds(s, PatternBox{s.x - 0.1, s.y - 0.1, s.x + 0.1, s.y + 0.1}, &low, &high,
                     &refined);
  EXPECT_EQ(1, refined);
  EXPECT_EQ(low0, low);
  EXPECT_EQ(high0, high);

  CellSite circle = s;
  circle.shaped = 0;
  refined = 0;
  RefineRadiusBounds(circle, PatternBox{2, 2, 2.1, 2.1}, &low, &high, &refined);
  EXPECT_EQ(1, refined);
  EXPECT_EQ(low0, low);
  EXPECT_EQ(high0, high);

  // Already refined in this test: nothing changes.
  RefineRadiusBounds(s, PatternBox{2, 2, 2.1, 2.1}, &low, &high, &refined);
  EXPECT_EQ(low0, low);
  EXPECT_EQ(high0, high);
}

}  // namespace
