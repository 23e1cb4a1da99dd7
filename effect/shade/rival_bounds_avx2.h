// The rivals' bounds of rival_bounds.h, four at a time in AVX2 lanes.
#pragma once

#include <cstdint>

#include "effect/pattern/avx2_lanes.h"
#include "effect/shade/rival_bounds.h"

#if NERILUNE_AVX2_LANES
// RivalBounds (rival_bounds.h) in groups of four rivals.
void RivalBoundsAvx2(const RivalSpans& spans, int32_t n, int32_t w, double* lo, double* hi);
#endif
