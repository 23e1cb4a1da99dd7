// Shortening a site list for a small box of pattern space: the sites that
// cannot change the cell field at any point of the box are left out, so the
// many evaluations inside the box work on a few sites instead of the tile's
// whole list, with exactly the same results.
#pragma once

#include <cstdint>

#include "effect/pattern/records.h"
#include "effect/render/render_settings.h"
#include "effect/shade/outline_bounds.h"
#include "effect/shade/pattern_box.h"

// The largest list CullSitesForBox shortens; longer lists are kept whole.
constexpr int32_t kMaxCulledList = 256;

// Copies into kept (room for n entries), in list order, every site that may
// be visited by the field evaluation at some point of the box or may be one
// of the two nearest rivals of a visited site, and returns their number.
// EvaluateCellField over the kept sites equals EvaluateCellField over the
// whole list, bit for bit, at every point of the box (ties are broken by
// list order, which the copy keeps). Returns n, copying everything, when
// nothing can be left out or the list is one it cannot bound.
// The bounds must hold for the box, width_high too (LineWidthNoise never
// exceeds it in the box: LineWidthNoiseHigh or LineWidthNoiseCeiling); radius
// bounds are refined here as needed.
int32_t CullSitesForBox(const RenderSettings& settings, CellSite* const* sites, int32_t n,
                        const PatternBox& box, double width_high, const SiteBoxBounds& bounds,
                        CellSite** kept);
