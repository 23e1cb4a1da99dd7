// The Windows services the effect calls (effect/platform/win_services.h), for the
// WebAssembly build: the process heap over the C allocator and one
// processor. The Linux stand-ins (effect/platform/win_services_stub.cpp) lock and
// count for many threads and for tests; a playground instance has one
// thread and no tests attached, so it needs neither.
#include <cstdlib>

#include "effect/platform/win_services.h"

namespace {
int g_heap_token = 0;  // its address is the process heap handle
}  // namespace

extern "C" {

HANDLE GetProcessHeap(void) { return &g_heap_token; }

LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
  const SIZE_T size = bytes ? bytes : 1;
  return (flags & HEAP_ZERO_MEMORY) ? std::calloc(size, 1) : std::malloc(size);
}

LPVOID HeapReAlloc(HANDLE, DWORD, LPVOID mem, SIZE_T bytes) {
  return mem ? std::realloc(mem, bytes ? bytes : 1) : nullptr;
}

BOOL HeapFree(HANDLE, DWORD, LPVOID mem) {
  std::free(mem);
  return TRUE;
}

// Shading batches are sized by this count; one instance renders on one
// thread (the page runs several instances, one per worker, on bands).
DWORD GetActiveProcessorCount(WORD) { return 1; }

}  // extern "C"
