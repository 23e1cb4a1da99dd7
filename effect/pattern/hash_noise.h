// Integer hashes of a seed and lattice coordinates, and the value noise built
// on them. Every random choice of the pattern comes from here, so any thread
// can recompute any value in any order. The constants are part of the
// pattern's identity: changing one changes every picture.
#pragma once

#include <cmath>
#include <cstdint>

#include "effect/render/render_settings.h"

// ---- hashes ---------------------------------------------------------------------
inline uint32_t HashFinalize(uint32_t x) {
  x ^= x >> 17;
  x *= 0x34CEB52Du;
  x ^= x >> 13;
  x *= 0xA8DCA9ADu;
  return x;
}

inline uint32_t HashSeed(uint32_t s) { return HashFinalize(s * 0xAE720219u + 0xC9DF2D97u); }

inline uint32_t HashCombine(uint32_t h, uint32_t v) { return HashFinalize(v ^ h ^ (h >> 17)); }

// The row is mixed in first, then the column.
inline uint32_t LatticeHash(uint32_t state, int32_t col, int32_t row) {
  return HashCombine(HashCombine(state, static_cast<uint32_t>(row) * 0xCCDD67F3u),
                     static_cast<uint32_t>(col) * 0x20F3879Du);
}

// Lattice index i of a pattern that repeats every n cells, in [0, n); i
// itself when n is 0 (nothing repeats).
inline int32_t WrapIndex(int32_t i, int32_t n) {
  if (n <= 0) return i;
  const int32_t r = i % n;
  return r < 0 ? r + n : r;
}

// The hash of lattice cell (col, row) when the lattice repeats every
// columns x rows cells (0 x 0: never): cells a period apart hash alike, so
// every random value drawn from the hash repeats with the period.
inline uint32_t PeriodicLatticeHash(uint32_t state, int32_t col, int32_t row, int32_t columns,
                                    int32_t rows) {
  return LatticeHash(state, WrapIndex(col, columns), WrapIndex(row, rows));
}

// 24 bits of the hash as a double in [0, 1).
inline double HashUnit(uint32_t t) {
  return static_cast<double>(((t >> 8) ^ (t >> 25)) & 0xFFFFFFu) * (1.0 / 16777216.0);
}

// One lattice hash gives many independent draws through different salts.
inline double HashDraw(uint32_t h, uint32_t salt) {
  uint32_t t = (h ^ salt) * 0x34CEB52Du;
  t ^= t >> 13;
  t *= 0xA8DCA9ADu;
  return HashUnit(t);
}

// ---- value noise ------------------------------------------------------------------
// Quintic fade: first and second derivatives vanish at 0 and 1.
inline double Fade(double t) { return t * t * t * (t * (6.0 * t - 15.0) + 10.0); }

// The four lattice values around one square of the noise lattice, and the
// faded blend of them at (fx, fy) inside it. ValueNoise is the two together;
// callers that sample one square many times may keep the corners.
struct NoiseCorners {
  double v00, v10, v01, v11;
};

inline NoiseCorners ValueNoiseCorners(uint32_t state, int32_t ix, int32_t iy) {
  // The two row hashes are shared by both columns.
  const uint32_t row0 = HashCombine(state, static_cast<uint32_t>(iy) * 0xCCDD67F3u);
  const uint32_t row1 = HashCombine(state, (static_cast<uint32_t>(iy) + 1u) * 0xCCDD67F3u);
  const uint32_t c0 = static_cast<uint32_t>(ix) * 0x20F3879Du;
  const uint32_t c1 = (static_cast<uint32_t>(ix) + 1u) * 0x20F3879Du;
  return {HashUnit(HashCombine(row0, c0)), HashUnit(HashCombine(row0, c1)),
          HashUnit(HashCombine(row1, c0)), HashUnit(HashCombine(row1, c1))};
}

// The same corners for a lattice that repeats: square indices wrap, so
// the square after the last of a period is the first again. Without a wrap
// these are ValueNoiseCorners' own.
inline NoiseCorners ValueNoiseCorners(uint32_t state, int32_t ix, int32_t iy, const NoiseWrap& wrap) {
  if (wrap.columns <= 0 || wrap.rows <= 0) return ValueNoiseCorners(state, ix, iy);
  const int32_t x0 = WrapIndex(ix, wrap.columns), y0 = WrapIndex(iy, wrap.rows);
  const int32_t x1 = x0 + 1 == wrap.columns ? 0 : x0 + 1;
  const int32_t y1 = y0 + 1 == wrap.rows ? 0 : y0 + 1;
  const uint32_t row0 = HashCombine(state, static_cast<uint32_t>(y0) * 0xCCDD67F3u);
  const uint32_t row1 = HashCombine(state, static_cast<uint32_t>(y1) * 0xCCDD67F3u);
  const uint32_t c0 = static_cast<uint32_t>(x0) * 0x20F3879Du;
  const uint32_t c1 = static_cast<uint32_t>(x1) * 0x20F3879Du;
  return {HashUnit(HashCombine(row0, c0)), HashUnit(HashCombine(row0, c1)),
          HashUnit(HashCombine(row1, c0)), HashUnit(HashCombine(row1, c1))};
}

inline double ValueNoiseBlend(const NoiseCorners& c, double fx, double fy) {
  const double sx = Fade(fx), sy = Fade(fy);
  const double a = c.v00 + (c.v10 - c.v00) * sx;
  const double b = c.v01 + (c.v11 - c.v01) * sx;
  return a + (b - a) * sy;
}

inline double ValueNoise(uint32_t state, double x, double y) {
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx0), iy = static_cast<int32_t>(fy0);
  return ValueNoiseBlend(ValueNoiseCorners(state, ix, iy), x - fx0, y - fy0);
}

inline double ValueNoise(uint32_t state, double x, double y, const NoiseWrap& wrap) {
  if (wrap.columns <= 0) return ValueNoise(state, x, y);
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx0), iy = static_cast<int32_t>(fy0);
  return ValueNoiseBlend(ValueNoiseCorners(state, ix, iy, wrap), x - fx0, y - fy0);
}

// The corners of the last lattice square one noise was sampled in, so that
// nearby samples (the pixels of a tile) skip the hashing. Zero-filled is
// empty. The result is exactly ValueNoise's.
struct ValueNoiseCache {
  uint32_t state;
  int32_t ix, iy;
  uint8_t valid;
  NoiseCorners corners;
};

// The corners of square (ix, iy), hashed only when the cache holds another.
inline const NoiseCorners& CachedCorners(uint32_t state, int32_t ix, int32_t iy, ValueNoiseCache& cache) {
  if (!(cache.valid && cache.ix == ix && cache.iy == iy && cache.state == state)) {
    cache.corners = ValueNoiseCorners(state, ix, iy);
    cache.state = state;
    cache.ix = ix;
    cache.iy = iy;
    cache.valid = 1;
  }
  return cache.corners;
}

inline double ValueNoise(uint32_t state, double x, double y, ValueNoiseCache& cache) {
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx0), iy = static_cast<int32_t>(fy0);
  return ValueNoiseBlend(CachedCorners(state, ix, iy, cache), x - fx0, y - fy0);
}

// A cache serves one noise of one frame, so the wrap is the same at every
// call and only the corner hashing (a cache miss) looks at it.
inline double ValueNoise(uint32_t state, double x, double y, ValueNoiseCache& cache,
                         const NoiseWrap& wrap) {
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx0), iy = static_cast<int32_t>(fy0);
  if (!(cache.valid && cache.ix == ix && cache.iy == iy && cache.state == state)) {
    cache.corners = ValueNoiseCorners(state, ix, iy, wrap);
    cache.state = state;
    cache.ix = ix;
    cache.iy = iy;
    cache.valid = 1;
  }
  return ValueNoiseBlend(cache.corners, x - fx0, y - fy0);
}

// ---- pattern noises ------------------------------------------------------------------
// Where bubbles may appear: two octaves, contrast from "Disperse", saturated
// to [0, 1].
inline double BubbleMaskOf(const RenderSettings& s, double na, double nb) {
  const double r = (0.6 * (2.0 * na - 1.0) + 0.55 * (2.0 * nb - 1.0)) * (0.75 * s.bubble_mask_contrast) + 0.5;
  if (r < 0.0) return 0.0;
  return r < 1.0 ? r : 1.0;
}

inline double BubbleMaskNoise(const RenderSettings& s, double x, double y) {
  const NoiseOctave& a = s.bubble_octaves[0];  // 0.3 and 1.3 unless the pattern repeats
  const NoiseOctave& b = s.bubble_octaves[1];
  const double na =
      ValueNoise(HashSeed(static_cast<uint32_t>(s.bubble_seeds[0])), a.x * x + 11.3, a.y * y - 4.1, a.wrap);
  const double nb =
      ValueNoise(HashSeed(static_cast<uint32_t>(s.bubble_seeds[1])), b.x * x - 2.7, b.y * y + 8.9, b.wrap);
  return BubbleMaskOf(s, na, nb);
}

// The same through one noise cache per octave, for a run of nearby points
// (a row of fine squares shares each octave's lattice square for many
// squares running).
inline double BubbleMaskNoise(const RenderSettings& s, double x, double y, ValueNoiseCache cache[2]) {
  const NoiseOctave& a = s.bubble_octaves[0];
  const NoiseOctave& b = s.bubble_octaves[1];
  const double na = ValueNoise(HashSeed(static_cast<uint32_t>(s.bubble_seeds[0])), a.x * x + 11.3, a.y * y - 4.1,
                               cache[0], a.wrap);
  const double nb = ValueNoise(HashSeed(static_cast<uint32_t>(s.bubble_seeds[1])), b.x * x - 2.7, b.y * y + 8.9,
                               cache[1], b.wrap);
  return BubbleMaskOf(s, na, nb);
}

// Where octave k (0, 1, 2) of the line-width noise samples for the pattern
// point (x, y). Both coordinates grow with x and y, so a box of pattern space
// maps onto the box between its corners' samples.
struct NoisePoint {
  double x, y;
};

inline NoisePoint LineWidthOctavePoint(const RenderSettings& s, int k, double x, double y) {
  const double a = x * s.cell_scale, b = y * s.cell_scale;
  const double ox = s.line_noise_x, oy = s.line_noise_y;
  if (k == 0) return {4.6 * a + ox, 4.6 * b + oy};
  if (k == 1) return {12.2 * a - 1.7 * oy, 12.2 * b + 1.7 * ox};
  return {30.0 * a + 2.3 * ox, 30.0 * b - 2.3 * oy};
}

// The same for a pattern that repeats: each octave's frequencies are the
// ones refitted to the period (line_octaves), a little off 4.6, 12.2, 30.
inline NoisePoint PeriodicLineWidthOctavePoint(const RenderSettings& s, int k, double x, double y) {
  const double a = x * s.cell_scale, b = y * s.cell_scale;
  const double ox = s.line_noise_x, oy = s.line_noise_y;
  const NoiseOctave& o = s.line_octaves[k];
  if (k == 0) return {o.x * a + ox, o.y * b + oy};
  if (k == 1) return {o.x * a - 1.7 * oy, o.y * b + 1.7 * ox};
  return {o.x * a + 2.3 * ox, o.y * b - 2.3 * oy};
}

// The line-width multiplier from its three octaves' values (each in [0, 1]);
// it never falls when one of them rises, the width ratios being positive.
inline double LineWidthFromOctaves(const RenderSettings& s, double na, double nb, double nc) {
  const double q = 2.0 * na - 1.0 + 0.15;
  const double low = q < 0.0 ? q : 0.0;  // only the part below zero thins the line
  double e = s.line_variation * (0.45 * s.line_ratio_narrow * (2.0 * nc - 1.0) + 1.7 * low +
                                 1.1 * s.line_ratio_wide * (2.0 * nb - 1.0));
  if (e > 0.0) e = 0.4 * e;  // upward excursions are compressed
  return std::exp(e);
}

// Multiplier of the line width along the lines; exactly 1 without variation.
// noise(k, state, x, y) samples the k-th of its three octaves; kPeriodic
// takes the octaves of a repeating pattern.
template <bool kPeriodic, typename Noise>
__attribute__((always_inline)) inline double LineWidthNoiseWith(const RenderSettings& s, double x, double y,
                                                                Noise&& noise) {
  if (s.line_variation <= 0.0) return 1.0;
  // Spelled out octave by octave, so each octave's point folds to its own
  // straight-line arithmetic.
  const auto point = [&s, x, y](int k) {
    if constexpr (kPeriodic) return PeriodicLineWidthOctavePoint(s, k, x, y);
    else return LineWidthOctavePoint(s, k, x, y);
  };
  const NoisePoint p0 = point(0);
  const NoisePoint p1 = point(1);
  const NoisePoint p2 = point(2);
  const double na = noise(0, HashSeed(static_cast<uint32_t>(s.line_seeds[0])), p0.x, p0.y);
  const double nb = noise(1, HashSeed(static_cast<uint32_t>(s.line_seeds[1])), p1.x, p1.y);
  const double nc = noise(2, HashSeed(static_cast<uint32_t>(s.line_seeds[2])), p2.x, p2.y);
  return LineWidthFromOctaves(s, na, nb, nc);
}

// The forms for a repeating pattern, kept out of line so that the plain
// pattern's samples carry nothing of them but the test that picks them.
__attribute__((noinline)) inline double PeriodicLineWidthNoise(const RenderSettings& s, double x, double y) {
  return LineWidthNoiseWith<true>(s, x, y, [&s](int k, uint32_t state, double u, double v) {
    return ValueNoise(state, u, v, s.line_octaves[k].wrap);
  });
}

__attribute__((noinline)) inline double PeriodicLineWidthNoise(const RenderSettings& s, double x, double y,
                                                               ValueNoiseCache cache[3]) {
  return LineWidthNoiseWith<true>(s, x, y, [&s, cache](int k, uint32_t state, double u, double v) {
    return ValueNoise(state, u, v, cache[k], s.line_octaves[k].wrap);
  });
}

__attribute__((always_inline)) inline double LineWidthNoise(const RenderSettings& s, double x, double y) {
  if (s.tile_columns > 0) return PeriodicLineWidthNoise(s, x, y);
  return LineWidthNoiseWith<false>(s, x, y, [](int, uint32_t state, double u, double v) {
    return ValueNoise(state, u, v);
  });
}

// The same with one cache per octave.
__attribute__((always_inline)) inline double LineWidthNoise(const RenderSettings& s, double x, double y,
                                                            ValueNoiseCache cache[3]) {
  if (s.tile_columns > 0) return PeriodicLineWidthNoise(s, x, y, cache);
  return LineWidthNoiseWith<false>(s, x, y, [cache](int k, uint32_t state, double u, double v) {
    return ValueNoise(state, u, v, cache[k]);
  });
}

// ---- smooth minimum ---------------------------------------------------------------------
struct SmoothMinResult {
  double value;
  double weight_a;  // blend weight of a; b has 1 - weight_a
};

// Quadratic smooth minimum: the plain minimum when |a - b| >= k, 0.25k below
// both when a = b.
inline SmoothMinResult SmoothMin(double a, double b, double k) {
  if (k <= 0.0) return {a < b ? a : b, a < b ? 1.0 : 0.0};
  const double diff = std::fabs(a - b);
  const double q = (k - diff > 0.0 ? k - diff : 0.0) / k;
  const double m = a < b ? a : b;
  return {m - 0.25 * k * q * q, a < b ? 1.0 - 0.5 * q : 0.5 * q};
}
