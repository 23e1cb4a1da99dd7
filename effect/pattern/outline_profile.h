// The outline of a shaped cell between its 48 radii: the Catmull-Rom curve
// through them, segment k running from direction k (t = 0) to k + 1
// (t = 1). The cell field, the height map and the bounds of the shading all
// interpolate it through these functions, so they agree to the last bit.
#pragma once

#include <cmath>
#include <cstdint>

#include "effect/pattern/outline_directions.h"
#include "effect/pattern/records.h"

struct ProfileSegment {
  double p1, c1, c2, c3;
  double At(double t) const { return p1 + 0.5 * t * (c1 + t * (c2 + t * c3)); }
};

// The segment from p1 to p2, with p0 and p3 the values before and after.
inline ProfileSegment SegmentThrough(double p0, double p1, double p2, double p3) {
  return {p1, p2 - p0, 2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3, 3.0 * (p1 - p2) + p3 - p0};
}

// The segment through values[k - 1], [k], [k + 1], [k + 2] of a ring (one
// remainder, then steps around the ring).
inline ProfileSegment SegmentOf(const double* values, int32_t k) {
  const int32_t m0 = RingIndex(k - 1), m1 = RingNext(m0), m2 = RingNext(m1), m3 = RingNext(m2);
  return SegmentThrough(values[m0], values[m1], values[m2], values[m3]);
}

// Where a direction falls on the outline: its segment (0 .. 48, 48 being
// segment 0 again) and the position t inside it.
struct OutlinePosition {
  int32_t segment;
  double t;
};

// The position of the direction (dx, dy), which need not be of unit length.
inline OutlinePosition OutlinePositionToward(double dx, double dy) {
  double h = std::atan2(dy, dx) * kDirectionsPerRadian;
  if (h < 0.0) h += kOutlineDirections;
  const double l = std::floor(h);
  return {static_cast<int32_t>(l), h - l};
}

// The interpolated radius at a position of the outline.
inline double OutlineRadius(const double* profile, OutlinePosition at) {
  return SegmentOf(profile, at.segment).At(at.t);
}

// The curve overshoots the range of the radii it passes through by at most
// an eighth of that range; these bound the radius in every direction.
constexpr double kOutlineOvershoot = 0.125;
inline double OutlineOvershoot(const CellSite& site) {
  return kOutlineOvershoot * (site.max_radius - site.min_radius);
}
inline double OutlineRadiusCeiling(const CellSite& site) {
  return site.max_radius + OutlineOvershoot(site);
}
inline double OutlineRadiusFloor(const CellSite& site) {
  return site.min_radius - OutlineOvershoot(site);
}
