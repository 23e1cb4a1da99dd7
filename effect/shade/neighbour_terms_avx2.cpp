// The neighbour terms in AVX2 lanes, one neighbour in each, in three
// sweeps over all of them: the directions and divisors four at a time, then
// every arc tangent in one run of scalar calls, then the outline
// interpolations and the terms four at a time again. Each lane repeats
// neighbour_terms.cpp's arithmetic in its order; splitting the work into
// sweeps keeps each arc tangent off the path of the interpolation before
// it, so the processor overlaps them instead of waiting on one per lane.
// Only this function is compiled for AVX2 (avx2_lanes.h says why).
#include "effect/shade/neighbour_terms_avx2.h"

#if NERILUNE_AVX2_LANES

#include <cmath>

#include "effect/pattern/outline_profile.h"

#include "effect/pattern/avx2_target_begin.h"

void NeighbourTermsAvx2(const CellSite& w, const NeighbourPoint& p, const CellSite* const* neighbours,
                        int32_t count, double* val, double* q, uint8_t* has_bound) {
  using avx2_lanes::Floor;
  using avx2_lanes::Lanes;
  using avx2_lanes::Mask;
  using avx2_lanes::Select;
  using avx2_lanes::Splat;
  using avx2_lanes::Sqrt;
  if (count < 1) return;
  if (count > kMaxNeighbourTerms) count = kMaxNeighbourTerms;
  constexpr int32_t kGroups = kMaxNeighbourTerms / 4;
  const int32_t groups = (count + 3) / 4;
  // A last group that is not full repeats its last neighbour; those lanes
  // are never written out.
  const auto neighbour = [&](int32_t k) -> const CellSite& { return *neighbours[k < count ? k : count - 1]; };

  // First sweep: distances, directions, divisors and the quick bounds.
  Lanes r[kGroups], nnx[kGroups], nny[kGroups], den[kGroups];
  Mask away[kGroups];
  for (int32_t g = 0; g < groups; ++g) {
    // Vectors built from the four records at once, not lane by lane through
    // memory (which would stall the wide loads behind narrow stores).
    const CellSite &a = neighbour(4 * g), &b = neighbour(4 * g + 1), &c = neighbour(4 * g + 2),
                   &d = neighbour(4 * g + 3);
    const Lanes nx = {a.x, b.x, c.x, d.x}, ny = {a.y, b.y, c.y, d.y};
    const Lanes fs = {a.field_scale, b.field_scale, c.field_scale, d.field_scale};
    const Lanes bias = {a.edge_bias, b.edge_bias, c.edge_bias, d.edge_bias};
    const Lanes ceiling = Lanes{OutlineRadiusCeiling(a), OutlineRadiusCeiling(b), OutlineRadiusCeiling(c),
                                OutlineRadiusCeiling(d)} + 1e-9;
    const Lanes dx = p.u - nx, dy = p.v - ny;
    r[g] = Sqrt(dx * dx + dy * dy);
    away[g] = r[g] >= 1e-12;
    nnx[g] = Select(away[g], dx / r[g], Splat(0.0));
    nny[g] = Select(away[g], dy / r[g], Splat(0.0));
    const Lanes gx = fs * nnx[g] - w.field_scale * p.nwx;
    const Lanes gy = fs * nny[g] - w.field_scale * p.nwy;
    const Lanes floor_den = 0.15 * (w.field_scale + fs);
    const Lanes g_len = Sqrt(gx * gx + gy * gy);
    den[g] = Select(floor_den > g_len, floor_den, g_len);
    const Lanes bound = ((r[g] - ceiling) * fs - p.gw) / den[g] + bias - w.edge_bias - p.shift;
    for (int32_t k = 0; k < 4 && 4 * g + k < count; ++k) {
      q[4 * g + k] = away[g][k] ? bound[k] : 0.0;
      has_bound[4 * g + k] = away[g][k] ? 1 : 0;
    }
  }

  // Second sweep: the arc tangent toward the point, for the neighbours
  // away from it (OutlinePositionToward's call).
  double angle[kMaxNeighbourTerms];
  for (int32_t k = 0; k < count; ++k) {
    const int32_t g = k / 4, lane = k % 4;
    angle[k] = away[g][lane] ? std::atan2(nny[g][lane], nnx[g][lane]) : 0.0;
  }
  for (int32_t k = count; k < 4 * groups; ++k) angle[k] = 0.0;

  // Third sweep: the position on the outline and the interpolated radius
  // there (OutlinePositionToward and OutlineRadius), then the terms.
  for (int32_t g = 0; g < groups; ++g) {
    const Lanes arc = {angle[4 * g], angle[4 * g + 1], angle[4 * g + 2], angle[4 * g + 3]};
    Lanes h = arc * kDirectionsPerRadian;
    h = Select(h < 0.0, h + static_cast<double>(kOutlineDirections), h);
    const Lanes l = Floor(h);
    const Lanes t = h - l;
    const CellSite* n[4];
    int32_t m0[4];
    for (int32_t k = 0; k < 4; ++k) {
      n[k] = &neighbour(4 * g + k);
      m0[k] = RingIndex((away[g][k] ? static_cast<int32_t>(l[k]) : 0) - 1);
    }
    const auto at = [&](int32_t k, int32_t step) {
      int32_t m = m0[k];
      for (int32_t i = 0; i < step; ++i) m = RingNext(m);
      return n[k]->profile[m];
    };
    const Lanes p0 = {at(0, 0), at(1, 0), at(2, 0), at(3, 0)};
    const Lanes p1 = {at(0, 1), at(1, 1), at(2, 1), at(3, 1)};
    const Lanes p2 = {at(0, 2), at(1, 2), at(2, 2), at(3, 2)};
    const Lanes p3 = {at(0, 3), at(1, 3), at(2, 3), at(3, 3)};
    const Lanes fs = {n[0]->field_scale, n[1]->field_scale, n[2]->field_scale, n[3]->field_scale};
    const Lanes bias = {n[0]->edge_bias, n[1]->edge_bias, n[2]->edge_bias, n[3]->edge_bias};
    const Lanes base = {n[0]->base_radius, n[1]->base_radius, n[2]->base_radius, n[3]->base_radius};
    // SegmentThrough and ProfileSegment::At, lane by lane.
    const Lanes c1 = p2 - p0;
    const Lanes c2 = 2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3;
    const Lanes c3 = 3.0 * (p1 - p2) + p3 - p0;
    const Lanes radius = p1 + 0.5 * t * (c1 + t * (c2 + t * c3));
    const Lanes B = Select(away[g], r[g] - radius, -base);
    const Lanes terms = (fs * B - p.gw) / den[g] + bias - w.edge_bias - p.shift;
    for (int32_t k = 0; k < 4 && 4 * g + k < count; ++k) val[4 * g + k] = terms[k];
  }
}

#include "effect/pattern/avx2_target_end.h"

#endif  // NERILUNE_AVX2_LANES
