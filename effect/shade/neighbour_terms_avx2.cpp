// Four neighbour terms at once, one neighbour in each AVX2 lane. Each lane
// repeats neighbour_terms.cpp's arithmetic in its order; the outline's arc
// tangent and interpolation stay scalar calls. Only this function is
// compiled for AVX2 (avx2_lanes.h says why).
#include "effect/shade/neighbour_terms_avx2.h"

#if NERILUNE_AVX2_LANES

#include "effect/pattern/outline_profile.h"

#include "effect/pattern/avx2_target_begin.h"

void NeighbourTermsAvx2(const CellSite& w, const NeighbourPoint& p, const CellSite* const* neighbours, double* val,
                        double* q, uint8_t* has_bound) {
  using avx2_lanes::Lanes;
  using avx2_lanes::Mask;
  using avx2_lanes::Select;
  using avx2_lanes::Splat;
  using avx2_lanes::Sqrt;
  Lanes nx, ny, fs, bias, base, ceiling;
  for (int k = 0; k < 4; ++k) {
    const CellSite& n = *neighbours[k];
    nx[k] = n.x;
    ny[k] = n.y;
    fs[k] = n.field_scale;
    bias[k] = n.edge_bias;
    base[k] = n.base_radius;
    ceiling[k] = OutlineRadiusCeiling(n) + 1e-9;
  }
  const Lanes dx = p.u - nx, dy = p.v - ny;
  const Lanes r = Sqrt(dx * dx + dy * dy);
  const Mask away = r >= 1e-12;
  const Lanes nnx = Select(away, dx / r, Splat(0.0));
  const Lanes nny = Select(away, dy / r, Splat(0.0));
  const Lanes gx = fs * nnx - w.field_scale * p.nwx;
  const Lanes gy = fs * nny - w.field_scale * p.nwy;
  const Lanes floor_den = 0.15 * (w.field_scale + fs);
  const Lanes g_len = Sqrt(gx * gx + gy * gy);
  const Lanes den = Select(floor_den > g_len, floor_den, g_len);
  const Lanes bound = ((r - ceiling) * fs - p.gw) / den + bias - w.edge_bias - p.shift;
  Lanes B = -base;
  for (int k = 0; k < 4; ++k)
    if (away[k]) B[k] = r[k] - OutlineRadius(neighbours[k]->profile, OutlinePositionToward(nnx[k], nny[k]));
  const Lanes terms = (fs * B - p.gw) / den + bias - w.edge_bias - p.shift;
  for (int k = 0; k < 4; ++k) {
    val[k] = terms[k];
    q[k] = away[k] ? bound[k] : 0.0;
    has_bound[k] = away[k] ? 1 : 0;
  }
}

#include "effect/pattern/avx2_target_end.h"

#endif  // NERILUNE_AVX2_LANES
