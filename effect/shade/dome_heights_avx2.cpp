// Four domes at once, one in each AVX2 lane, each repeating DomeHeightOf's
// operations (dome_heights.cpp) in its order: vector divisions and square
// roots round as the scalar ones do, and the selections follow its
// branches. Only this function is compiled for AVX2 (avx2_lanes.h says
// why).
#include "effect/shade/dome_heights_avx2.h"

#if NERILUNE_AVX2_LANES

#include <immintrin.h>

#include "effect/pattern/avx2_target_begin.h"

void DomeHeightsAvx2(const RenderSettings& s, const double* b, const double* c, const double* d,
                     const double* base_radius, double* heights) {
  using avx2_lanes::Lanes;
  using avx2_lanes::Select;
  using avx2_lanes::Splat;
  using avx2_lanes::Sqrt;
  const Lanes bl = (Lanes)_mm256_loadu_pd(b), cl = (Lanes)_mm256_loadu_pd(c);
  const Lanes dl = (Lanes)_mm256_loadu_pd(d), base = (Lanes)_mm256_loadu_pd(base_radius);
  const Lanes b2 = bl * bl, c2 = cl * cl;
  const Lanes near = Select(cl < 1e30, 1.0 / (c2 * c2), Splat(0.0));
  const Lanes e = 1.0 / Sqrt(Sqrt(1.0 / (b2 * b2) + near));
  const Lanes de = dl + e;
  const Lanes k = Select(de > 0.0, 1.0 - e / de, Splat(1.0));
  const Lanes ceiling = base / (s.size_max * 0.24 + 0.5);
  const Lanes h = (1.0 - k * k) * Select(ceiling < 1.0, ceiling, Splat(1.0));
  _mm256_storeu_pd(heights, (__m256d)h);
}

#include "effect/pattern/avx2_target_end.h"

#endif  // NERILUNE_AVX2_LANES
