// The cell field (cell_field_lanes.h) in AVX2 registers: four points, one
// in each lane of a 256-bit vector, over short lists (every outline
// interpolated up front) and long ones (the lazy best-first order).
//
// Every lane repeats the single-point operations of cell_field.cpp in their
// order, in IEEE double precision: vector additions, multiplications,
// divisions and square roots round like scalar ones, comparisons and
// selections follow its branches, and the outline interpolation (its arc
// tangent and floor) is the scalar call. Lanes that have finished (or were
// never used) keep computing on their last values, which are then thrown
// away.
//
// Only these functions are compiled for AVX2 (avx2_lanes.h says why); they
// run only where the processor has it (cell_field_lanes.cpp asks).
#include "effect/pattern/cell_field_lanes_avx2.h"

#if NERILUNE_AVX2_LANES

#include <cmath>
#include <limits>

#include "effect/pattern/outline_profile.h"

#include "effect/pattern/avx2_target_begin.h"

namespace {

using avx2_lanes::Any;
using avx2_lanes::Fabs;
using avx2_lanes::Lanes;
using avx2_lanes::Mask;
using avx2_lanes::Select;
using avx2_lanes::Splat;
using avx2_lanes::Sqrt;
static_assert(kFieldLanes == 4, "one AVX2 register of doubles");

// SmoothMin of hash_noise.h, lane by lane.
struct SmoothMinLanes {
  Lanes value, weight_a;
};
__attribute__((always_inline)) inline SmoothMinLanes SmoothMinOf(Lanes a, Lanes b, Lanes k) {
  const Mask a_less = a < b;
  const Lanes m = Select(a_less, a, b);
  const Lanes diff = Fabs(a - b);
  const Lanes room = k - diff;
  const Lanes q = Select(room > 0.0, room, Splat(0.0)) / k;
  const Lanes blended = m - 0.25 * k * q * q;
  const Lanes blended_weight = Select(a_less, 1.0 - 0.5 * q, 0.5 * q);
  const Mask flat = k <= 0.0;  // no blend: the plain minimum
  return {Select(flat, m, blended), Select(flat, Select(a_less, Splat(1.0), Splat(0.0)), blended_weight)};
}

// What the single-point code keeps per site, one lane per point.
struct SiteLanes {
  Lanes value, priority, distance;
  Lanes dir_x, dir_y;  // the offset from the site until `directed`, then the unit direction
  Lanes value_floor;   // unresolved: the value's lower bound
  Lanes ceiling;       // the key: ceiling while unresolved, priority once resolved, -inf once visited
  Mask resolved;
  bool directed;

  // The directions are divided out only for the sites that need them (a
  // candidate, an interpolated outline, a rival near enough to count).
  __attribute__((always_inline)) void Direct() {
    if (directed) return;
    const Mask on_centre = distance < 1e-12;
    dir_x = Select(on_centre, Splat(0.0), dir_x / distance);
    dir_y = Select(on_centre, Splat(0.0), dir_y / distance);
    directed = true;
  }
};

// The two smallest edge estimates in each lane, ordered by value, then by
// site index.
struct TwoSmallestLanes {
  Lanes m1, m2, i1, i2, g1x, g1y, s1, g2x, g2y, s2;

  // Written out: an implicit constructor would not be compiled for AVX2.
  __attribute__((always_inline)) TwoSmallestLanes()
      : m1(Splat(1e9)), m2(Splat(1e9)), i1(Splat(-1.0)), i2(Splat(-1.0)), g1x(Splat(0.0)),
        g1y(Splat(0.0)), s1(Splat(1.0)), g2x(Splat(0.0)), g2y(Splat(0.0)), s2(Splat(1.0)) {}

  __attribute__((always_inline)) void Offer(int32_t j, Mask offered, Lanes m, Lanes gx, Lanes gy, Lanes s) {
    const Lanes jj = Splat(j);
    const Mask first = offered & ((m < m1) | ((m == m1) & (jj < i1)));
    const Mask second = offered & ~first & ((m < m2) | ((m == m2) & (jj < i2)));
    // The first moves down to second place.
    m2 = Select(first, m1, Select(second, m, m2));
    i2 = Select(first, i1, Select(second, jj, i2));
    g2x = Select(first, g1x, Select(second, gx, g2x));
    g2y = Select(first, g1y, Select(second, gy, g2y));
    s2 = Select(first, s1, Select(second, s, s2));
    m1 = Select(first, m, m1);
    i1 = Select(first, jj, i1);
    g1x = Select(first, gx, g1x);
    g1y = Select(first, gy, g1y);
    s1 = Select(first, s, s1);
  }
};

// EstimateBeyond (edge_estimate_beyond.h), lane by lane.
__attribute__((always_inline)) inline Mask EstimateBeyondLanes(Lanes numerator, Lanes m2, double rival_bias,
                                                               Lanes bias, Lanes scale_sum) {
  const Lanes room = m2 - rival_bias + bias + 1e-9 * (1.0 + Fabs(m2) + std::fabs(rival_bias) + Fabs(bias));
  const Lanes threshold = Select(room > 0.0, room, Splat(0.0)) * (scale_sum * (1.0 + 1e-11));
  return (numerator > 0.0) & (numerator >= threshold);
}

// The outline of shaped site i interpolated toward the point in lane k
// (the single-point code's ResolveSite); the directions must be there.
__attribute__((always_inline)) inline void ResolveLane(const CellSite& cs, SiteLanes& a, int32_t k) {
  const double r = OutlineRadius(cs.profile, OutlinePositionToward(a.dir_x[k], a.dir_y[k]));
  const double dist = a.distance[k];
  a.value[k] = (dist - r) * cs.field_scale;
  a.priority[k] = r - dist;
  a.ceiling[k] = a.priority[k];
  a.resolved[k] = -1;
}

// The same in each lane of `lanes`.
__attribute__((always_inline)) inline void ResolveLanes(const CellSite& cs, SiteLanes& a, Mask lanes) {
  a.Direct();
  for (int32_t k = 0; k < kFieldLanes; ++k)
    if (lanes[k]) ResolveLane(cs, a, k);
}

// Per lane, the site whose key is highest (the lowest index among equals);
// -1 where every key is at or below -1e9. Site indices ride in the lanes as
// doubles (exact for these small numbers), so that they compare in the
// same registers as the values.
__attribute__((always_inline)) inline Lanes BestKey(const SiteLanes* site, int32_t n) {
  Lanes best = Splat(-1.0);
  Lanes best_key = Splat(-1e9);
  for (int32_t i = 0; i < n; ++i) {
    const Mask better = site[i].ceiling > best_key;
    best_key = Select(better, site[i].ceiling, best_key);
    best = Select(better, Splat(i), best);
  }
  return best;
}

}  // namespace

void EvaluateCellFieldLanesAvx2(const RenderSettings& s, CellSite* const* sites, int32_t n,
                                const double* x, const double* y, const double* c, int32_t lanes,
                                double* values, double* gradient_norms) {
  // Unused lanes repeat the first point.
  Lanes px, py, half_width;
  for (int32_t k = 0; k < kFieldLanes; ++k) {
    const int32_t from = k < lanes ? k : 0;
    px[k] = x[from];
    py[k] = y[from];
    half_width[k] = c[from];
  }
  const Mask all = avx2_lanes::AllLanes();

  // Distances, directions, and values or outline bounds; short lists have
  // every outline interpolated at once.
  SiteLanes site[kMaxLaneSites];
  for (int32_t i = 0; i < n; ++i) {
    const CellSite& cs = *sites[i];
    SiteLanes& a = site[i];
    const Lanes dx = px - cs.x, dy = py - cs.y;
    const Lanes dist = Sqrt(dx * dx + dy * dy);
    const Mask on_centre = dist < 1e-12;
    a.distance = dist;
    a.dir_x = dx;
    a.dir_y = dy;
    a.directed = false;
    const Lanes centre_value = Splat(-cs.base_radius * cs.field_scale);
    const Lanes centre_priority = Splat(cs.base_radius);
    if (cs.shaped <= 0) {
      a.value = Select(on_centre, centre_value, (dist - cs.base_radius) * cs.field_scale);
      a.priority = Select(on_centre, centre_priority, cs.base_radius - dist);
      a.ceiling = a.priority;
      a.resolved = all;
    } else {
      const double bound = OutlineRadiusCeiling(cs) + 1e-9;
      a.value = centre_value;
      a.priority = centre_priority;
      a.value_floor = (dist - bound) * cs.field_scale;
      a.ceiling = Select(on_centre, centre_priority, bound - dist);
      a.resolved = on_centre;
      if (n <= kEagerSites) ResolveLanes(cs, a, ~on_centre);
    }
  }

  Lanes deepest = Splat(-1e9);
  Lanes gx = Splat(0.0), gy = Splat(0.0);
  Mask active = all;
  for (int32_t iter = 0; iter < n; ++iter) {
    // a. The best unvisited candidate of each lane; an unresolved one is
    //    resolved and the choice made again, since its key can only fall.
    Lanes best;
    int32_t pick[kFieldLanes];
    for (;;) {
      best = BestKey(site, n);
      bool resolved_one = false;
      for (int32_t k = 0; k < kFieldLanes; ++k) {
        pick[k] = static_cast<int32_t>(best[k]);
        if (!active[k] || pick[k] < 0 || site[pick[k]].resolved[k]) continue;
        site[pick[k]].Direct();
        ResolveLane(*sites[pick[k]], site[pick[k]], k);
        resolved_one = true;
      }
      if (!resolved_one) break;
    }
    // Each lane's candidate and what the blend needs of it.
    Lanes priority = Splat(0.0), value = Splat(0.0), dir_x = Splat(0.0), dir_y = Splat(0.0);
    Lanes fs = Splat(1.0), bias = Splat(0.0), base_radius = Splat(0.0), noise_weight = Splat(0.0);
    for (int32_t k = 0; k < kFieldLanes; ++k) {
      if (pick[k] < 0) continue;
      SiteLanes& a = site[pick[k]];
      const CellSite& cs = *sites[pick[k]];
      a.Direct();
      priority[k] = a.priority[k];
      value[k] = a.value[k];
      dir_x[k] = a.dir_x[k];
      dir_y[k] = a.dir_y[k];
      fs[k] = cs.field_scale;
      bias[k] = cs.edge_bias;
      base_radius[k] = cs.base_radius;
      noise_weight[k] = cs.noise_weight;
    }
    // b. No candidate, or none that can beat the current best.
    active &= ~(best < 0.0) & ~(deepest >= priority);
    if (!Any(active)) break;
    for (int32_t k = 0; k < kFieldLanes; ++k)
      if (active[k]) site[pick[k]].ceiling[k] = -std::numeric_limits<double>::infinity();

    // c., d. The two nearest rivals, ordered by value, then by site index:
    //    every resolved rival, then the unresolved ones whose lower bound
    //    could enter the two (only those are resolved).
    TwoSmallestLanes two;
    const Lanes fs_magnitude = Fabs(fs);
    for (int32_t pass = 0; pass < 2; ++pass) {
      for (int32_t j = 0; j < n; ++j) {
        const CellSite& rival = *sites[j];
        SiteLanes& r = site[j];
        const Mask rival_of = ~(best == Splat(j)) & active;
        const Mask taken = rival_of & (pass == 0 ? r.resolved : ~r.resolved);
        if (!Any(taken)) continue;
        // Lanes where even the largest divisor keeps this rival's estimate
        // (or its lower bound) above the second smallest cannot take it:
        // no square root or division for them.
        const Lanes numerator = (pass == 0 ? r.value : r.value_floor) - value;
        const Mask beyond = EstimateBeyondLanes(numerator, two.m2, rival.edge_bias, bias,
                                                fs_magnitude + std::fabs(rival.field_scale));
        if (!Any(taken & ~beyond)) continue;
        r.Direct();
        const Lanes egx = rival.field_scale * r.dir_x - fs * dir_x;
        const Lanes egy = rival.field_scale * r.dir_y - fs * dir_y;
        const Lanes length = Sqrt(egx * egx + egy * egy);
        const Lanes floor = (fs + rival.field_scale) * 0.15;
        const Lanes divisor = Select(floor > length, floor, length);
        Mask offered = taken;
        if (pass == 1) {
          const Lanes bound = (r.value_floor - value) / divisor + rival.edge_bias - bias;
          offered &= ~(bound > two.m2);
          if (!Any(offered)) continue;
          ResolveLanes(rival, r, offered);
        }
        const Lanes m = (r.value - value) / divisor + rival.edge_bias - bias;
        two.Offer(j, offered, m, egx, egy, divisor);
      }
    }

    // e., f. The two bisectors blended at their corner, the line cut, and
    //    that blended with the candidate's outline.
    const Lanes half_base = 0.6 * base_radius;
    const Lanes corner_width = Select(half_base < s.corner_round, half_base, Splat(s.corner_round));
    const Mask has_second = two.i2 >= 0.0;
    const SmoothMinLanes corner = SmoothMinOf(two.m1, two.m2, corner_width);
    const Lanes bisectors = Select(has_second, corner.value, two.m1);
    const Lanes corner_weight = Select(has_second, corner.weight_a, Splat(1.0));
    const Lanes shape_width = Select(half_base < s.shape_blend, half_base, Splat(s.shape_blend));
    const Lanes cut = bisectors - noise_weight * half_width;
    const SmoothMinLanes shape = SmoothMinOf(priority, cut, shape_width);

    // g. Keep the deepest, with its gradient.
    const Mask deeper = active & (shape.value > deepest);
    const Lanes o = corner_weight;
    Lanes bx = Select(two.i1 >= 0.0, o * two.g1x / two.s1, Splat(0.0));
    Lanes by = Select(two.i1 >= 0.0, o * two.g1y / two.s1, Splat(0.0));
    bx = Select(has_second, bx + (1.0 - o) * two.g2x / two.s2, bx);
    by = Select(has_second, by + (1.0 - o) * two.g2y / two.s2, by);
    const Lanes w = shape.weight_a;
    gx = Select(deeper, w * (-dir_x) + (1.0 - w) * bx, gx);
    gy = Select(deeper, w * (-dir_y) + (1.0 - w) * by, gy);
    deepest = Select(deeper, shape.value, deepest);
  }

  const Lanes norm = Sqrt(gx * gx + gy * gy);
  for (int32_t k = 0; k < lanes; ++k) {
    values[k] = -deepest[k];
    gradient_norms[k] = norm[k];
  }
}

#include "effect/pattern/avx2_target_end.h"

#endif  // NERILUNE_AVX2_LANES
