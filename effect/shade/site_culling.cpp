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
#include "effect/shade/rival_bounds.h"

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
  double prio_lo, prio_hi;  // bounds of radius minus distance
};

// Room for an array per site, with the padding the rivals' lanes need.
constexpr int32_t kSpanRoom = kMaxCulledList + kRivalPadding;

// The per-site bounds the rivals' estimates are bounded from, one array of
// each (RivalSpans points into them).
struct SpanArrays {
  double value_lo[kSpanRoom], value_hi[kSpanRoom];  // (distance - radius) x field scale
  double dir_x[kSpanRoom], dir_y[kSpanRoom], spread[kSpanRoom];  // toward the box
  double field_scale[kSpanRoom], edge_bias[kSpanRoom];
  RivalSpans View() const { return {value_lo, value_hi, dir_x, dir_y, spread, field_scale, edge_bias}; }
  // Entries n .. n + kRivalPadding - 1 copied from entry 0.
  void Pad(int32_t n) {
    for (int32_t i = n; i < n + kRivalPadding; ++i) {
      value_lo[i] = value_lo[0];
      value_hi[i] = value_hi[0];
      dir_x[i] = dir_x[0];
      dir_y[i] = dir_y[0];
      spread[i] = spread[0];
      field_scale[i] = field_scale[0];
      edge_bias[i] = edge_bias[0];
    }
  }
};

class Culler {
 public:
  Culler(const RenderSettings& s, CellSite* const* sites, const SiteSpan* span, const RivalSpans& rivals,
         double width_high)
      : s_(s), sites_(sites), span_(span), rivals_(rivals), c_hi_(HalfLineWidth(s, width_high)) {}

  // Lower bound of v_W over the box; the estimates' lower bounds into lo
  // (entry w: +infinity, no rival of itself) and the second smallest upper
  // bound into second_hi.
  double BlendLow(int32_t w, int32_t n, double* lo, double* second_hi) const {
    double hi[kSpanRoom];
    RivalBounds(rivals_, n, w, lo, hi);
    lo[w] = HUGE_VAL;
    hi[w] = HUGE_VAL;
    double min_lo = 1e300, hi1 = 1e300, hi2 = 1e300;
    for (int32_t j = 0; j < n; ++j) {
      if (lo[j] < min_lo) min_lo = lo[j];
      if (hi[j] < hi1) {
        hi2 = hi1;
        hi1 = hi[j];
      } else if (hi[j] < hi2) {
        hi2 = hi[j];
      }
    }
    *second_hi = hi2;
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
  RivalSpans rivals_;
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
  SpanArrays arrays;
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
    arrays.value_lo[i] = (b.near[i] - b.radius_high[i]) * s.field_scale;
    arrays.value_hi[i] = (b.far[i] - b.radius_low[i]) * s.field_scale;
    const SiteDirection dir = DirectionFromOffset(dx, dy, d, reach);
    arrays.dir_x[i] = dir.x;
    arrays.dir_y[i] = dir.y;
    arrays.spread[i] = dir.spread;
    arrays.field_scale[i] = s.field_scale;
    arrays.edge_bias[i] = s.edge_bias;
    if (!std::isfinite(p.prio_lo + p.prio_hi + s.field_scale + s.edge_bias + s.noise_weight +
                       s.base_radius + dir.spread))
      return KeepAll(sites, n, kept);
    if (p.prio_lo > C) C = p.prio_lo;
  }
  arrays.Pad(n);
  const Culler culler(settings, sites, span, arrays.View(), width_high);

  // (B) for a possibly visited W: the rivals that may be one of its two
  // nearest somewhere in the box; the best lower bound of v on the way.
  uint8_t needed[kMaxCulledList], done[kMaxCulledList];
  for (int32_t i = 0; i < n; ++i) needed[i] = done[i] = 0;
  double lo[kSpanRoom];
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
