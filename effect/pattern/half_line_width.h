// The half width of the line at a pattern point: the frame's half thickness
// scaled by the line-width noise there. The cell field cuts this much line
// from every cell, so whatever hands the field a width, or bounds it over a
// box, takes it from here.
#pragma once

#include "effect/pattern/hash_noise.h"
#include "effect/render/render_settings.h"

// From the noise's value (LineWidthNoise, or a bound of it).
__attribute__((always_inline)) inline double HalfLineWidth(const RenderSettings& s, double width_noise) {
  return s.line_half_thickness * width_noise;
}

__attribute__((always_inline)) inline double LocalHalfLineWidth(const RenderSettings& s, double x, double y) {
  return HalfLineWidth(s, LineWidthNoise(s, x, y));
}

// The same through one noise cache per octave.
__attribute__((always_inline)) inline double LocalHalfLineWidth(const RenderSettings& s, double x, double y,
                                                                ValueNoiseCache cache[3]) {
  return HalfLineWidth(s, LineWidthNoise(s, x, y, cache));
}
