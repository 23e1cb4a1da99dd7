// The two-octave noise wave that wobbles the shading samples. The pattern
// itself is built undisplaced; only the points where it is looked at move.
#pragma once

#include "render/render_settings.h"

struct PatternBox {
  double u_min, v_min, u_max, v_max;
};

// Unscaled displacement at (u, v); each component lies in [-1, 1].
void WaveDirection(const RenderSettings& settings, double u, double v, double* du, double* dv);

// Moves (u, v) in place by the wave; no move when the wave is off.
void DisplaceWave(const RenderSettings& settings, double* u, double* v);

// A box that contains the displaced position of every point of the box.
PatternBox WaveBound(const RenderSettings& settings, const PatternBox& box);
