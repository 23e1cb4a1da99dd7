// Wave displacement and its bound over a box.
#include "effect/shade/wave.h"

#include <cmath>

#include "effect/pattern/hash_noise.h"

namespace {

// noise(k, state, x, y) samples octave k of the four; kPeriodic takes the
// octaves of a repeating pattern, refitted to its period.
template <bool kPeriodic, typename Noise>
void WaveDirectionWith(const RenderSettings& s, double u, double v, double* du, double* dv,
                       Noise&& noise) {
  const double U = u * s.cell_scale * s.wave_frequency;
  const double V = v * s.cell_scale * s.wave_frequency;
  const double ex = s.evolution_x, ey = s.evolution_y;
  const auto wave = [&](int k, double x, double y) {
    return noise(k, HashSeed(static_cast<uint32_t>(s.wave_seeds[k])), x, y);
  };
  // A broad octave and a finer one; the evolution phase slides both along a
  // circle, so a full turn of "Evolution" comes back to the same wave.
  const double bx = kPeriodic ? s.wave_octaves[0].x : 0.8, by = kPeriodic ? s.wave_octaves[0].y : 0.8;
  const double fx = kPeriodic ? s.wave_octaves[1].x : 2.1, fy = kPeriodic ? s.wave_octaves[1].y : 2.1;
  *du = 0.7 * (2.0 * wave(0, bx * U + ex, by * V + ey) - 1.0) +
        0.3 * (2.0 * wave(1, fx * U - 1.3 * ey, fy * V + 1.3 * ex) - 1.0);
  *dv = 0.7 * (2.0 * wave(2, bx * U - ey, by * V + ex) - 1.0) +
        0.3 * (2.0 * wave(3, fx * U + 1.3 * ex, fy * V + 1.3 * ey) - 1.0);
}

void Displace(const RenderSettings& s, double du, double dv, double* u, double* v) {
  *u = *u + s.wave_displacement * du * s.inv_cell_scale;
  *v = *v + dv * s.wave_displacement * s.inv_cell_scale;
}

PatternBox BoundAround(const RenderSettings& s, const PatternBox& box, double du, double dv);

// A repeating pattern takes the wrapping noise (noises 0 and 2 sample the
// broad octave, 1 and 3 the fine one), out of line so that the plain
// pattern's samples carry nothing of it but the test that picks it.
__attribute__((noinline)) void PeriodicWaveDirection(const RenderSettings& s, double u, double v, double* du,
                                                     double* dv) {
  WaveDirectionWith<true>(s, u, v, du, dv, [&s](int k, uint32_t state, double x, double y) {
    return ValueNoise(state, x, y, s.wave_octaves[k & 1].wrap);
  });
}

__attribute__((noinline)) void PeriodicWaveDirection(const RenderSettings& s, double u, double v, double* du,
                                                     double* dv, WaveNoiseCache& cache) {
  WaveDirectionWith<true>(s, u, v, du, dv, [&s, &cache](int k, uint32_t state, double x, double y) {
    return ValueNoise(state, x, y, cache.octave[k], s.wave_octaves[k & 1].wrap);
  });
}

}  // namespace

void WaveDirection(const RenderSettings& s, double u, double v, double* du, double* dv) {
  if (s.tile_columns > 0) {
    PeriodicWaveDirection(s, u, v, du, dv);
    return;
  }
  WaveDirectionWith<false>(s, u, v, du, dv, [](int, uint32_t state, double x, double y) {
    return ValueNoise(state, x, y);
  });
}

void WaveDirection(const RenderSettings& s, double u, double v, double* du, double* dv,
                   WaveNoiseCache& cache) {
  if (s.tile_columns > 0) {
    PeriodicWaveDirection(s, u, v, du, dv, cache);
    return;
  }
  WaveDirectionWith<false>(s, u, v, du, dv, [&cache](int k, uint32_t state, double x, double y) {
    return ValueNoise(state, x, y, cache.octave[k]);
  });
}

void DisplaceWave(const RenderSettings& s, double* u, double* v) {
  if (s.wave_displacement <= 0.0) return;
  double du, dv;
  WaveDirection(s, *u, *v, &du, &dv);
  Displace(s, du, dv, u, v);
}

void DisplaceWave(const RenderSettings& s, double* u, double* v, WaveNoiseCache& cache) {
  if (s.wave_displacement <= 0.0) return;
  double du, dv;
  WaveDirection(s, *u, *v, &du, &dv, cache);
  Displace(s, du, dv, u, v);
}

PatternBox WaveBound(const RenderSettings& s, const PatternBox& box) {
  if (s.wave_displacement <= 0.0) return box;
  double du, dv;
  WaveDirection(s, (box.u_min + box.u_max) / 2.0, (box.v_min + box.v_max) / 2.0, &du, &dv);
  return BoundAround(s, box, du, dv);
}

PatternBox WaveBound(const RenderSettings& s, const PatternBox& box, WaveNoiseCache& cache) {
  if (s.wave_displacement <= 0.0) return box;
  double du, dv;
  WaveDirection(s, (box.u_min + box.u_max) / 2.0, (box.v_min + box.v_max) / 2.0, &du, &dv, cache);
  return BoundAround(s, box, du, dv);
}

namespace {

// The box moved by the wave at its centre, grown by how differently its
// other points can move.
PatternBox BoundAround(const RenderSettings& s, const PatternBox& box, double du, double dv) {
  const double A = s.wave_displacement * s.inv_cell_scale;
  // wave_slope (4.4625 = 0.7 * 2 * 1.875 * 0.8 + 0.3 * 2 * 1.875 * 2.1 for
  // the wave's own octaves): the steepest the two octaves can change per
  // unit of U or V (1.875 is the quintic fade's largest slope), times
  // sqrt(2) for a diagonal step. So no point of the box moves differently
  // from the centre by more than L.
  const double wu = box.u_max - box.u_min, wv = box.v_max - box.v_min;
  const double L = s.wave_slope * A * 1.4142136 * s.cell_scale * s.wave_frequency *
                   (0.5 * std::sqrt(wu * wu + wv * wv)) * 1.000001;
  PatternBox out;
  const double u0 = box.u_min + du * A - L, u0_cap = box.u_min - A;
  const double u1 = box.u_max + du * A + L, u1_cap = box.u_max + A;
  const double v0 = box.v_min + dv * A - L, v0_cap = box.v_min - A;
  const double v1 = box.v_max + dv * A + L, v1_cap = box.v_max + A;
  out.u_min = u0 > u0_cap ? u0 : u0_cap;
  out.u_max = u1 < u1_cap ? u1 : u1_cap;
  out.v_min = v0 > v0_cap ? v0 : v0_cap;
  out.v_max = v1 < v1_cap ? v1 : v1_cap;
  return out;
}

}  // namespace
