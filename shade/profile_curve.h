// The Catmull-Rom curve through a cell's 48 outline radii, as the cell field
// interpolates it: segment k runs from direction k (t = 0) to k + 1 (t = 1).
#pragma once

#include <cstdint>

struct ProfileSegment {
  double p1, c1, c2, c3;
  double At(double t) const { return p1 + 0.5 * t * (c1 + t * (c2 + t * c3)); }
};

// Direction j of a 48-entry ring, for any j (non-negative remainder).
inline int32_t RingIndex(int32_t j) {
  int32_t m = j % 48;
  return m < 0 ? m + 48 : m;
}

// The segment from p1 to p2, with p0 and p3 the values before and after.
inline ProfileSegment SegmentThrough(double p0, double p1, double p2, double p3) {
  return {p1, p2 - p0, 2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3, 3.0 * (p1 - p2) + p3 - p0};
}

// The next direction of the ring after direction m (0 <= m < 48).
inline int32_t RingNext(int32_t m) { return m == 47 ? 0 : m + 1; }

// The segment through values[k - 1], [k], [k + 1], [k + 2] of a ring (one
// remainder, then steps around the ring).
inline ProfileSegment SegmentOf(const double* values, int32_t k) {
  const int32_t m0 = RingIndex(k - 1), m1 = RingNext(m0), m2 = RingNext(m1), m3 = RingNext(m2);
  return SegmentThrough(values[m0], values[m1], values[m2], values[m3]);
}

constexpr double kDirectionsPerRadian = 7.639437268410976;  // 48 / (2 pi)
