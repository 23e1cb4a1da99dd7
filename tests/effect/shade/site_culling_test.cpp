// Shortened site lists: over random small boxes of a real block (cells,
// junction bubbles, fine bubbles), the field over the kept sites equals the
// field over the whole list bit for bit at every point tried, the kept
// sites keep their order, small boxes keep few sites, and lists the
// culling cannot bound stay whole.
#include "effect/shade/site_culling.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "effect/pattern/cell_field.h"
#include "effect/pattern/fine_bubbles.h"
#include "effect/pattern/junction_bubbles.h"
#include "effect/shade/gather_sites.h"
#include "effect/shade/line_width_bound.h"
#include "test_support/pattern_test_support.h"
#include "test_support/shade_test_support.h"

namespace {

using shade_test::Circle;
using pattern_test::SameBits;

// A block with cells, junction bubbles and fine bubbles, and a worker slot
// whose tile half gathers lists from it.
struct Block {
  RenderSettings s;
  pattern_test::Workspace ws;
  BlockGeometry g{};
  explicit Block(const RenderSettings& settings) : s(settings) {
    g = pattern_test::GeometryFor(s, 0.0, 0.0, 6.0, 6.0);
    pattern_test::ThreadRunner runner(2);
    pattern_test::BuildCells(s, ws.ws.get(), g, runner.runner);
    int32_t err = 0;
    RunJunctionBubbleStage(s, ws.ws.get(), g, runner.runner, &err);
    RunFineBubbleStage(s, ws.ws.get(), g, runner.runner, &err);
    EXPECT_EQ(err, 0);
  }
  TileScratch& Half() { return ws.scratch->slots[0].tile_items; }
};

Block& DefaultBlock() {
  static Block block(pattern_test::DefaultSettings());
  return block;
}

struct Field {
  double value, gradient, distance, edge, offset;
  int32_t index;
};

Field Evaluate(const RenderSettings& s, CellSite* const* sites, int32_t n, double x, double y,
               FieldScratch& scratch) {
  Field f{};
  f.value = EvaluateCellField(s, sites, n, x, y, scratch, &f.gradient, &f.index, &f.distance,
                              &f.edge, &f.offset);
  return f;
}

// Bounds over the box for every site of the list, in scratch arrays.
struct Bounds {
  std::vector<double> near, far, low, high;
  std::vector<uint8_t> refined;
  SiteBoxBounds b;
  Bounds(CellSite* const* sites, int32_t n, const PatternBox& box)
      : near(n), far(n), low(n), high(n), refined(n) {
    b = {near.data(), far.data(), low.data(), high.data(), refined.data(), nullptr};
    for (int32_t i = 0; i < n; ++i) InitSiteBoxBounds(*sites[i], box, i, b);
  }
};

// Boxes of edge `edge` at random places of the block: the field is checked
// at the corners and at random points; *kept_fraction gets the share of
// listed sites kept.
void CheckRandomBoxes(Block& block, double edge, int boxes, uint32_t seed,
                      double* kept_fraction = nullptr) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> place(1.0, 5.0), unit(0.0, 1.0);
  FieldScratch full{}, cut{};
  int64_t listed = 0, kept_total = 0;
  for (int k = 0; k < boxes; ++k) {
    const double u0 = place(rng), v0 = place(rng);
    const PatternBox box{u0, v0, u0 + edge, v0 + edge};
    TileScratch& half = block.Half();
    GatherSites(block.s, box, block.ws.ws.get(), half);
    CellSite* const* sites = half.site_refs.data;
    const int32_t n = half.site_count;
    Bounds bounds(sites, n, box);
    std::vector<CellSite*> kept(n > 0 ? n : 1);
    // The line's width bounded over the box, as the shading bounds it.
    ValueNoiseCache width_noise[3] = {};
    const double width_high = LineWidthNoiseHigh(block.s, box, width_noise);
    const int32_t m = CullSitesForBox(block.s, sites, n, box, width_high, bounds.b, kept.data());
    EXPECT_LE(m, n);
    EXPECT_GE(m, n > 0 ? 1 : 0);
    // A subsequence of the list, in list order.
    int32_t at = 0;
    for (int32_t i = 0; i < m; ++i) {
      while (at < n && sites[at] != kept[i]) ++at;
      ASSERT_LT(at, n) << "kept site " << i << " out of order or not listed";
      ++at;
    }
    listed += n;
    kept_total += m;
    for (int p = 0; p < 24; ++p) {
      double x = u0 + edge * unit(rng), y = v0 + edge * unit(rng);
      if (p < 4) x = p & 1 ? box.u_max : box.u_min, y = p & 2 ? box.v_max : box.v_min;
      const Field a = Evaluate(block.s, sites, n, x, y, full);
      const Field b = Evaluate(block.s, kept.data(), m, x, y, cut);
      ASSERT_TRUE(SameBits(a.value, b.value) && SameBits(a.gradient, b.gradient) &&
                  SameBits(a.distance, b.distance) && SameBits(a.edge, b.edge) &&
                  SameBits(a.offset, b.offset))
          << "box " << k << " point " << x << ", " << y << ": " << a.value << " vs " << b.value;
      ASSERT_EQ(a.index < 0, b.index < 0);
      if (a.index >= 0) {
        EXPECT_EQ(sites[a.index], kept[b.index]) << "the same winning site";
      }
    }
  }
  ReleaseFieldScratch(full);
  ReleaseFieldScratch(cut);
  if (kept_fraction) *kept_fraction = static_cast<double>(kept_total) / static_cast<double>(listed);
}

TEST(SiteCulling, SmallBoxesKeepTheFieldAndFewSites) {
  // Four output pixels of the default frame, then sixteen.
  double kept = 1.0;
  ASSERT_NO_FATAL_FAILURE(CheckRandomBoxes(DefaultBlock(), 0.012, 400, 1, &kept));
  EXPECT_LT(kept, 0.35);
  ASSERT_NO_FATAL_FAILURE(CheckRandomBoxes(DefaultBlock(), 0.045, 300, 2, &kept));
  EXPECT_LT(kept, 0.6);
}

TEST(SiteCulling, LargerBoxesStillKeepTheField) {
  ASSERT_NO_FATAL_FAILURE(CheckRandomBoxes(DefaultBlock(), 0.15, 150, 3));
  ASSERT_NO_FATAL_FAILURE(CheckRandomBoxes(DefaultBlock(), 0.6, 40, 4));
}

TEST(SiteCulling, OtherLooksKeepTheField) {
  struct Look {
    double bubble_amount, line_width, line_width_random, cell_size_random;
  };
  for (const Look& look : {Look{100.0, 20.0, 100.0, 100.0}, Look{0.0, 5.0, 0.0, 0.0},
                           Look{30.0, 40.0, 50.0, 200.0}}) {
    ParamValues p = pattern_test::DefaultParams();
    p.bubble_amount = look.bubble_amount;
    p.line_width = look.line_width;
    p.line_width_random = look.line_width_random;
    p.cell_size_random = look.cell_size_random;
    Block block(pattern_test::SettingsFrom(p));
    ASSERT_NO_FATAL_FAILURE(CheckRandomBoxes(block, 0.02, 150, 5));
    ASSERT_NO_FATAL_FAILURE(CheckRandomBoxes(block, 0.08, 80, 6));
  }
}

TEST(SiteCulling, ListsItCannotBoundStayWhole) {
  const RenderSettings s = pattern_test::DefaultSettings();
  const PatternBox box{0.1, 0.0, 0.11, 0.01};  // inside the first circle
  std::vector<CellSite> circles;
  for (int i = 0; i < 12; ++i) circles.push_back(Circle(0.4 * i, 0.0, 0.3));
  std::vector<CellSite*> list;
  for (CellSite& c : circles) list.push_back(&c);
  std::vector<CellSite*> kept(list.size());
  {
    Bounds bounds(list.data(), 12, box);
    EXPECT_LT(CullSitesForBox(s, list.data(), 12, box, LineWidthNoiseCeiling(s), bounds.b, kept.data()), 12)
        << "far circles go";
  }
  circles[7].field_scale = 0.0;  // no positive divisor to bound with
  {
    Bounds bounds(list.data(), 12, box);
    EXPECT_EQ(CullSitesForBox(s, list.data(), 12, box, LineWidthNoiseCeiling(s), bounds.b, kept.data()), 12);
    EXPECT_EQ(kept, list);
  }
  {
    Bounds bounds(list.data(), 2, box);  // too short to be worth it
    EXPECT_EQ(CullSitesForBox(s, list.data(), 2, box, LineWidthNoiseCeiling(s), bounds.b, kept.data()), 2);
  }
}

}  // namespace
