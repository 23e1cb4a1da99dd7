// The height map's neighbour terms: for each cell around a point inside cell
// w, its edge estimate against w (val), and the quick bound of it with the
// neighbour's outline at its largest (q). Worked out for all neighbours at
// once, so that the AVX2 form can take four at a time; the height map then
// adds them up in their order.
#pragma once

#include <cstdint>

#include "effect/pattern/records.h"

// What the terms share: the point, and w's direction, own term and shift.
struct NeighbourPoint {
  double u, v;
  double nwx, nwy;  // unit direction from w's centre, 0 on the centre
  double gw;        // w's own term
  double shift;     // the line's offset times w's noise weight
};

constexpr int32_t kMaxNeighbourTerms = 24;

// For k < count: val[k], and q[k] where has_bound[k] (a neighbour whose
// centre is the point has no bound, and its val takes the base radius).
// Exactly the scalar arithmetic whichever form runs (cell_field_lanes.h
// chooses).
void NeighbourTerms(const CellSite& w, const NeighbourPoint& p, const CellSite* const* neighbours, int32_t count,
                    double* val, double* q, uint8_t* has_bound);
