// The field of a pattern point against a short list of nearby sites: how
// deep the point lies inside the nearest cell once the line is cut away.
// Negative inside a cell, about the half line width on a boundary.
#pragma once

#include <cstdint>

#include "effect/pattern/hash_noise.h"
#include "effect/pattern/records.h"
#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"

// Lists this short have every outline interpolated at once: nearly every
// site would be interpolated anyway, and doing it up front turns a chain of
// choose-interpolate-choose-again steps (each waiting on an arc tangent and
// a rescan) into independent work the processor overlaps. Longer lists keep
// the lazy order, which skips most of their sites. The result is the same
// either way.
constexpr int32_t kEagerSites = 12;

// Outputs are optional (null: not written).
double EvaluateCellField(const RenderSettings& settings, CellSite* const* sites, int32_t n,
                         double x, double y, FieldScratch& scratch, double* gradient_norm,
                         int32_t* nearest_index, double* nearest_distance, double* nearest_edge,
                         double* line_offset);

// The same with the half line width c at (x, y) given by the caller, who
// must compute it as LocalHalfLineWidth(x, y) does (for instance through a
// noise cache); the results are EvaluateCellField's.
double EvaluateCellFieldWithHalfWidth(const RenderSettings& settings, CellSite* const* sites,
                                      int32_t n, double x, double y, double c,
                                      FieldScratch& scratch, double* gradient_norm,
                                      int32_t* nearest_index, double* nearest_distance,
                                      double* nearest_edge, double* line_offset);

// The cell grid of the current block, as the construction passes see it.
struct FieldContext {
  const RenderSettings* settings;
  const BandWorkspace* workspace;  // cells, cell_i0, cell_j0, cell_columns, cell_rows
};

// Addresses of the 5 x 5 lattice cells around (x, y) that lie in the cell
// grid, removed cells included; returns their number (at most 25).
int32_t GatherCellBlock(const BandWorkspace& workspace, double x, double y, CellSite** out);

// GatherCellBlock for a run of nearby points (a row of fine squares, a ring
// around a junction), which mostly share their lattice cell: the block is
// gathered again only when the point moves to another cell. Gather returns
// what GatherCellBlock(x, y) returns, the caller keeping the first `count`
// entries of out untouched between calls.
struct CellBlockCache {
  int32_t col = 0, row = 0;
  int32_t count = 0;
  bool valid = false;
  int32_t Gather(const BandWorkspace& workspace, double x, double y, CellSite** out);
  // Whether (x, y) lies in the cell of the block gathered last.
  bool Holds(double x, double y) const;
};

// EvaluateCellField over the 5 x 5 cells around the point, no outputs.
double FieldAtPoint(const FieldContext& context, double x, double y, FieldScratch& scratch);

// FieldAtPoint for a run of nearby points: the gathered block and the line
// width's noise corners carry over from one point to the next. The results
// are FieldAtPoint's; width (when given) gets LineWidthNoise at the point,
// which the field takes anyway.
class FieldProbe {
 public:
  explicit FieldProbe(const FieldContext& context) : context_(context) {}
  double At(double x, double y, FieldScratch& scratch, double* width = nullptr);
  // At() for a run of count points, into out[0 .. count): the same values,
  // points that share a block evaluated together.
  void AtRun(const double* x, const double* y, int32_t count, FieldScratch& scratch, double* out);

 private:
  FieldContext context_;
  CellBlockCache block_;
  CellSite* list_[25];
  ValueNoiseCache width_noise_[3] = {};
};

// Indices of the junction bubbles filed in every bucket overlapping the
// square of half-size r around (x, y), ascending, into scratch.bubble_hits.
int32_t QueryBubbleGrid(const BandWorkspace& workspace, double x, double y, double r,
                        PassScratch& scratch);

// Keep the nine arrays at least n (and at least 256) entries long.
void ReserveFieldScratch(FieldScratch& scratch, int32_t n);
// How many sites the arrays hold (the shortest of them). After a failed
// growth it may be fewer than asked for: the frame is then out of memory,
// and the field evaluates only the sites that fit.
uint64_t FieldScratchCapacity(const FieldScratch& scratch);
