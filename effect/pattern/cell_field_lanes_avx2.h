// The AVX2 form of the cell field at four points, for cell_field_lanes.cpp
// only: x86-64 builds by GCC or Clang have it.
#pragma once

#include <cstdint>

#include "effect/pattern/avx2_lanes.h"
#include "effect/pattern/cell_field.h"
#include "effect/pattern/cell_field_lanes.h"

#if NERILUNE_AVX2_LANES
// The longest list this form takes (its per-site records live on the stack).
constexpr int32_t kMaxLaneSites = 64;

// EvaluateCellFieldLanes for 1 <= n <= kMaxLaneSites with a scratch that
// holds n sites (which this form does not use); the processor must have
// AVX2.
void EvaluateCellFieldLanesAvx2(const RenderSettings& settings, CellSite* const* sites, int32_t n,
                                const double* x, const double* y, const double* c, int32_t lanes,
                                double* values, double* gradient_norms);
#endif
