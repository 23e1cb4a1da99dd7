// The height map's neighbour terms in AVX2 lanes, for
// neighbour_terms.cpp on processors that have it.
#pragma once

#include <cstdint>

#include "effect/pattern/avx2_lanes.h"
#include "effect/shade/neighbour_terms.h"

#if NERILUNE_AVX2_LANES
// NeighbourTerms for count (up to kMaxNeighbourTerms) neighbours.
void NeighbourTermsAvx2(const CellSite& w, const NeighbourPoint& p, const CellSite* const* neighbours,
                        int32_t count, double* val, double* q, uint8_t* has_bound);
#endif
