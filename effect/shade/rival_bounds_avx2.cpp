// RivalBound (rival_bounds.h) for four rivals in the lanes of AVX2
// registers. Each lane repeats its operations in their order, in IEEE
// double precision (square roots, divisions, products and sums round as the
// scalar ones do; comparisons and selections follow its branches), so every
// bound comes out to the same bits. Only this file's functions are compiled
// for AVX2 (effect/pattern/avx2_lanes.h says why).
#include "effect/shade/rival_bounds_avx2.h"

#if NERILUNE_AVX2_LANES

#include "effect/pattern/avx2_target_begin.h"

namespace {

using avx2_lanes::Lanes;
using avx2_lanes::Select;
using avx2_lanes::Splat;
using avx2_lanes::Sqrt;

__attribute__((always_inline)) inline Lanes Load(const double* p) {
  return (Lanes)_mm256_loadu_pd(p);
}

}  // namespace

void RivalBoundsAvx2(const RivalSpans& s, int32_t n, int32_t w, double* lo, double* hi) {
  const Lanes fw = Splat(s.field_scale[w]), wx = Splat(s.dir_x[w]), wy = Splat(s.dir_y[w]);
  const Lanes w_spread = Splat(s.spread[w]), w_lo = Splat(s.value_lo[w]), w_hi = Splat(s.value_hi[w]);
  const Lanes w_bias = Splat(s.edge_bias[w]);
  for (int32_t j = 0; j < n; j += 4) {
    const Lanes fi = Load(s.field_scale + j);
    // EstimateDivisorRange(fi, di, fw, dw).
    const Lanes gx = fi * Load(s.dir_x + j) - fw * wx, gy = fi * Load(s.dir_y + j) - fw * wy;
    const Lanes g = Sqrt(gx * gx + gy * gy);
    const Lanes spread = fi * Load(s.spread + j) + fw * w_spread;
    const Lanes sum = fw + fi;
    const Lanes floor = sum * 0.15;
    const Lanes g_lo = g - spread;
    const Lanes g_up = g + spread;
    const Lanes g_hi = Select(g_up < sum, g_up, sum);
    const Lanes d_lo = Select(floor > g_lo, floor, g_lo) * (1.0 - 1e-9);
    const Lanes d_hi = Select(floor > g_hi, floor, g_hi) * (1.0 + 1e-9);
    const Lanes n_lo = Load(s.value_lo + j) - w_hi;
    const Lanes n_hi = Load(s.value_hi + j) - w_lo;
    const Lanes bias = Load(s.edge_bias + j) - w_bias;
    const Lanes r_lo = n_lo / Select(n_lo >= 0.0, d_hi, d_lo) + bias;
    const Lanes r_hi = n_hi / Select(n_hi >= 0.0, d_lo, d_hi) + bias;
    _mm256_storeu_pd(lo + j, (__m256d)r_lo);
    _mm256_storeu_pd(hi + j, (__m256d)r_hi);
  }
}

#include "effect/pattern/avx2_target_end.h"

#endif  // NERILUNE_AVX2_LANES
