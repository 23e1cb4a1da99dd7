// Four of the height map's domes in AVX2 lanes, for dome_heights.cpp on
// processors that have it.
#pragma once

#include "effect/pattern/avx2_lanes.h"
#include "effect/render/render_settings.h"

#if NERILUNE_AVX2_LANES
// DomeHeights for exactly four pixels.
void DomeHeightsAvx2(const RenderSettings& settings, const double* b, const double* c, const double* d,
                     const double* base_radius, double* heights);
#endif
