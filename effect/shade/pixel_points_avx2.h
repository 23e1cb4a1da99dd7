// Where four pixels sample the pattern, in AVX2 lanes: for the pixel
// batches of line_coverage.cpp, on processors that have it.
#pragma once

#include <cstdint>

#include "effect/pattern/avx2_lanes.h"
#include "effect/pattern/hash_noise.h"
#include "effect/render/render_context.h"
#include "effect/shade/wave.h"

#if NERILUNE_AVX2_LANES
// For k < lanes (1 .. 4), pixel (px[k], py[k]) of a pattern that does not
// repeat: u[k], v[k] its centre in pattern space moved by the wave, and c[k]
// the half line width there, exactly as PixelCentreToPattern, DisplaceWave
// and LocalHalfLineWidth give them. The caches are theirs, met in the same
// order.
void PixelPointsAvx2(const RenderContext& context, const int32_t* px, const int32_t* py, int32_t lanes,
                     WaveNoiseCache& wave, ValueNoiseCache line[3], double* u, double* v, double* c);
#endif
