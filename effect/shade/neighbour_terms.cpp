#include "effect/shade/neighbour_terms.h"

#include <cmath>

#include "effect/pattern/cell_field_lanes.h"
#include "effect/pattern/outline_profile.h"
#include "effect/shade/neighbour_terms_avx2.h"

namespace {

void OneTerm(const CellSite& w, const NeighbourPoint& p, const CellSite& n, double* val, double* q,
             uint8_t* has_bound) {
  const double dx = p.u - n.x, dy = p.v - n.y;
  const double r = std::sqrt(dx * dx + dy * dy);
  double nnx = 0.0, nny = 0.0;
  if (r >= 1e-12) {
    nnx = dx / r;
    nny = dy / r;
  }
  const double gx = n.field_scale * nnx - w.field_scale * p.nwx;
  const double gy = n.field_scale * nny - w.field_scale * p.nwy;
  // Like directions at equal scales bring g_len to 0, and this floor keeps the divisor up: scales
  // 1 and 1 give 0.3, against 2 for opposite directions.
  const double floor_den = 0.15 * (w.field_scale + n.field_scale);
  const double g_len = std::sqrt(gx * gx + gy * gy);
  const double den = floor_den > g_len ? floor_den : g_len;
  double B;
  // The larger radius lowers the numerator over the same den, so q does not exceed val beyond
  // rounding.
  if (r >= 1e-12) {
    // The quick bound has the outline at its largest.
    const double r_out = OutlineRadiusCeiling(n) + 1e-9;
    *q = ((r - r_out) * n.field_scale - p.gw) / den + n.edge_bias - w.edge_bias - p.shift;
    *has_bound = 1;
    B = r - OutlineRadius(n.profile, OutlinePositionToward(nnx, nny));
  } else {
    *q = 0.0;
    *has_bound = 0;
    B = -n.base_radius;
  }
  *val = (n.field_scale * B - p.gw) / den + n.edge_bias - w.edge_bias - p.shift;
}

}  // namespace

void NeighbourTerms(const CellSite& w, const NeighbourPoint& p, const CellSite* const* neighbours, int32_t count,
                    double* val, double* q, uint8_t* has_bound) {
#if NERILUNE_AVX2_LANES
  if (CurrentFieldLanesTarget() == FieldLanesTarget::kAvx2 && count <= kMaxNeighbourTerms)
    return NeighbourTermsAvx2(w, p, neighbours, count, val, q, has_bound);
#endif
  for (int32_t k = 0; k < count; ++k) OneTerm(w, p, *neighbours[k], val + k, q + k, has_bound + k);
}
