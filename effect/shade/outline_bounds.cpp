// The outline bounds: where a box's bounds are kept, and an interpolated
// outline's radius over a range of directions, found from the extremes of
// the Catmull-Rom segments in it.
#include "effect/shade/outline_bounds.h"

#include <cmath>

#include "effect/pattern/cell_field.h"
#include "effect/pattern/cell_field_lanes.h"
#include "effect/pattern/pi.h"
#include "effect/render/work_buffers.h"
#include "effect/shade/bounded_angle.h"
#include "effect/shade/box_distances_avx2.h"

bool SiteBoxBoundsIn(FieldScratch& f, int32_t n, SiteBoxBounds* bounds) {
  ReserveFieldScratch(f, n);
  const uint64_t need = static_cast<uint64_t>(n);
  if (f.site_value.size < need || f.site_priority.size < need || f.dir_x.size < need ||
      f.dir_y.size < need || f.visited.size < need || f.value_floor.size < need)
    return false;
  *bounds = {f.site_value.data, f.site_priority.data, f.dir_x.data, f.dir_y.data, f.visited.data,
             f.value_floor.data};
  return true;
}

void InitBoxDistances(CellSite* const* sites, int32_t n, const PatternBox& box, const SiteBoxBounds& b) {
  int32_t i = 0;
#if NERILUNE_AVX2_LANES
  if (CurrentFieldLanesTarget() == FieldLanesTarget::kAvx2) {
    i = BoxDistancesAvx2(sites, n, box, b.near, b.far);
    for (int32_t k = 0; k < i; ++k) b.refined[k] = 0;
  }
#endif
  for (; i < n; ++i) InitSiteBoxDistances(*sites[i], box, i, b);
}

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

namespace {

// floor(x), exactly, by a cast toward zero and one correction: shorter
// than the general sequence the baseline instruction set (no rounding
// instruction) compiles std::floor to, and the direction units here stay
// far below 2^31 (anything else takes std::floor).
double FloorOf(double x) {
  if (!(std::fabs(x) < 1e9)) return std::floor(x);
  const double t = static_cast<double>(static_cast<int64_t>(x));  // toward zero
  return t > x ? t - 1.0 : t;
}

// Whether r'(t) = 0.5 (c1 + 2 c2 t + 3 c3 t^2) surely keeps one sign on
// [ts, te]: r'' (linear in t) has one strict sign at both ends, so r' is
// monotone there, and r' has one strict sign at both ends. The range is
// usually a sliver of a segment, where this holds and the extremes are the
// ends; a root that rounding hid would lie within rounding of an end, where
// r differs from its end value by far less than the bounds' margin.
bool SlopeKeepsSign(const ProfileSegment& seg, double ts, double te) {
  const double b = 2.0 * seg.c2, c = 3.0 * seg.c3;
  const double curve0 = b + 2.0 * c * ts, curve1 = b + 2.0 * c * te;
  const double slope0 = seg.c1 + ts * (b + c * ts), slope1 = seg.c1 + te * (b + c * te);
  return curve0 * curve1 > 0.0 && slope0 * slope1 > 0.0;
}

}  // namespace

void ProfileRangeBounds(const double* profile, double lo, double hi, double* radius_low,
                        double* radius_high) {
  const double F = FloorOf(hi), I = FloorOf(lo);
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
    if (SlopeKeepsSign(seg, ts, te)) continue;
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
