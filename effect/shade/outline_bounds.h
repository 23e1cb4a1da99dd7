// What a site can look like from a box of pattern space: bounds of its
// distance to the box's points, of its outline radius toward them and of
// the direction toward the box. The whole-rectangle test of the line
// shading and the site culling both reason with these bounds, so every
// margin they allow for rounding is the same in both.
#pragma once

#include <cmath>
#include <cstdint>

#include "effect/pattern/outline_profile.h"
#include "effect/pattern/records.h"
#include "effect/shade/pattern_box.h"

struct FieldScratch;

// Bounds of each listed site over a box, one entry per site (the line
// shading keeps them in its field scratch): the distance from the site's
// centre to the box's points lies in [near, far], the outline radius toward
// them in [radius_low, radius_high]; refined marks sites whose radius bounds
// were already narrowed to the directions of the box. key is room for one
// more number per site (the whole-rectangle test orders its refinements by
// it); code that does not need it may leave it null.
struct SiteBoxBounds {
  double* near;
  double* far;
  double* radius_low;
  double* radius_high;
  uint8_t* refined;
  double* key;
};

// The bounds of one box live in a field scratch's arrays, which no field
// evaluation uses while the box is looked at: entries for n sites (the
// arrays grown as needed), or false when a failed growth left them short.
bool SiteBoxBoundsIn(FieldScratch& field, int32_t n, SiteBoxBounds* bounds);

// The distance bounds of site i over the box into entry i, from the box's
// extent; refined cleared.
inline void InitSiteBoxDistances(const CellSite& site, const PatternBox& box, int32_t i,
                                 const SiteBoxBounds& b) {
  double dx = site.x - box.u_max;
  if (box.u_min - site.x > dx) dx = box.u_min - site.x;
  if (dx < 0.0) dx = 0.0;
  double dy = site.y - box.v_max;
  if (box.v_min - site.y > dy) dy = box.v_min - site.y;
  if (dy < 0.0) dy = 0.0;
  b.near[i] = std::sqrt(dx * dx + dy * dy) * 0.999999999999;
  const double fu0 = std::fabs(box.u_max - site.x), fu1 = std::fabs(box.u_min - site.x);
  const double fv0 = std::fabs(box.v_max - site.y), fv1 = std::fabs(box.v_min - site.y);
  const double fx = fu0 > fu1 ? fu0 : fu1, fy = fv0 > fv1 ? fv0 : fv1;
  b.far[i] = std::sqrt(fx * fx + fy * fy) * 1.000000000001;
  b.refined[i] = 0;
}

// InitSiteBoxDistances for sites 0 .. n - 1 of a list (four at a time
// where the processor has AVX2, to the same bits).
void InitBoxDistances(CellSite* const* sites, int32_t n, const PatternBox& box, const SiteBoxBounds& b);

// The record's radius bounds of site i into entry i: an interpolated
// outline overshoots its profile's range by at most an eighth of it, a
// circle has its radius.
inline void InitRecordRadiusBounds(const CellSite& site, int32_t i, const SiteBoxBounds& b) {
  if (site.shaped > 0) {
    const double lo = OutlineRadiusFloor(site), hi = OutlineRadiusCeiling(site);
    b.radius_low[i] = (site.base_radius < lo ? site.base_radius : lo) - 1e-9;
    b.radius_high[i] = (site.base_radius > hi ? site.base_radius : hi) + 1e-9;
  } else {
    b.radius_low[i] = site.base_radius;
    b.radius_high[i] = site.base_radius;
  }
}

// Both: the bounds of site i over the box as its record gives them.
inline void InitSiteBoxBounds(const CellSite& site, const PatternBox& box, int32_t i,
                              const SiteBoxBounds& b) {
  InitSiteBoxDistances(site, box, i, b);
  InitRecordRadiusBounds(site, i, b);
}

// A box's centre and its half-diagonal (a hair long): what the directions
// from sites toward the box are measured against.
struct BoxReach {
  double uc, vc, h;
};
inline BoxReach ReachOf(const PatternBox& box) {
  const double hu = (box.u_max - box.u_min) / 2.0, hv = (box.v_max - box.v_min) / 2.0;
  return {(box.u_min + box.u_max) / 2.0, (box.v_min + box.v_max) / 2.0,
          std::sqrt(hu * hu + hv * hv) * (1.0 + 1e-9)};
}

// The unit direction from a site toward the centre of a box, and how far
// the direction to any point of the box can stray from it: at most
// asin(h / d) for a box of half-diagonal h seen from distance d (a chord is
// no longer than its arc, and asin(t) <= 1.0472 t for t <= 0.5). Unknown
// (the zero vector, spread just over 1) when the site is close to the box.
struct SiteDirection {
  double x, y, spread;
};
// (dx, dy) is the offset from the site to the box's centre, d its length.
inline SiteDirection DirectionFromOffset(double dx, double dy, double d, const BoxReach& box) {
  if (!(d >= 2.0 * box.h && d >= 1e-9)) return {0.0, 0.0, 1.0 + 1e-9};
  return {dx / d, dy / d, 1.0472 * (box.h / d) * (1.0 + 1e-9) + 1e-12};
}
inline SiteDirection DirectionToBox(const CellSite& site, const BoxReach& box) {
  const double dx = box.uc - site.x, dy = box.vc - site.y;
  return DirectionFromOffset(dx, dy, std::sqrt(dx * dx + dy * dy), box);
}

// Bounds over a box of the divisor of site i's edge estimate against site
// W (fi and fw their field scales, di and dw their directions toward the
// box): the length of fi di - fw dw, never below its floor 0.15 (fi + fw)
// and never above fi + fw, with a hair of slack each way.
struct DivisorRange {
  double lo, hi;
};
inline DivisorRange EstimateDivisorRange(double fi, const SiteDirection& di, double fw,
                                         const SiteDirection& dw) {
  const double gx = fi * di.x - fw * dw.x, gy = fi * di.y - fw * dw.y;
  const double g = std::sqrt(gx * gx + gy * gy);
  const double spread = fi * di.spread + fw * dw.spread;
  const double floor = (fw + fi) * 0.15;
  const double g_lo = g - spread;
  const double g_hi = g + spread < fw + fi ? g + spread : fw + fi;
  return {(floor > g_lo ? floor : g_lo) * (1.0 - 1e-9), (floor > g_hi ? floor : g_hi) * (1.0 + 1e-9)};
}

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
