// Shortening a site list for a small box of pattern space: the sites that
// cannot change the cell field at any point of the box are left out, so the
// many evaluations inside the box work on a few sites instead of the tile's
// whole list, with exactly the same results.
#pragma once

#include <cstdint>

#include "pattern/records.h"
#include "render/render_settings.h"
#include "shade/wave.h"

// Bounds of each listed site over a box, one entry per site (the line
// shading keeps them in its field scratch): the distance from the site's
// centre to the box's points lies in [near, far], the outline radius toward
// them in [radius_low, radius_high]; refined marks sites whose radius bounds
// were already narrowed to the directions of the box.
struct SiteBoxBounds {
  double* near;
  double* far;
  double* radius_low;
  double* radius_high;
  uint8_t* refined;
};

// The record bounds of site i over the box into entry i: near and far from
// the box's extent; the radius from the record's range (an interpolated
// outline overshoots its profile's range by at most an eighth of it, a
// circle has its radius); refined cleared.
void InitSiteBoxBounds(const CellSite& site, const PatternBox& box, int32_t i,
                       const SiteBoxBounds& bounds);

// A box's centre and its half-diagonal (a hair long): what the directions
// from sites toward the box are measured against.
struct BoxReach {
  double uc, vc, h;
};
BoxReach ReachOf(const PatternBox& box);

// The unit direction from a site toward the centre of a box, and how far
// the direction to any point of the box can stray from it: at most
// asin(h / d) for a box of half-diagonal h seen from distance d (a chord is
// no longer than its arc, and asin(t) <= 1.0472 t for t <= 0.5). Unknown
// (the zero vector, spread just over 1) when the site is close to the box.
struct SiteDirection {
  double x, y, spread;
};
// (dx, dy) is the offset from the site to the box's centre, d its length.
SiteDirection DirectionFromOffset(double dx, double dy, double d, const BoxReach& box);
SiteDirection DirectionToBox(const CellSite& site, const BoxReach& box);

// Bounds over a box of the divisor of site i's edge estimate against site
// W (fi and fw their field scales, di and dw their directions toward the
// box): the length of fi di - fw dw, never below its floor 0.15 (fi + fw)
// and never above fi + fw, with a hair of slack each way.
struct DivisorRange {
  double lo, hi;
};
DivisorRange EstimateDivisorRange(double fi, const SiteDirection& di, double fw,
                                  const SiteDirection& dw);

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
