// Line shading with the whole-rectangle test.
//
// The test looks for a "best" site W whose outline certainly encloses the
// displaced test box with a margin C (deepest cover), then checks that no
// other site can bring a bisector, a line or a corner/shape blend within the
// antialiasing width of any point of the box. Every bound errs on the safe
// side (tiny relative and absolute margins cover rounding), so a rectangle
// it settles has exactly the coverage 0 that per-pixel evaluation gives.
//
// A rectangle whose test fails is quartered; its quarters, their tests and
// finally the pixels work with the list shortened to the sites that can
// matter inside it (site_culling.h), which gives the same field bit for bit
// at a fraction of the cost.
#include "shade/line_shading.h"

#include <cmath>

#include "pattern/cell_field.h"
#include "pattern/hash_noise.h"
#include "shade/bounded_angle.h"
#include "shade/line_width_bound.h"
#include "shade/pixel_to_pattern.h"
#include "shade/pixel_writer.h"
#include "shade/profile_curve.h"
#include "shade/site_culling.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// The sites a rectangle is evaluated with: the tile's list or a shorter one
// that gives the same field everywhere in the rectangle. With it goes the
// widest the line can be at the rectangle's samples, narrowed by the tests
// of the rectangles that contain it.
struct SiteList {
  CellSite* const* sites;
  int32_t count;
  double width_high;
  double width_low;  // the narrowest the line can be anywhere
};

// What one tile's shading carries along. The noise lattice corners of the
// last samples: its pixels lie in few lattice squares, so most samples skip
// the hashing (same values). The count of evaluated pixels, added to the
// frame's counter once per tile: threads adding to one shared counter for
// every small rectangle would fight over its cache line.
struct TileWork {
  WaveNoiseCache wave;
  ValueNoiseCache line[3];
  uint64_t evaluated;
};

void WriteZeros(const RenderContext& context, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  WriteZeroRect(context, x0, y0, x1, y1);
}

// Coverage of one pixel centre: a smooth step one antialiasing width wide,
// made wider where the field changes quickly.
double PixelCoverage(const RenderContext& context, const SiteList& list, FieldScratch& field,
                     TileWork& work, int32_t x, int32_t y) {
  const RenderSettings& s = context.settings;
  PatternPoint p = PixelCentreToPattern(context, x, y);
  DisplaceWave(s, &p.u, &p.v, work.wave);
  double g = 1.0;
  const double c = s.line_half_thickness * LineWidthNoise(s, p.u, p.v, work.line);
  const double f = EvaluateCellFieldWithHalfWidth(s, list.sites, list.count, p.u, p.v, c, field,
                                                  &g, nullptr, nullptr, nullptr, nullptr);
  const double a = (g > 0.35 ? g : 0.35) * s.antialias_width;  // a NaN g counts as 0.35
  double t = (f + a) / (2.0 * a);
  if (t < 0.0) t = 0.0;
  else t = t < 1.0 ? t : 1.0;
  return (3.0 - 2.0 * t) * (t * t);  // t squared first, then the slope factor
}

void EvaluatePixels(const RenderContext& context, TileScratch& tile, const SiteList& list,
                    TileWork& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const bool blank = context.settings.line_thickness <= 0.0 || tile.site_count == 0;
  uint64_t evaluated = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      double value = 0.0;
      if (!blank) {
        value = PixelCoverage(context, list, tile.field, work, x, y);
        ++evaluated;
      }
      WriteOutputPixel(context, x, y, value);
    }
  }
  work.evaluated += evaluated;
}

// Per-site bounds of one test are kept in the tile's field scratch (the
// field evaluation overwrites them, so every test computes them afresh).
using SiteBounds = SiteBoxBounds;

bool ReserveBounds(TileScratch& tile, SiteBounds* b) {
  FieldScratch& f = tile.field;
  ReserveFieldScratch(f, tile.site_count);
  const uint64_t n = static_cast<uint64_t>(tile.site_count);
  // After a failed growth the arrays may be short: no test then.
  if (f.site_value.size < n || f.site_priority.size < n || f.dir_x.size < n || f.dir_y.size < n ||
      f.visited.size < n)
    return false;
  *b = {f.site_value.data, f.site_priority.data, f.dir_x.data, f.dir_y.data, f.visited.data};
  return true;
}

PatternBox TestBox(const RenderContext& context, WaveNoiseCache& noise, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1) {
  const PatternPoint corners[4] = {
      PixelToPattern(context, x0 + 0.5, y0 + 0.5), PixelToPattern(context, x1 - 0.5, y0 + 0.5),
      PixelToPattern(context, x0 + 0.5, y1 - 0.5), PixelToPattern(context, x1 - 0.5, y1 - 0.5)};
  PatternBox box = {1e30, 1e30, -1e30, -1e30};
  for (const PatternPoint& c : corners) {
    if (c.u < box.u_min) box.u_min = c.u;
    if (c.u > box.u_max) box.u_max = c.u;
    if (c.v < box.v_min) box.v_min = c.v;
    if (c.v > box.v_max) box.v_max = c.v;
  }
  box = WaveBound(context.settings, box, noise);
  box.u_min -= 1e-9;
  box.v_min -= 1e-9;
  box.u_max += 1e-9;
  box.v_max += 1e-9;
  return box;
}


// Does the rectangle lie so deep inside one cell that every pixel has
// coverage 0? Yes when the result is 0 or more; a negative result says by
// how much the bound that failed fell short (in pattern units), so a near
// miss can be told from a line running through the box.
double RectTestMargin(const RenderContext& context, const SiteList& list, const PatternBox& box,
                      const SiteBounds& b, ValueNoiseCache width_noise[3], double* width_high) {
  *width_high = list.width_high;
  const RenderSettings& s = context.settings;
  const int32_t n = list.count;
  const CellSite* const* sites = list.sites;
  for (int32_t i = 0; i < n; ++i) InitSiteBoxBounds(*sites[i], box, i, b);

  // Deepest cover: the site whose outline surely reaches furthest past the
  // box's far side. Only sites that could still beat the best get refined.
  int32_t best = -1;
  double C = -1e30;
  for (;;) {
    int32_t pick = -1;
    double pick_value = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      if (b.refined[i]) continue;
      const double value = b.radius_high[i] - b.far[i];
      if (pick < 0 || value > pick_value) {
        pick = i;
        pick_value = value;
      }
    }
    if (pick < 0 || C >= pick_value) break;
    RefineRadiusBounds(*sites[pick], box, &b.radius_low[pick], &b.radius_high[pick],
                       &b.refined[pick]);
    const double cover = b.radius_low[pick] - b.far[pick];
    if (cover > C) {
      C = cover;
      best = pick;
    }
  }
  const double J = s.antialias_width + 1e-9;
  if (best < 0) return -1e300;
  if (C < J) return C - J;

  // Competitors of W: the smallest two bisector distances, with the line
  // width and both blends taken at their largest.
  const CellSite& W = *sites[best];
  const double cap = 0.6 * W.base_radius;
  const double E0 = cap < s.shape_blend ? cap : s.shape_blend;
  const double E1 = cap < s.corner_round ? cap : s.corner_round;
  // The widest the line can be in the containing rectangle; only a test
  // that fails with it looks at how wide the line can be in this box (a cost
  // most tests skip).
  const double L = *width_high * s.line_half_thickness * W.noise_weight;
  const double P = J + L + (E1 > 0.0 ? 0.25 * E1 : 0.0) + (E0 > 0.0 ? 0.25 * E0 : 0.0);
  const double Cw = C * W.field_scale;
  // The divisor is bounded from the directions toward the box: between two
  // sites it nears the sum of their scales, but along the rest of an edge
  // the directions are far from opposite and it stays well below.
  const BoxReach reach = ReachOf(box);
  const SiteDirection dir_w = DirectionToBox(W, reach);
  const auto bisector = [&](int32_t i, const SiteDirection& dir_i) {
    const CellSite& site = *sites[i];
    const double q = (b.near[i] - b.radius_high[i]) * site.field_scale + Cw;
    if (q < 0.0)
      return q / ((site.field_scale + W.field_scale) * 0.15) + site.edge_bias - W.edge_bias;
    const double s_high = EstimateDivisorRange(site.field_scale, dir_i, W.field_scale, dir_w).hi;
    return q / (s_high * 1.000000000001) + site.edge_bias - W.edge_bias;
  };
  double g1 = 1e9, g2 = 1e9;
  for (int32_t i = 0; i < n; ++i) {
    if (i == best) continue;
    const SiteDirection dir_i = DirectionToBox(*sites[i], reach);
    double z = bisector(i, dir_i);
    if (P > z && !b.refined[i]) {
      RefineRadiusBounds(*sites[i], box, &b.radius_low[i], &b.radius_high[i], &b.refined[i]);
      z = bisector(i, dir_i);
    }
    if (z < g1) {
      g2 = g1;
      g1 = z;
    } else if (z < g2) {
      g2 = z;
    }
    if (g1 < J) return g1 - J;
  }
  const double m = g2 >= 1e9 ? g1 : SmoothMin(g1, g2, E1).value;
  const double result = SmoothMin(m - L, C, E0).value - J;
  if (result >= 0.0 || s.line_variation <= 0.0) return result;
  // A narrower line raises the result by no more than the width it takes
  // away (a smooth minimum never rises faster than its arguments): when even
  // the narrowest line could not make up the shortfall, the box's own bound
  // is not worth its cost.
  if (result + (*width_high - list.width_low) * s.line_half_thickness * W.noise_weight < 0.0)
    return result;
  const double own = LineWidthNoiseHigh(s, box, width_noise);
  if (!(own < *width_high)) return result;
  *width_high = own;
  const double L_box = own * s.line_half_thickness * W.noise_weight;
  return SmoothMin(m - L_box, C, E0).value - J;
}

}  // namespace

void RefineRadiusBounds(const CellSite& site, const PatternBox& box, double* radius_low,
                        double* radius_high, uint8_t* refined) {
  if (*refined) return;
  *refined = 1;
  if (site.shaped <= 0) return;
  const double x = site.x, y = site.y;
  if (x >= box.u_min - 1e-9 && x <= box.u_max + 1e-9 && y >= box.v_min - 1e-9 &&
      y <= box.v_max + 1e-9)
    return;  // the centre sees the box in every direction

  const BoxReach reach = ReachOf(box);
  const double du = reach.uc - x, dv = reach.vc - y;
  const double d = std::sqrt(du * du + dv * dv);
  if (d >= 2.0 * reach.h) {
    FarBoxRadiusBounds(site, du, dv, d, reach.h, radius_low, radius_high);
    return;
  }
  // Angular range of the box seen from the centre, relative to the
  // direction of the box centre (less than pi either way, the centre being
  // outside).
  const double g = BoundedAngle(dv, du);
  const double cu[4] = {box.u_min, box.u_max, box.u_min, box.u_max};
  const double cv[4] = {box.v_min, box.v_min, box.v_max, box.v_max};
  double amax = 0.0, amin = 0.0;
  for (int k = 0; k < 4; ++k) {
    double a = BoundedAngle(cv[k] - y, cu[k] - x) - g;
    if (a > kPi) a -= kTwoPi;
    else if (a < -kPi) a += kTwoPi;
    // A corner almost opposite g (a centre just outside a thin box, in line
    // with it) could come out wrapped the wrong way round by the angles'
    // error: such a site keeps its record bounds.
    if (std::fabs(a) > kPi - 4.0 * kAngleError) return;
    if (a > amax) amax = a;
    if (a < amin) amin = a;
  }
  // Each corner's angle and g are off by at most kAngleError.
  const double hi = (g + amax + 2.0 * kAngleError) * kDirectionsPerRadian + 1e-7;
  const double lo = (g + amin - 2.0 * kAngleError) * kDirectionsPerRadian - 1e-7;
  ProfileRangeBounds(site.profile, lo, hi, radius_low, radius_high);
}

void FarBoxRadiusBounds(const CellSite& site, double dx, double dy, double d, double h,
                        double* radius_low, double* radius_high) {
  // The angle is off by at most kAngleError.
  const double g = BoundedAngle(dy, dx);
  const double half = 1.0472 * (h / d) * (1.0 + 1e-9) + kAngleError;
  ProfileRangeBounds(site.profile, (g - half) * kDirectionsPerRadian - 1e-7,
                     (g + half) * kDirectionsPerRadian + 1e-7, radius_low, radius_high);
}

void ProfileRangeBounds(const double* profile, double lo, double hi, double* radius_low,
                        double* radius_high) {
  const double F = std::floor(hi), I = std::floor(lo);
  if (F - I >= 47.0) return;  // nearly all directions: keep the record bounds

  double lowest = 1e30, highest = -1e30;
  const auto take = [&](double r) {
    if (r < lowest) lowest = r;
    if (r > highest) highest = r;
  };
  for (int32_t k = static_cast<int32_t>(I); k <= static_cast<int32_t>(F); ++k) {
    const ProfileSegment seg = SegmentOf(profile, k);
    const double ts = lo - k > 0.0 ? lo - k : 0.0;
    const double te = hi - k < 1.0 ? hi - k : 1.0;
    take(seg.At(ts));
    take(seg.At(te));
    // Extremes inside the segment: roots of r'(t) = 0.5 (c1 + 2 c2 t + 3 c3 t^2).
    const auto inner = [&](double t) {
      if (ts < t && t < te) take(seg.At(t));
    };
    if (std::fabs(1.5 * seg.c3) < 1e-14) {
      if (std::fabs(seg.c2) > 1e-14) inner(-0.5 * seg.c1 / seg.c2);
    } else {
      const double delta = seg.c2 * seg.c2 - 4.0 * (1.5 * seg.c3) * (0.5 * seg.c1);
      if (delta >= 0.0) {
        const double root = std::sqrt(delta);
        inner((-seg.c2 - root) / (3.0 * seg.c3));
        inner((root - seg.c2) / (3.0 * seg.c3));
      }
    }
  }
  *radius_low = lowest - 1e-9;
  *radius_high = highest + 1e-9;
}

namespace {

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
                    TileWork& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  SiteBounds bounds;
  if (ReserveBounds(tile, &bounds)) {
    const PatternBox box = TestBox(context, work.wave, x0, y0, x1, y1);
    double width_high;
    if (RectTestMargin(context, list, box, bounds, work.line, &width_high) >= 0.0) {
      WriteZeros(context, x0, y0, x1, y1);
      return;
    }
  }
  EvaluatePixels(context, tile, list, work, x0, y0, x1, y1);
}

void ShadeListRect(const RenderContext& context, TileScratch& tile, const SiteList& list,
                   TileWork& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  // The sites the quarters work with: once the rectangle's test has failed,
  // the list shortened to the sites that can matter inside it.
  SiteList inner = list;
  CellSite* kept[kMaxCulledList];
  double margin = -1e300;  // how narrowly the rectangle's test failed
  if (static_cast<int64_t>(w) * h >= 16) {
    if (context.settings.line_thickness <= 0.0 || tile.site_count == 0) {
      WriteZeros(context, x0, y0, x1, y1);
      return;
    }
    SiteBounds bounds;
    if (ReserveBounds(tile, &bounds)) {
      const PatternBox box = TestBox(context, work.wave, x0, y0, x1, y1);
      double width_high = list.width_high;
      margin = RectTestMargin(context, list, box, bounds, work.line, &width_high);
      inner.width_high = width_high;
      if (margin >= 0.0) {
        WriteZeros(context, x0, y0, x1, y1);
        return;
      }
      if (WorthCulling(list, box)) {
        inner.count = CullSitesForBox(context.settings, list.sites, list.count, box, width_high,
                                      bounds, kept);
        inner.sites = kept;
      }
    }
  }
  if (w > 4 || h > 4) {
    ForEachQuarter(x0, y0, x1, y1, 4, [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
      ShadeListRect(context, tile, inner, work, xa, ya, xb, yb);
    });
    return;
  }
  // A 4 x 4 leaf whose test only just failed (by less than three
  // antialiasing widths) has a line passing near it, not through it: its
  // 2 x 2 quarters often lie clear, and a test costs far less than four
  // evaluations.
  if (margin > -3.0 * context.settings.antialias_width && (w > 2 || h > 2)) {
    ForEachQuarter(x0, y0, x1, y1, 2, [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
      ShadeSmallRect(context, tile, inner, work, xa, ya, xb, yb);
    });
    return;
  }
  EvaluatePixels(context, tile, inner, work, x0, y0, x1, y1);
}

}  // namespace

void ShadeLineRect(const RenderContext& context, TileScratch& tile, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1) {
  const SiteList all{tile.site_refs.data, tile.site_count, LineWidthNoiseCeiling(context.settings),
                     LineWidthNoiseFloor(context.settings)};
  TileWork work{};
  if (context.evaluate_every_pixel) {
    if (x1 > x0 && y1 > y0) EvaluatePixels(context, tile, all, work, x0, y0, x1, y1);
  } else {
    ShadeListRect(context, tile, all, work, x0, y0, x1, y1);
  }
  if (context.evaluated_pixels && work.evaluated)
    context.evaluated_pixels->fetch_add(work.evaluated, std::memory_order_relaxed);
}
