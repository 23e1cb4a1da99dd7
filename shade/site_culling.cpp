// Which sites can matter inside a box.
//
// The field at a point is -max over all sites W of v_W, where v_W blends W's
// priority (radius minus distance) with its two smallest edge estimates m
// against the other sites; the evaluation visits sites in falling priority
// until none can beat the best v so far. A site k can be left out of the
// list for every point of the box when
//   (A) its priority is below a lower bound of the best v (so it never
//       decides the result, and visiting it or not changes nothing), and
//   (B) for every site W that may be visited somewhere in the box, k's
//       edge estimate against W is above an upper bound of W's second
//       smallest estimate (so it is never one of W's two nearest rivals).
// Both rest on bounds of each site's distance and radius over the box (the
// line shading's own), and on bounds of the estimate's divisor from the
// directions toward the box's centre. Every comparison keeps a margin far
// above rounding, so the evaluation over the kept sites is bit-identical.
#include "shade/site_culling.h"

#include <cmath>

#include "shade/bounded_angle.h"
#include "shade/line_shading.h"
#include "shade/profile_curve.h"

namespace {

double Margin(double a, double b) { return 1e-7 * (1.0 + std::fabs(a) + std::fabs(b)); }

double Max0(double a) { return a > 0.0 ? a : 0.0; }

// What the culling knows of one site over the box.
struct SiteSpan {
  double prio_lo, prio_hi;    // bounds of radius minus distance
  double value_lo, value_hi;  // bounds of the value (distance minus radius) x field scale
  SiteDirection dir;          // toward the box
};

struct Range {
  double lo, hi;
};

class Culler {
 public:
  Culler(const RenderSettings& s, CellSite* const* sites, const SiteBoxBounds& b, const SiteSpan* span,
         double width_high)
      : s_(s), sites_(sites), b_(b), span_(span), c_hi_(width_high * s.line_half_thickness) {}

  // Bounds of the edge estimate m of rival j against W over the box.
  Range Edge(int32_t w, int32_t j) const {
    const CellSite& sw = *sites_[w];
    const CellSite& sj = *sites_[j];
    const double fw = sw.field_scale, fj = sj.field_scale;
    const SiteSpan& a = span_[w];
    const SiteSpan& c = span_[j];
    const double n_lo = c.value_lo - a.value_hi;
    const double n_hi = c.value_hi - a.value_lo;
    const DivisorRange s = EstimateDivisorRange(fj, c.dir, fw, a.dir);
    const double bias = sj.edge_bias - sw.edge_bias;
    return {(n_lo >= 0.0 ? n_lo / s.hi : n_lo / s.lo) + bias,
            (n_hi >= 0.0 ? n_hi / s.lo : n_hi / s.hi) + bias};
  }

  // Lower bound of v_W over the box, and (optionally) the estimates' lower
  // bounds into lo_out and the second smallest upper bound.
  double BlendLow(int32_t w, int32_t n, double* lo_out, double* second_hi) const {
    double min_lo = 1e300, hi1 = 1e300, hi2 = 1e300;
    for (int32_t j = 0; j < n; ++j) {
      if (j == w) continue;
      const Range r = Edge(w, j);
      if (lo_out) lo_out[j] = r.lo;
      if (r.lo < min_lo) min_lo = r.lo;
      if (r.hi < hi1) {
        hi2 = hi1;
        hi1 = r.hi;
      } else if (r.hi < hi2) {
        hi2 = r.hi;
      }
    }
    if (second_hi) *second_hi = hi2;
    const CellSite& sw = *sites_[w];
    const double cap = 0.6 * sw.base_radius;
    const double ca = cap < s_.corner_round ? cap : s_.corner_round;
    const double cb = cap < s_.shape_blend ? cap : s_.shape_blend;
    const double L_lo = min_lo - 0.25 * Max0(ca);
    const double u_lo = L_lo - sw.noise_weight * c_hi_;
    const double p_lo = span_[w].prio_lo;
    return (p_lo < u_lo ? p_lo : u_lo) - 0.25 * Max0(cb);
  }

 private:
  const RenderSettings& s_;
  CellSite* const* sites_;
  const SiteBoxBounds& b_;
  const SiteSpan* span_;
  double c_hi_;
};

int32_t KeepAll(CellSite* const* sites, int32_t n, CellSite** kept) {
  for (int32_t i = 0; i < n; ++i) kept[i] = sites[i];
  return n;
}

}  // namespace

BoxReach ReachOf(const PatternBox& box) {
  const double hu = (box.u_max - box.u_min) / 2.0, hv = (box.v_max - box.v_min) / 2.0;
  return {(box.u_min + box.u_max) / 2.0, (box.v_min + box.v_max) / 2.0,
          std::sqrt(hu * hu + hv * hv) * (1.0 + 1e-9)};
}

SiteDirection DirectionFromOffset(double dx, double dy, double d, const BoxReach& box) {
  if (!(d >= 2.0 * box.h && d >= 1e-9)) return {0.0, 0.0, 1.0 + 1e-9};
  return {dx / d, dy / d, 1.0472 * (box.h / d) * (1.0 + 1e-9) + 1e-12};
}

SiteDirection DirectionToBox(const CellSite& site, const BoxReach& box) {
  const double dx = box.uc - site.x, dy = box.vc - site.y;
  return DirectionFromOffset(dx, dy, std::sqrt(dx * dx + dy * dy), box);
}

DivisorRange EstimateDivisorRange(double fi, const SiteDirection& di, double fw,
                                  const SiteDirection& dw) {
  const double gx = fi * di.x - fw * dw.x, gy = fi * di.y - fw * dw.y;
  const double g = std::sqrt(gx * gx + gy * gy);
  const double spread = fi * di.spread + fw * dw.spread;
  const double floor = (fw + fi) * 0.15;
  const double g_lo = g - spread;
  const double g_hi = g + spread < fw + fi ? g + spread : fw + fi;
  return {(floor > g_lo ? floor : g_lo) * (1.0 - 1e-9), (floor > g_hi ? floor : g_hi) * (1.0 + 1e-9)};
}

void InitSiteBoxBounds(const CellSite& site, const PatternBox& box, int32_t i, const SiteBoxBounds& b) {
  double dx = site.x - box.u_max;
  if (box.u_min - site.x > dx) dx = box.u_min - site.x;
  if (dx < 0.0) dx = 0.0;
  double dy = site.y - box.v_max;
  if (box.v_min - site.y > dy) dy = box.v_min - site.y;
  if (dy < 0.0) dy = 0.0;
  b.near[i] = std::sqrt(dx * dx + dy * dy) * 0.999999999999;
  const double fx = std::fmax(std::fabs(box.u_max - site.x), std::fabs(box.u_min - site.x));
  const double fy = std::fmax(std::fabs(box.v_max - site.y), std::fabs(box.v_min - site.y));
  b.far[i] = std::sqrt(fx * fx + fy * fy) * 1.000000000001;
  if (site.shaped > 0) {
    // The interpolated outline overshoots the profile's range by at most an
    // eighth of it.
    const double spread = site.max_radius - site.min_radius;
    const double lo = site.min_radius - 0.125 * spread, hi = site.max_radius + 0.125 * spread;
    b.radius_low[i] = (site.base_radius < lo ? site.base_radius : lo) - 1e-9;
    b.radius_high[i] = (site.base_radius > hi ? site.base_radius : hi) + 1e-9;
  } else {
    b.radius_low[i] = site.base_radius;
    b.radius_high[i] = site.base_radius;
  }
  b.refined[i] = 0;
}

int32_t CullSitesForBox(const RenderSettings& settings, CellSite* const* sites, int32_t n,
                        const PatternBox& box, double width_high, const SiteBoxBounds& b,
                        CellSite** kept) {
  if (n <= 2 || n > kMaxCulledList) return KeepAll(sites, n, kept);

  const BoxReach reach = ReachOf(box);
  const double uc = reach.uc, vc = reach.vc, h = reach.h;
  if (!std::isfinite(uc + vc + h)) return KeepAll(sites, n, kept);

  SiteSpan span[kMaxCulledList];
  double C = -1e300;
  for (int32_t i = 0; i < n; ++i) {
    const CellSite& s = *sites[i];
    if (!(s.field_scale > 0.0) || !(s.noise_weight >= 0.0)) return KeepAll(sites, n, kept);
    SiteSpan& p = span[i];
    const double dx = uc - s.x, dy = vc - s.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (!b.refined[i]) {
      if (d >= 2.0 * h && d >= 1e-9) {
        // Seen from the site, the box lies within asin(h / d) of the
        // direction to its centre; asin(t) <= 1.0472 t for t <= 0.5.
        b.refined[i] = 1;
        if (s.shaped > 0) {
          const double g = BoundedAngle(dy, dx);
          const double half = 1.0472 * (h / d) * (1.0 + 1e-9) + kAngleError;
          ProfileRangeBounds(s.profile, (g - half) * kDirectionsPerRadian - 1e-7,
                             (g + half) * kDirectionsPerRadian + 1e-7, &b.radius_low[i],
                             &b.radius_high[i]);
        }
      } else {
        RefineRadiusBounds(s, box, &b.radius_low[i], &b.radius_high[i], &b.refined[i]);
      }
    }
    p.prio_lo = b.radius_low[i] - b.far[i];
    p.prio_hi = b.radius_high[i] - b.near[i];
    p.value_lo = (b.near[i] - b.radius_high[i]) * s.field_scale;
    p.value_hi = (b.far[i] - b.radius_low[i]) * s.field_scale;
    p.dir = DirectionFromOffset(dx, dy, d, reach);
    if (!std::isfinite(p.prio_lo + p.prio_hi + s.field_scale + s.edge_bias + s.noise_weight +
                       s.base_radius + p.dir.spread))
      return KeepAll(sites, n, kept);
    if (p.prio_lo > C) C = p.prio_lo;
  }
  const Culler culler(settings, sites, b, span, width_high);

  // (B) for a possibly visited W: the rivals that may be one of its two
  // nearest somewhere in the box; the best lower bound of v on the way.
  uint8_t needed[kMaxCulledList], done[kMaxCulledList];
  for (int32_t i = 0; i < n; ++i) needed[i] = done[i] = 0;
  double lo[kMaxCulledList];
  double best_v = -1e300;
  const auto mark_rivals = [&](int32_t w) {
    double second_hi;
    const double v = culler.BlendLow(w, n, lo, &second_hi);
    if (v > best_v) best_v = v;
    for (int32_t j = 0; j < n; ++j)
      if (j != w && lo[j] <= second_hi + Margin(lo[j], second_hi)) needed[j] = 1;
    done[w] = 1;
    return v;
  };
  // Sites that may be visited: the first visit is a site whose priority can
  // reach the deepest cover C; every later one must beat the first's v.
  double theta = C;
  for (int32_t w = 0; w < n; ++w) {
    if (span[w].prio_hi < C - Margin(C, span[w].prio_hi)) continue;
    const double v = mark_rivals(w);
    if (v < theta) theta = v;
  }
  for (int32_t w = 0; w < n; ++w)
    if (!done[w] && span[w].prio_hi > theta - Margin(theta, span[w].prio_hi)) mark_rivals(w);

  // (A): a site that is no rival of any visited site is left out when its
  // priority stays below the best v everywhere.
  int32_t count = 0;
  for (int32_t k = 0; k < n; ++k)
    if (needed[k] || span[k].prio_hi >= best_v - Margin(best_v, span[k].prio_hi)) kept[count++] = sites[k];
  return count;
}
