// The sampling points of four pixels at once: the wave's four noise octaves
// and the line width's three, blended in AVX2 lanes. Each lane repeats the
// scalar code's operations (wave.cpp, hash_noise.h) in their order; the
// lattice hashing, the integer casts and the exponential stay scalar calls.
// Only these functions are compiled for AVX2 (avx2_lanes.h says why).
#include "effect/shade/pixel_points_avx2.h"

#if NERILUNE_AVX2_LANES

#include <cmath>

#include "effect/pattern/half_line_width.h"
#include "effect/shade/pixel_to_pattern.h"

#include "effect/pattern/avx2_target_begin.h"

namespace {

using avx2_lanes::Floor;
using avx2_lanes::Lanes;
using avx2_lanes::Select;
using avx2_lanes::Splat;

// Fade of hash_noise.h.
__attribute__((always_inline)) inline Lanes FadeLanes(Lanes t) { return t * t * t * (t * (6.0 * t - 15.0) + 10.0); }

// ValueNoise(state, x, y, cache) in each lane, the cache met lane by lane.
__attribute__((always_inline)) inline Lanes NoiseLanes(uint32_t state, Lanes x, Lanes y, ValueNoiseCache& cache) {
  const Lanes fx0 = Floor(x), fy0 = Floor(y);
  Lanes v00, v10, v01, v11;
  for (int k = 0; k < 4; ++k) {
    const NoiseCorners& corners =
        CachedCorners(state, static_cast<int32_t>(fx0[k]), static_cast<int32_t>(fy0[k]), cache);
    v00[k] = corners.v00;
    v10[k] = corners.v10;
    v01[k] = corners.v01;
    v11[k] = corners.v11;
  }
  const Lanes sx = FadeLanes(x - fx0), sy = FadeLanes(y - fy0);
  const Lanes a = v00 + (v10 - v00) * sx;
  const Lanes b = v01 + (v11 - v01) * sx;
  return a + (b - a) * sy;
}

uint32_t SeedState(int32_t seed) { return HashSeed(static_cast<uint32_t>(seed)); }

}  // namespace

void PixelPointsAvx2(const RenderContext& context, const int32_t* px, const int32_t* py, int32_t lanes,
                     WaveNoiseCache& wave, ValueNoiseCache line[3], double* u, double* v, double* c) {
  const RenderSettings& s = context.settings;
  // Unused lanes repeat the first pixel.
  Lanes U, V;
  for (int k = 0; k < 4; ++k) {
    const int32_t from = k < lanes ? k : 0;
    const PatternPoint p = PixelCentreToPattern(context, px[from], py[from]);
    U[k] = p.u;
    V[k] = p.v;
  }

  // DisplaceWave: a broad octave and a finer one in each direction.
  if (s.wave_displacement > 0.0) {
    const Lanes Uw = U * s.cell_scale * s.wave_frequency;
    const Lanes Vw = V * s.cell_scale * s.wave_frequency;
    const double ex = s.evolution_x, ey = s.evolution_y;
    const Lanes n0 = NoiseLanes(SeedState(s.wave_seeds[0]), 0.8 * Uw + ex, 0.8 * Vw + ey, wave.octave[0]);
    const Lanes n1 = NoiseLanes(SeedState(s.wave_seeds[1]), 2.1 * Uw - 1.3 * ey, 2.1 * Vw + 1.3 * ex, wave.octave[1]);
    const Lanes n2 = NoiseLanes(SeedState(s.wave_seeds[2]), 0.8 * Uw - ey, 0.8 * Vw + ex, wave.octave[2]);
    const Lanes n3 = NoiseLanes(SeedState(s.wave_seeds[3]), 2.1 * Uw + 1.3 * ex, 2.1 * Vw + 1.3 * ey, wave.octave[3]);
    const Lanes du = 0.7 * (2.0 * n0 - 1.0) + 0.3 * (2.0 * n1 - 1.0);
    const Lanes dv = 0.7 * (2.0 * n2 - 1.0) + 0.3 * (2.0 * n3 - 1.0);
    U = U + s.wave_displacement * du * s.inv_cell_scale;
    V = V + dv * s.wave_displacement * s.inv_cell_scale;
  }

  // LocalHalfLineWidth: three octaves, exactly 1 without variation.
  Lanes width = Splat(1.0);
  if (s.line_variation > 0.0) {
    const Lanes a = U * s.cell_scale, b = V * s.cell_scale;
    const double ox = s.line_noise_x, oy = s.line_noise_y;
    const Lanes na = NoiseLanes(SeedState(s.line_seeds[0]), 4.6 * a + ox, 4.6 * b + oy, line[0]);
    const Lanes nb = NoiseLanes(SeedState(s.line_seeds[1]), 12.2 * a - 1.7 * oy, 12.2 * b + 1.7 * ox, line[1]);
    const Lanes nc = NoiseLanes(SeedState(s.line_seeds[2]), 30.0 * a + 2.3 * ox, 30.0 * b - 2.3 * oy, line[2]);
    const Lanes q = 2.0 * na - 1.0 + 0.15;
    const Lanes low = Select(q < 0.0, q, Splat(0.0));  // only the part below zero thins the line
    Lanes e = s.line_variation * (0.45 * s.line_ratio_narrow * (2.0 * nc - 1.0) + 1.7 * low +
                                  1.1 * s.line_ratio_wide * (2.0 * nb - 1.0));
    e = Select(e > 0.0, 0.4 * e, e);  // upward excursions are compressed
    for (int32_t k = 0; k < lanes; ++k) width[k] = std::exp(e[k]);  // unused lanes need none
  }
  for (int32_t k = 0; k < lanes; ++k) {
    u[k] = U[k];
    v[k] = V[k];
    c[k] = HalfLineWidth(s, width[k]);
  }
}

#include "effect/pattern/avx2_target_end.h"

#endif  // NERILUNE_AVX2_LANES
