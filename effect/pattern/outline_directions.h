// A cell's outline is kept as its radius toward 48 directions evenly spaced
// around its centre, direction k at the angle 2 pi k / 48; the directions
// form a ring, the one after 47 being 0.
#pragma once

#include <cstdint>

#include "effect/pattern/pi.h"

constexpr int32_t kOutlineDirections = 48;
constexpr double kDirectionsPerRadian = kOutlineDirections / kTwoPi;
static_assert(kDirectionsPerRadian == 7.639437268410976);

// The angle of direction k, in radians.
inline double OutlineDirectionAngle(int32_t k) { return 2.0 * kPi * k / kOutlineDirections; }

// Direction j of the ring, for any j (the non-negative remainder).
inline int32_t RingIndex(int32_t j) {
  const int32_t m = j % kOutlineDirections;
  return m < 0 ? m + kOutlineDirections : m;
}

// The next direction of the ring after direction m (0 <= m < 48).
inline int32_t RingNext(int32_t m) { return m == kOutlineDirections - 1 ? 0 : m + 1; }
