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
// Both rest on bounds of each site's distance and radius over the box and
// of the estimate's divisor from the directions toward the box's centre
// (effect/shade/outline_bounds.h). Every comparison keeps a margin far
// above rounding, so the evaluation over the kept sites is bit-identical.
#include "effect/shade/site_culling.h"

#include <cmath>

#include "effect/pattern/half_line_width.h"
#include "effect/shade/outline_bounds.h"

namespace {

// Comparisons allow a margin far above rounding, 1e-7 (1 + |x| + |y|)
// between x and y, through one threshold per loop: x <= y + margin can hold
// only where x <= UpTo(y), and x >= y - margin only where x >= DownTo(y)
// (x's share of the margin is 1e-7 of |x|, which twice that share of the
// threshold covers). A site let through by the looser test is kept or
// looked at, which is always safe.
double UpTo(double y) {
  const double a = y + 1e-7 * (1.0 + std::fabs(y));
  return a + 2e-7 * std::fabs(a);
}
double DownTo(double y) {
  const double b = y - 1e-7 * (1.0 + std::fabs(y));
  return b - 2e-7 * std::fabs(b);
}

double Max0(double a) { return a > 0.0 ? a : 0.0; }

// What the culling knows of one site over the box.
struct SiteSpan {
  double prio_lo, prio_hi;    // bounds of radius minus distance
  double value_lo, value_hi;  // bounds of the value (distance minus radius) x field scale
  SiteDirection dir;          // toward the box
  double field_scale, edge_bias;  // the record's, at hand for the pairs
};

struct Range {
  double lo, hi;
};

class Culler {
 public:
  Culler(const RenderSettings& s, CellSite* const* sites, const SiteSpan* span, double width_high)
      : s_(s), sites_(sites), span_(span), c_hi_(HalfLineWidth(s, width_high)) {}

  // Bounds of the edge estimate m of rival j against W over the box.
  // (The divisor is picked by the numerator's sign before the one division,
  // so the loop over rivals runs without branches.)
  Range Edge(int32_t w, int32_t j) const {
    const SiteSpan& a = span_[w];
    const SiteSpan& c = span_[j];
    const double n_lo = c.value_lo - a.value_hi;
    const double n_hi = c.value_hi - a.value_lo;
    const DivisorRange s = EstimateDivisorRange(c.field_scale, c.dir, a.field_scale, a.dir);
    const double bias = c.edge_bias - a.edge_bias;
    return {n_lo / (n_lo >= 0.0 ? s.hi : s.lo) + bias, n_hi / (n_hi >= 0.0 ? s.lo : s.hi) + bias};
  }

  // Lower bound of v_W over the box, and (optionally) the estimates' lower
  // bounds into lo_out and the second smallest upper bound.
  double BlendLow(int32_t w, int32_t n, double* lo_out, double* second_hi) const {
    double min_lo = 1e300, hi1 = 1e300, hi2 = 1e300;
    if (lo_out) lo_out[w] = HUGE_VAL;  // no rival of itself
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
  const SiteSpan* span_;
  double c_hi_;
};

int32_t KeepAll(CellSite* const* sites, int32_t n, CellSite** kept) {
  for (int32_t i = 0; i < n; ++i) kept[i] = sites[i];
  return n;
}

}  // namespace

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
        b.refined[i] = 1;
        if (s.shaped > 0) FarBoxRadiusBounds(s, dx, dy, d, h, &b.radius_low[i], &b.radius_high[i]);
      } else {
        RefineRadiusBounds(s, box, &b.radius_low[i], &b.radius_high[i], &b.refined[i]);
      }
    }
    p.prio_lo = b.radius_low[i] - b.far[i];
    p.prio_hi = b.radius_high[i] - b.near[i];
    p.value_lo = (b.near[i] - b.radius_high[i]) * s.field_scale;
    p.value_hi = (b.far[i] - b.radius_low[i]) * s.field_scale;
    p.dir = DirectionFromOffset(dx, dy, d, reach);
    p.field_scale = s.field_scale;
    p.edge_bias = s.edge_bias;
    if (!std::isfinite(p.prio_lo + p.prio_hi + s.field_scale + s.edge_bias + s.noise_weight +
                       s.base_radius + p.dir.spread))
      return KeepAll(sites, n, kept);
    if (p.prio_lo > C) C = p.prio_lo;
  }
  const Culler culler(settings, sites, span, width_high);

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
    const double rival_bound = UpTo(second_hi);
    for (int32_t j = 0; j < n; ++j) needed[j] |= static_cast<uint8_t>(lo[j] <= rival_bound);
    done[w] = 1;
    return v;
  };
  // Sites that may be visited: the first visit is a site whose priority can
  // reach the deepest cover C; every later one must beat the first's v.
  double theta = C;
  const double first_bound = DownTo(C);
  for (int32_t w = 0; w < n; ++w) {
    if (span[w].prio_hi < first_bound) continue;
    const double v = mark_rivals(w);
    if (v < theta) theta = v;
  }
  const double later_bound = DownTo(theta);
  for (int32_t w = 0; w < n; ++w)
    if (!done[w] && span[w].prio_hi >= later_bound) mark_rivals(w);

  // (A): a site that is no rival of any visited site is left out when its
  // priority stays below the best v everywhere.
  const double decisive_bound = DownTo(best_v);
  int32_t count = 0;
  for (int32_t k = 0; k < n; ++k)
    if (needed[k] || span[k].prio_hi >= decisive_bound) kept[count++] = sites[k];
  return count;
}
