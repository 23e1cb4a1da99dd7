// Chooses how a few points' fields are evaluated: four points in AVX2 lanes
// where the processor has it, else point by point. Both give the same bits.
#include "effect/pattern/cell_field_lanes.h"

#include <atomic>

#include "effect/pattern/cell_field.h"
#include "effect/pattern/cell_field_lanes_avx2.h"

namespace {

bool ProcessorHas(FieldLanesTarget target) {
  switch (target) {
    case FieldLanesTarget::kScalar:
      return true;
    case FieldLanesTarget::kAvx2:
#if NERILUNE_AVX2_LANES
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

FieldLanesTarget BestTarget() {
  return ProcessorHas(FieldLanesTarget::kAvx2) ? FieldLanesTarget::kAvx2 : FieldLanesTarget::kScalar;
}

// Read for every few pixels; set once, or by a test between frames.
std::atomic<FieldLanesTarget> g_target{BestTarget()};

void PointByPoint(const RenderSettings& s, CellSite* const* sites, int32_t n, const double* x,
                  const double* y, const double* c, int32_t lanes, FieldScratch& scratch,
                  double* values, double* gradient_norms) {
  for (int32_t k = 0; k < lanes; ++k)
    values[k] = EvaluateCellFieldWithHalfWidth(s, sites, n, x[k], y[k], c[k], scratch,
                                               &gradient_norms[k], nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

bool FieldLanesTargetAvailable(FieldLanesTarget target) { return ProcessorHas(target); }

FieldLanesTarget CurrentFieldLanesTarget() { return g_target.load(std::memory_order_relaxed); }

bool UseFieldLanesTarget(FieldLanesTarget target) {
  if (!ProcessorHas(target)) return false;
  g_target.store(target, std::memory_order_relaxed);
  return true;
}

void EvaluateCellFieldLanes(const RenderSettings& s, CellSite* const* sites, int32_t n,
                            const double* x, const double* y, const double* c, int32_t lanes,
                            FieldScratch& scratch, double* values, double* gradient_norms) {
  if (lanes < 1) return;
  if (lanes > kFieldLanes) lanes = kFieldLanes;
#if NERILUNE_AVX2_LANES
  // A scratch that could not grow keeps the single-point code's
  // (truncated) evaluation.
  if (n >= 1 && n <= kMaxLaneSites && CurrentFieldLanesTarget() == FieldLanesTarget::kAvx2) {
    ReserveFieldScratch(scratch, n);
    if (FieldScratchCapacity(scratch) >= static_cast<uint64_t>(n))
      return EvaluateCellFieldLanesAvx2(s, sites, n, x, y, c, lanes, values, gradient_norms);
  }
#endif
  PointByPoint(s, sites, n, x, y, c, lanes, scratch, values, gradient_norms);
}
