// The rivals' bounds one by one, or four at a time where the processor has
// AVX2 (the way the cell field's lanes are chosen decides, so that tests can
// hold the two against each other).
#include "effect/shade/rival_bounds.h"

#include "effect/pattern/cell_field_lanes.h"
#include "effect/shade/rival_bounds_avx2.h"

void RivalBounds(const RivalSpans& spans, int32_t n, int32_t w, double* lo, double* hi) {
#if NERILUNE_AVX2_LANES
  if (CurrentFieldLanesTarget() == FieldLanesTarget::kAvx2) {
    RivalBoundsAvx2(spans, n, w, lo, hi);
    return;
  }
#endif
  for (int32_t j = 0; j < n; ++j) RivalBound(spans, w, j, &lo[j], &hi[j]);
}
