// The two-octave noise wave that wobbles the shading samples. The pattern
// itself is built undisplaced; only the points where it is looked at move.
#pragma once

#include "effect/pattern/hash_noise.h"
#include "effect/render/render_settings.h"
#include "effect/shade/pattern_box.h"

// Lattice corners of the four wave octaves at the last place sampled; the
// forms below that take one give exactly the results of those that do not,
// faster for nearby samples. Zero-filled is empty; one frame's settings only.
struct WaveNoiseCache {
  ValueNoiseCache octave[4];
};

// Unscaled displacement at (u, v); each component lies in [-1, 1].
void WaveDirection(const RenderSettings& settings, double u, double v, double* du, double* dv);
void WaveDirection(const RenderSettings& settings, double u, double v, double* du, double* dv,
                   WaveNoiseCache& cache);

// Moves (u, v) in place by the wave; no move when the wave is off.
void DisplaceWave(const RenderSettings& settings, double* u, double* v);
void DisplaceWave(const RenderSettings& settings, double* u, double* v, WaveNoiseCache& cache);

// A box that contains the displaced position of every point of the box.
PatternBox WaveBound(const RenderSettings& settings, const PatternBox& box);
PatternBox WaveBound(const RenderSettings& settings, const PatternBox& box, WaveNoiseCache& cache);
