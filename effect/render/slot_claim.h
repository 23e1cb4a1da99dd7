// The busy word of a scratch slot that several workers may reach for at
// once: claimed by exchanging 0 for 1 (acquire), freed by storing 0
// (release), on the plain int32_t the slot keeps.
//
// std::atomic_ref says this directly, but not every standard library the
// effect is built with has it: libc++ 14, which the WebAssembly build of
// the browser playground uses, lacks it. There the compiler's atomic
// builtins (GCC's and clang's alike) do the same operations; the native
// builds keep std::atomic_ref.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__cpp_lib_atomic_ref)

inline bool ClaimSlot(int32_t* busy) {
  int32_t expected = 0;
  return std::atomic_ref<int32_t>(*busy).compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                                 std::memory_order_relaxed);
}

inline void FreeSlot(int32_t* busy) { std::atomic_ref<int32_t>(*busy).store(0, std::memory_order_release); }

#else

inline bool ClaimSlot(int32_t* busy) {
  int32_t expected = 0;
  return __atomic_compare_exchange_n(busy, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

inline void FreeSlot(int32_t* busy) { __atomic_store_n(busy, 0, __ATOMIC_RELEASE); }

#endif
