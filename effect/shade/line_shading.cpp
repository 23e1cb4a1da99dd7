// Line shading: the coverage rule (line_coverage.h) at every pixel, save
// where a whole rectangle can be shown to come out 0.
//
// The whole-rectangle test looks for a covering site whose outline
// certainly encloses the displaced test box with a margin (the deepest
// cover), then checks that no other site can bring a bisector, a line or a
// corner/shape blend within the antialiasing width of any point of the box.
// Every bound errs on the safe side (tiny relative and absolute margins
// cover rounding), so a rectangle it settles has exactly the coverage 0
// that per-pixel evaluation gives.
//
// A rectangle whose test fails is quartered; its quarters, their tests and
// finally the pixels work with the list shortened to the sites that can
// matter inside it (site_culling.h), which gives the same field bit for bit
// at a fraction of the cost. The context's every-pixel switch skips all of
// this, so tests can hold the two against each other.
#include "effect/shade/line_shading.h"

#include <cmath>

#include "effect/pattern/half_line_width.h"
#include "effect/pattern/hash_noise.h"
#include "effect/shade/line_coverage.h"
#include "effect/shade/line_width_bound.h"
#include "effect/shade/outline_bounds.h"
#include "effect/shade/pixel_to_pattern.h"
#include "effect/shade/pixel_writer.h"
#include "effect/shade/site_culling.h"
#include "effect/shade/wave.h"

namespace {

// The sites a rectangle is evaluated with: the tile's list or a shorter one
// that gives the same field everywhere in the rectangle. With it goes the
// widest the line can be at the rectangle's samples, narrowed by the tests
// of the rectangles that contain it.
struct SiteList {
  CellSite* const* sites;
  int32_t count;
  double width_high;
  double width_low;  // the narrowest the line can be anywhere
  // Outline radius bounds of each listed site toward every sample of the
  // rectangle, from the test of a rectangle that contains it (or none):
  // they start each test tighter than the records' own, so fewer sites
  // need refining.
  const double* radius_low;
  const double* radius_high;
};

// The radius bounds a failed test leaves for the quarters, for the list
// they are shaded with (the tested list, or the kept part of it).
struct QuarterRadii {
  double low[kMaxCulledList], high[kMaxCulledList];
};
bool KeepRadii(const SiteList& tested, const SiteBoxBounds& b, SiteList& inner, QuarterRadii& out) {
  if (tested.count > kMaxCulledList) return false;
  int32_t k = 0;
  for (int32_t j = 0; j < tested.count && k < inner.count; ++j) {
    if (tested.sites[j] != inner.sites[k]) continue;
    out.low[k] = b.radius_low[j];
    out.high[k] = b.radius_high[j];
    ++k;
  }
  if (k != inner.count) return false;
  inner.radius_low = out.low;
  inner.radius_high = out.high;
  return true;
}

void EvaluatePixels(const RenderContext& context, TileScratch& tile, const SiteList& list,
                    CoverageWork& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  CoverPixels(context, tile, list.sites, list.count, work, x0, y0, x1, y1);
}

// ---- the whole-rectangle test ---------------------------------------------------------

// The box of pattern space the rectangle's pixel centres can be sampled in,
// the wave included.
PatternBox TestBox(const RenderContext& context, WaveNoiseCache& noise, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1) {
  const PatternPoint corners[4] = {
      PixelToPattern(context, x0 + 0.5, y0 + 0.5), PixelToPattern(context, x1 - 0.5, y0 + 0.5),
      PixelToPattern(context, x0 + 0.5, y1 - 0.5), PixelToPattern(context, x1 - 0.5, y1 - 0.5)};
  return GrownBy(WaveBound(context.settings, BoxAround(corners), noise), 1e-9);
}

// The site whose outline surely reaches furthest past the box's far side,
// and by how much (its cover). Only sites that could still beat the best
// get their radius bounds refined.
struct Cover {
  int32_t site;  // -1: none
  double depth;
};
// b.key[i] holds radius_high - far of every site, none refined yet (the
// pick order: the largest first, the first in list order on a tie); a
// refined site's key is set to -infinity, so that the search for the next
// pick is a plain maximum.
Cover DeepestCover(const SiteList& list, const PatternBox& box, const SiteBoxBounds& b) {
  double* key = b.key;
  Cover best{-1, -1e30};
  for (;;) {
    int32_t pick = -1;
    double pick_value = -HUGE_VAL;
    for (int32_t i = 0; i < list.count; ++i) {
      if (key[i] > pick_value) {
        pick = i;
        pick_value = key[i];
      }
    }
    if (pick < 0 || best.depth >= pick_value) break;
    key[pick] = -HUGE_VAL;
    RefineRadiusBounds(*list.sites[pick], box, &b.radius_low[pick], &b.radius_high[pick],
                       &b.refined[pick]);
    const double depth = b.radius_low[pick] - b.far[pick];
    if (depth > best.depth) best = {pick, depth};
  }
  return best;
}

// A lower bound of a site's bisector distance in the test below, without
// its direction: the divisor at its widest (the sum of the two field
// scales, above any divisor bound, with room for rounding). gap is near
// minus radius_high as the bounds stand; they hold whether refined or not,
// so a site whose floor already lies beyond the second nearest is no rival
// and needs neither its direction nor a refined radius. Only a distance
// beyond the cover's own bisector (q >= 0) is bounded; otherwise -1e300.
double BisectorFloor(const CellSite& site, const CellSite& covering, double gap, double scaled_cover) {
  const double q = gap * site.field_scale + scaled_cover;
  if (!(q >= 0.0)) return -1e300;
  return q / ((site.field_scale + covering.field_scale) * (1.0 + 2e-9)) * (1.0 - 1e-12) +
         site.edge_bias - covering.edge_bias;
}

// Does the rectangle lie so deep inside one cell that every pixel has
// coverage 0? Yes when the result is 0 or more; a negative result says by
// how much the bound that failed fell short (in pattern units), so a near
// miss can be told from a line running through the box.
double RectTestMargin(const RenderContext& context, const SiteList& list, const PatternBox& box,
                      const SiteBoxBounds& b, ValueNoiseCache width_noise[3], double* width_high) {
  *width_high = list.width_high;
  const RenderSettings& s = context.settings;
  const int32_t n = list.count;
  const CellSite* const* sites = list.sites;
  InitBoxDistances(list.sites, n, box, b);
  for (int32_t i = 0; i < n; ++i) {
    if (list.radius_low) {
      b.radius_low[i] = list.radius_low[i];
      b.radius_high[i] = list.radius_high[i];
    } else {
      InitRecordRadiusBounds(*sites[i], i, b);
    }
    b.key[i] = b.radius_high[i] - b.far[i];
  }

  const Cover cover = DeepestCover(list, box, b);
  // Every value below must clear the antialiasing width.
  const double clearance = s.antialias_width + 1e-9;
  if (cover.site < 0) return -1e300;
  if (cover.depth < clearance) return cover.depth - clearance;

  // Competitors of the covering site: the smallest two bisector distances,
  // with the line width and both blends taken at their largest.
  const CellSite& covering = *sites[cover.site];
  const double half_base = 0.6 * covering.base_radius;
  const double shape_width = half_base < s.shape_blend ? half_base : s.shape_blend;
  const double corner_width = half_base < s.corner_round ? half_base : s.corner_round;
  // The widest the line can be in the containing rectangle; only a test
  // that fails with it looks at how wide the line can be in this box (a cost
  // most tests skip).
  const double line = HalfLineWidth(s, *width_high) * covering.noise_weight;
  // A bisector at least this far away cannot matter: only nearer ones are
  // worth refining.
  const double reach = clearance + line + (corner_width > 0.0 ? 0.25 * corner_width : 0.0) +
                       (shape_width > 0.0 ? 0.25 * shape_width : 0.0);
  const double scaled_cover = cover.depth * covering.field_scale;
  // The divisor is bounded from the directions toward the box: between two
  // sites it nears the sum of their scales, but along the rest of an edge
  // the directions are far from opposite and it stays well below.
  const BoxReach box_reach = ReachOf(box);
  const SiteDirection covering_dir = DirectionToBox(covering, box_reach);
  const auto bisector = [&](int32_t i, const SiteDirection& dir_i) {
    const CellSite& site = *sites[i];
    const double q = (b.near[i] - b.radius_high[i]) * site.field_scale + scaled_cover;
    if (q < 0.0)
      return q / ((site.field_scale + covering.field_scale) * 0.15) + site.edge_bias -
             covering.edge_bias;
    const double s_high =
        EstimateDivisorRange(site.field_scale, dir_i, covering.field_scale, covering_dir).hi;
    return q / (s_high * 1.000000000001) + site.edge_bias - covering.edge_bias;
  };
  double nearest = 1e9, second = 1e9;
  for (int32_t i = 0; i < n; ++i) {
    if (i == cover.site) continue;
    if (second < 1e9 && BisectorFloor(*sites[i], covering, b.near[i] - b.radius_high[i], scaled_cover) >= second)
      continue;  // not among the two nearest, whatever its direction or refined radius
    const SiteDirection dir_i = DirectionToBox(*sites[i], box_reach);
    double distance = bisector(i, dir_i);
    if (reach > distance && !b.refined[i]) {
      RefineRadiusBounds(*sites[i], box, &b.radius_low[i], &b.radius_high[i], &b.refined[i]);
      distance = bisector(i, dir_i);
    }
    if (distance < nearest) {
      second = nearest;
      nearest = distance;
    } else if (distance < second) {
      second = distance;
    }
    if (nearest < clearance) return nearest - clearance;
  }
  const double corner = second >= 1e9 ? nearest : SmoothMin(nearest, second, corner_width).value;
  const double result = SmoothMin(corner - line, cover.depth, shape_width).value - clearance;
  if (result >= 0.0 || s.line_variation <= 0.0) return result;
  // A narrower line raises the result by no more than the width it takes
  // away (a smooth minimum never rises faster than its arguments): when even
  // the narrowest line could not make up the shortfall, the box's own bound
  // is not worth its cost.
  if (result + HalfLineWidth(s, *width_high - list.width_low) * covering.noise_weight < 0.0)
    return result;
  const double own = LineWidthNoiseHigh(s, box, width_noise);
  if (!(own < *width_high)) return result;
  *width_high = own;
  const double box_line = HalfLineWidth(s, own) * covering.noise_weight;
  return SmoothMin(corner - box_line, cover.depth, shape_width).value - clearance;
}

// ---- quartering ---------------------------------------------------------------------

// Shortening the list pays off only in a box small against a cell (about one
// pattern unit): larger boxes keep most sites, and the culling's cost grows
// with the square of the list, so a tile's long list is best first shortened
// for boxes a twentieth of a cell across. Even a short list is worth
// shortening, since every pixel of the box evaluates it.
bool WorthCulling(const SiteList& list, const PatternBox& box) {
  if (list.count < 3 || list.count > kMaxCulledList) return false;
  const double du = box.u_max - box.u_min, dv = box.v_max - box.v_min;
  return 0.5 * std::sqrt(du * du + dv * dv) <= 0.05;
}

// Calls shade(x0, y0, x1, y1) for the quarters of a rectangle in row order;
// a side is halved only when longer than `most`, the first half taking the
// odd pixel.
template <typename Shade>
void ForEachQuarter(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t most, Shade&& shade) {
  const int32_t xm = x1 - x0 <= most ? x1 : x0 + (x1 - x0 + 1) / 2;
  const int32_t ym = y1 - y0 <= most ? y1 : y0 + (y1 - y0 + 1) / 2;
  shade(x0, y0, xm, ym);
  if (xm < x1) shade(xm, y0, x1, ym);
  if (ym < y1) {
    shade(x0, ym, xm, y1);
    if (xm < x1) shade(xm, ym, x1, y1);
  }
}

// A small rectangle: settled by its own test or evaluated pixel by pixel.
void ShadeSmallRect(const RenderContext& context, TileScratch& tile, const SiteList& list,
                    CoverageWork& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  SiteBoxBounds bounds;
  if (SiteBoxBoundsIn(tile.field, tile.site_count, &bounds)) {
    const PatternBox box = TestBox(context, work.wave, x0, y0, x1, y1);
    double width_high;
    if (RectTestMargin(context, list, box, bounds, work.line, &width_high) >= 0.0) {
      WriteZeroRect(context, x0, y0, x1, y1);
      return;
    }
  }
  EvaluatePixels(context, tile, list, work, x0, y0, x1, y1);
}

void ShadeListRect(const RenderContext& context, TileScratch& tile, const SiteList& list,
                   CoverageWork& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  // The sites the quarters work with: once the rectangle's test has failed,
  // the list shortened to the sites that can matter inside it.
  SiteList inner = list;
  CellSite* kept[kMaxCulledList];
  QuarterRadii radii;
  double margin = -1e300;  // how narrowly the rectangle's test failed
  if (static_cast<int64_t>(w) * h >= 16) {
    if (context.settings.line_thickness <= 0.0 || tile.site_count == 0) {
      WriteZeroRect(context, x0, y0, x1, y1);
      return;
    }
    SiteBoxBounds bounds;
    if (SiteBoxBoundsIn(tile.field, tile.site_count, &bounds)) {
      const PatternBox box = TestBox(context, work.wave, x0, y0, x1, y1);
      double width_high = list.width_high;
      margin = RectTestMargin(context, list, box, bounds, work.line, &width_high);
      inner.width_high = width_high;
      if (margin >= 0.0) {
        WriteZeroRect(context, x0, y0, x1, y1);
        return;
      }
      if (WorthCulling(list, box)) {
        inner.count = CullSitesForBox(context.settings, list.sites, list.count, box, width_high,
                                      bounds, kept);
        inner.sites = kept;
      }
      if (!KeepRadii(list, bounds, inner, radii)) inner.radius_low = inner.radius_high = nullptr;
    }
  }
  // A rectangle whose test only just failed (by less than three
  // antialiasing widths) has a line passing near it, not through it: its
  // quarters often lie clear, and a test costs far less than evaluating
  // them. Quarters of 16 pixels or more run their own tests anyway; smaller
  // ones (those of a 4 x 4 leaf, or of a 5 x 5 rectangle in a dense pattern,
  // where tiles are 20 pixels) get one here.
  const bool near_miss = margin > -3.0 * context.settings.antialias_width;
  const bool leaf = w <= 4 && h <= 4;
  const int32_t most = leaf ? 2 : 4;
  const int32_t qw = w > most ? (w + 1) / 2 : w, qh = h > most ? (h + 1) / 2 : h;
  if (near_miss && (qw < w || qh < h) && qw * qh < 16) {
    ForEachQuarter(x0, y0, x1, y1, most, [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
      ShadeSmallRect(context, tile, inner, work, xa, ya, xb, yb);
    });
    return;
  }
  if (!leaf) {
    ForEachQuarter(x0, y0, x1, y1, 4, [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
      ShadeListRect(context, tile, inner, work, xa, ya, xb, yb);
    });
    return;
  }
  EvaluatePixels(context, tile, inner, work, x0, y0, x1, y1);
}

}  // namespace

void ShadeLineRect(const RenderContext& context, TileScratch& tile, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1) {
  const SiteList all{tile.site_refs.data, tile.site_count, LineWidthNoiseCeiling(context.settings),
                     LineWidthNoiseFloor(context.settings), nullptr, nullptr};
  CoverageWork work{};
  if (context.evaluate_every_pixel) {
    if (x1 > x0 && y1 > y0) EvaluatePixels(context, tile, all, work, x0, y0, x1, y1);
  } else {
    ShadeListRect(context, tile, all, work, x0, y0, x1, y1);
  }
  if (context.evaluated_pixels && work.evaluated)
    context.evaluated_pixels->fetch_add(work.evaluated, std::memory_order_relaxed);
}
