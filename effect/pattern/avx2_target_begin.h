// Opens a region of functions compiled for AVX2; effect/pattern/avx2_target_end.h
// closes it. Included after every other header of the file, so that only
// the file's own functions (lambdas and constructors included) are AVX2
// code (effect/pattern/avx2_lanes.h says why). Meant to be included once
// per region, hence no guard.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
// Vectors pass by value only between functions of the region, all inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
