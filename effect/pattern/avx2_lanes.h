// Four doubles in one AVX2 register, for the code that evaluates four
// pixels at once (cell_field_lanes_avx2.cpp, effect/shade/pixel_points_avx2.cpp).
// Each operation rounds exactly as its scalar counterpart does.
//
// The helpers carry their own target attribute, and the files that use them
// compile their functions for AVX2 with a target pragma, not a flag: no
// inline function the rest of the module shares is ever emitted with AVX2
// instructions, and they all run only where the processor has it.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NERILUNE_AVX2_LANES 1
#else
#define NERILUNE_AVX2_LANES 0
#endif

#if NERILUNE_AVX2_LANES
#include <immintrin.h>

// The helpers pass 256-bit vectors by value; they are always inlined into
// functions compiled for AVX2, so no call between differently compiled code
// passes one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

#define NERILUNE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace avx2_lanes {

typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
typedef int64_t Mask __attribute__((vector_size(4 * sizeof(int64_t))));

NERILUNE_AVX2_INLINE Lanes Splat(double v) { return Lanes{v, v, v, v}; }
NERILUNE_AVX2_INLINE Mask AllLanes() { return Mask{-1, -1, -1, -1}; }
NERILUNE_AVX2_INLINE Mask NoLanes() { return Mask{0, 0, 0, 0}; }
// Per lane: m ? a : b (m is all ones or all zeros in each lane).
NERILUNE_AVX2_INLINE Lanes Select(Mask m, Lanes a, Lanes b) { return (Lanes)((m & (Mask)a) | (~m & (Mask)b)); }
NERILUNE_AVX2_INLINE bool Any(Mask m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }
NERILUNE_AVX2_INLINE Lanes Sqrt(Lanes v) { return (Lanes)_mm256_sqrt_pd((__m256d)v); }
NERILUNE_AVX2_INLINE Lanes Floor(Lanes v) { return (Lanes)_mm256_floor_pd((__m256d)v); }
NERILUNE_AVX2_INLINE Lanes Fabs(Lanes v) {
  const int64_t magnitude = INT64_MAX;  // every bit but the sign
  return (Lanes)((Mask)v & Mask{magnitude, magnitude, magnitude, magnitude});
}

}  // namespace avx2_lanes

#pragma GCC diagnostic pop

#endif  // NERILUNE_AVX2_LANES
