// Bounds over a box of every rival's edge estimate against one site: the
// inner loop of the site culling (site_culling.h), which runs it for each
// site that may be visited. The rivals' bounds are independent of each
// other, so where the processor has AVX2 four of them are worked out at
// once (rival_bounds_avx2.cpp), to the same bits.
#pragma once

#include <cstdint>

#include "effect/shade/outline_bounds.h"

// What the estimates are bounded from, one entry per site of the list:
// bounds of the value (distance minus radius, times the field scale) over
// the box, the direction toward the box (x, y and its spread), the field
// scale and the edge bias.
struct RivalSpans {
  const double* value_lo;
  const double* value_hi;
  const double* dir_x;
  const double* dir_y;
  const double* spread;
  const double* field_scale;
  const double* edge_bias;
};

// The bounds of rival j's edge estimate against site w: numerator bounds
// over the divisor bounds of EstimateDivisorRange, the divisor picked by
// the numerator's sign.
inline void RivalBound(const RivalSpans& s, int32_t w, int32_t j, double* lo, double* hi) {
  const double n_lo = s.value_lo[j] - s.value_hi[w];
  const double n_hi = s.value_hi[j] - s.value_lo[w];
  const DivisorRange d = EstimateDivisorRange(s.field_scale[j], {s.dir_x[j], s.dir_y[j], s.spread[j]},
                                              s.field_scale[w], {s.dir_x[w], s.dir_y[w], s.spread[w]});
  const double bias = s.edge_bias[j] - s.edge_bias[w];
  *lo = n_lo / (n_lo >= 0.0 ? d.hi : d.lo) + bias;
  *hi = n_hi / (n_hi >= 0.0 ? d.lo : d.hi) + bias;
}

// Room the arrays need past their n entries: the lanes work on whole
// groups of four, the last one filled up with copies of any entry.
constexpr int32_t kRivalPadding = 3;

// RivalBound for every j < n into lo[j] and hi[j] (entry w means nothing).
// Entries up to the next multiple of 4 may be written too: the arrays of
// spans and both outputs need kRivalPadding entries of room past n, those
// of spans filled with finite numbers.
void RivalBounds(const RivalSpans& spans, int32_t n, int32_t w, double* lo, double* hi);
