// Line coverage of "Full Pattern" and "Lines Only": 0 inside a cell, 1 on a
// line. Whole rectangles that lie provably inside one cell are settled by a
// bound test without evaluating the field; the rest is quartered down to
// 4 x 4 pixels (2 x 2 where a line only passes near) and evaluated pixel by
// pixel.
#pragma once

#include <cstdint>

#include "pattern/records.h"
#include "render/render_context.h"
#include "render/work_buffers.h"
#include "shade/wave.h"

// Writes every pixel of [x0, x1) x [y0, y1) once through WriteOutputPixel.
void ShadeLineRect(const RenderContext& context, TileScratch& tile, int32_t x0, int32_t y0,
                   int32_t x1, int32_t y1);

// Tightens [radius_low, radius_high] of a site to the outline directions
// under which its centre sees the test box. Runs at most once per site and
// test (refined marks it); circles and sites whose centre lies in the box
// keep their bounds.
void RefineRadiusBounds(const CellSite& site, const PatternBox& test_box, double* radius_low,
                        double* radius_high, uint8_t* refined);

// The outline bounds of a shaped site toward a box at least twice its
// half-diagonal h away: (dx, dy) is the offset from the centre to the box's
// centre, d its length. Seen from the centre the box lies within
// asin(h / d) <= 1.0472 h / d of that direction, one angle instead of five.
void FarBoxRadiusBounds(const CellSite& site, double dx, double dy, double d, double h,
                        double* radius_low, double* radius_high);

// Bounds of the interpolated outline over the directions [lo, hi], in units
// of the 48 profile directions (lo <= hi): written only when the range
// spans fewer than 47 directions; otherwise the given bounds stay.
void ProfileRangeBounds(const double* profile, double lo, double hi, double* radius_low,
                        double* radius_high);
