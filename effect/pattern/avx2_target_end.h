// Closes the region effect/pattern/avx2_target_begin.h opened.
#pragma GCC diagnostic pop
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
