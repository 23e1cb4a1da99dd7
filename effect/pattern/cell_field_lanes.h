// The cell field at a few neighbouring points at once, for the shading's
// pixels. One point's evaluation is a chain of dependent square roots,
// divisions and arc tangents; the points of a small rectangle share their
// site list, so where the processor has wide enough vectors their chains
// run side by side in its lanes, each lane doing the single-point
// evaluation's operations in its order. Every way gives the same bits.
#pragma once

#include <cstdint>

#include "effect/pattern/records.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"

// Points evaluated together.
constexpr int32_t kFieldLanes = 4;

// For k < lanes (1 .. kFieldLanes): values[k] and gradient_norms[k] are
// exactly what EvaluateCellFieldWithHalfWidth(settings, sites, n, x[k],
// y[k], c[k], scratch, &gradient_norms[k], nullptr, ...) gives.
void EvaluateCellFieldLanes(const RenderSettings& settings, CellSite* const* sites, int32_t n,
                            const double* x, const double* y, const double* c, int32_t lanes,
                            FieldScratch& scratch, double* values, double* gradient_norms);

// The ways of evaluating: point by point (every processor), or four points
// in the 256-bit registers of x86-64 processors with AVX2. The best the
// processor has is used unless a test asks for another, to hold the frames
// of all of them against each other.
enum class FieldLanesTarget { kScalar, kAvx2 };
bool FieldLanesTargetAvailable(FieldLanesTarget target);
FieldLanesTarget CurrentFieldLanesTarget();
// False (and nothing changes) when the processor lacks the target.
bool UseFieldLanesTarget(FieldLanesTarget target);
