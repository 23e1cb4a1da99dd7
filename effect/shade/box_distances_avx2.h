// The distance bounds of InitSiteBoxDistances (outline_bounds.h) for four
// sites at a time in AVX2 lanes: every whole-rectangle test starts with
// them for its whole list, two square roots a site.
#pragma once

#include <cstdint>

#include "effect/pattern/avx2_lanes.h"
#include "effect/pattern/records.h"
#include "effect/shade/pattern_box.h"

#if NERILUNE_AVX2_LANES
// near[i] and far[i] for i = 0 .. m - 1, m the largest multiple of 4 not
// above n, exactly as InitSiteBoxDistances gives them; returns m.
int32_t BoxDistancesAvx2(CellSite* const* sites, int32_t n, const PatternBox& box, double* near,
                         double* far);
#endif
