// InitSiteBoxDistances' near and far in AVX2 lanes, one site in each. Each
// lane repeats the scalar operations in their order (differences, absolute
// values, the larger of two, squares, a square root and a product, each
// rounding as the scalar one does), so the bounds come out to the same
// bits. Only this file's functions are compiled for AVX2
// (effect/pattern/avx2_lanes.h says why).
#include "effect/shade/box_distances_avx2.h"

#if NERILUNE_AVX2_LANES

#include "effect/pattern/avx2_target_begin.h"

namespace {

using avx2_lanes::Fabs;
using avx2_lanes::Lanes;
using avx2_lanes::Select;
using avx2_lanes::Splat;
using avx2_lanes::Sqrt;

}  // namespace

int32_t BoxDistancesAvx2(CellSite* const* sites, int32_t n, const PatternBox& box, double* near,
                         double* far) {
  const Lanes u_min = Splat(box.u_min), u_max = Splat(box.u_max);
  const Lanes v_min = Splat(box.v_min), v_max = Splat(box.v_max);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Lanes x = {sites[i]->x, sites[i + 1]->x, sites[i + 2]->x, sites[i + 3]->x};
    const Lanes y = {sites[i]->y, sites[i + 1]->y, sites[i + 2]->y, sites[i + 3]->y};
    // The gap between the centre and the box along each axis, 0 inside.
    const Lanes ax = x - u_max, bx = u_min - x;
    Lanes dx = Select(bx > ax, bx, ax);
    dx = Select(dx < 0.0, Splat(0.0), dx);
    const Lanes ay = y - v_max, by = v_min - y;
    Lanes dy = Select(by > ay, by, ay);
    dy = Select(dy < 0.0, Splat(0.0), dy);
    const Lanes near4 = Sqrt(dx * dx + dy * dy) * 0.999999999999;
    // The farthest corner along each axis.
    const Lanes fu0 = Fabs(u_max - x), fu1 = Fabs(u_min - x);
    const Lanes fv0 = Fabs(v_max - y), fv1 = Fabs(v_min - y);
    const Lanes fx = Select(fu0 > fu1, fu0, fu1), fy = Select(fv0 > fv1, fv0, fv1);
    const Lanes far4 = Sqrt(fx * fx + fy * fy) * 1.000000000001;
    _mm256_storeu_pd(near + i, (__m256d)near4);
    _mm256_storeu_pd(far + i, (__m256d)far4);
  }
  return i;
}

#include "effect/pattern/avx2_target_end.h"

#endif  // NERILUNE_AVX2_LANES
