// Bounds of the line-width noise over a box.
//
// Inside one square of the noise lattice the value noise is bilinear in the
// faded coordinates, and the fade never falls, so over any rectangle of the
// square the noise lies between its values at the rectangle's four corners.
// The multiplier never falls when an octave rises, so the octaves' largest
// values give its largest value. Rounding moves each computed value by a few
// units in the last place at most; the margins below are far wider.
#include "effect/shade/line_width_bound.h"

#include <cmath>

namespace {

constexpr double kNoiseMargin = 1e-12;

// The largest value of one octave over [x0, x1] x [y0, y1] of noise space;
// 1 (the noise's own ceiling) when the box covers more than 2 x 2 squares.
double OctaveHigh(uint32_t state, const NoiseWrap& wrap, const NoisePoint& lo, const NoisePoint& hi,
                  ValueNoiseCache& cache) {
  const double fx0 = std::floor(lo.x), fx1 = std::floor(hi.x);
  const double fy0 = std::floor(lo.y), fy1 = std::floor(hi.y);
  if (!(fx1 - fx0 <= 1.0 && fy1 - fy0 <= 1.0)) return 1.0;  // also a NaN or huge box
  if (!(fx0 > -2e9 && fx1 < 2e9 && fy0 > -2e9 && fy1 < 2e9)) return 1.0;
  double highest = 0.0;
  for (double fy = fy0; fy <= fy1; fy += 1.0) {
    const double ty[2] = {fy == fy0 ? lo.y - fy0 : 0.0, fy == fy1 ? hi.y - fy1 : 1.0};
    for (double fx = fx0; fx <= fx1; fx += 1.0) {
      const double tx[2] = {fx == fx0 ? lo.x - fx0 : 0.0, fx == fx1 ? hi.x - fx1 : 1.0};
      // Sampling the square's own first corner brings its lattice values
      // into the cache; the sub-rectangle's corners then blend them.
      ValueNoise(state, fx, fy, cache, wrap);
      for (double y : ty)
        for (double x : tx) {
          const double v = ValueNoiseBlend(cache.corners, x, y);
          if (v > highest) highest = v;
        }
    }
  }
  const double h = highest + kNoiseMargin;
  return h < 1.0 ? h : 1.0;
}

}  // namespace

double LineWidthNoiseCeiling(const RenderSettings& s) {
  if (s.line_variation <= 0.0) return 1.0;
  return std::exp(0.62 * s.line_variation) * 1.000000001;
}

double LineWidthNoiseFloor(const RenderSettings& s) {
  return s.line_variation > 0.0 ? LineWidthFromOctaves(s, 0.0, 0.0, 0.0) : 1.0;
}

double LineWidthNoiseHigh(const RenderSettings& s, const PatternBox& box,
                          ValueNoiseCache cache[3]) {
  const double ceiling = LineWidthNoiseCeiling(s);
  if (s.line_variation <= 0.0) return ceiling;
  // The multiplier rises with each octave only while the width ratios are
  // not negative.
  if (!(s.line_ratio_narrow >= 0.0 && s.line_ratio_wide >= 0.0)) return ceiling;
  double n[3];
  for (int k = 0; k < 3; ++k) {
    const bool periodic = s.tile_columns > 0;
    const NoisePoint lo = periodic ? PeriodicLineWidthOctavePoint(s, k, box.u_min, box.v_min)
                                   : LineWidthOctavePoint(s, k, box.u_min, box.v_min);
    const NoisePoint hi = periodic ? PeriodicLineWidthOctavePoint(s, k, box.u_max, box.v_max)
                                   : LineWidthOctavePoint(s, k, box.u_max, box.v_max);
    n[k] = OctaveHigh(HashSeed(static_cast<uint32_t>(s.line_seeds[k])), s.line_octaves[k].wrap, lo, hi,
                      cache[k]);
  }
  const double high = LineWidthFromOctaves(s, n[0], n[1], n[2]) * 1.000000001;
  return high < ceiling ? high : ceiling;
}
