#include "effect/shade/dome_heights.h"

#include <cmath>

#include "effect/pattern/cell_field_lanes.h"
#include "effect/shade/dome_heights_avx2.h"

namespace {

double InverseFourth(double a) {
  const double a2 = a * a;
  return 1.0 / (a2 * a2);
}

}  // namespace

double DomeHeightOf(const RenderSettings& s, double b, double c, double d, double base_radius) {
  // e: a smooth minimum of |b| (depth below the line) and c (distance to the
  // neighbours' influence).
  const double e = 1.0 / std::sqrt(std::sqrt(InverseFourth(b) + (c < 1e30 ? InverseFourth(c) : 0.0)));
  const double k = d + e > 0.0 ? 1.0 - e / (d + e) : 1.0;
  const double ceiling = base_radius / (s.size_max * 0.24 + 0.5);
  return (1.0 - k * k) * (ceiling < 1.0 ? ceiling : 1.0);
}

void DomeHeights(const RenderSettings& s, const double* b, const double* c, const double* d,
                 const double* base_radius, int32_t count, double* heights) {
  int32_t k = 0;
#if NERILUNE_AVX2_LANES
  if (CurrentFieldLanesTarget() == FieldLanesTarget::kAvx2)
    for (; k + 4 <= count; k += 4) DomeHeightsAvx2(s, b + k, c + k, d + k, base_radius + k, heights + k);
#endif
  for (; k < count; ++k) heights[k] = DomeHeightOf(s, b[k], c[k], d[k], base_radius[k]);
}
