// Stand-ins for the Windows process heap and processor count, over the C
// allocator, with counters and a fault hook for tests.
#define NERILUNE_PLATFORM_BUILD 1
#include "effect/platform/win_services.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::mutex g_lock;  // guards the block table and the statistics
std::unordered_map<void*, size_t>& Blocks() {
  static std::unordered_map<void*, size_t> blocks;
  return blocks;
}
PlatformHeapStats g_stats{};
uint64_t g_requests = 0;   // allocation requests since the fault was armed
uint64_t g_fail_nth = 0;
uint64_t g_fail_from = 0;
std::atomic<DWORD> g_processors{0};
int g_heap_token = 0;  // its address is the process heap handle

// Like the Windows process heap, keep freed blocks for reuse. Every frame
// allocates the same work arrays again; the C allocator's defaults hand
// large blocks back to the system at once, so each frame of a sequence would
// fault its pages in and clear them anew (some 5 % of a 1080p frame).
// Blocks up to 64 MiB come from the heap, and up to 256 MiB of free heap
// stays with the process.
#if defined(__GLIBC__)
[[maybe_unused]] const bool g_heap_tuned = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();
#endif

bool ShouldFailLocked() {
  ++g_requests;
  if (g_fail_nth != 0 && g_requests == g_fail_nth) return true;
  if (g_fail_from != 0 && g_requests >= g_fail_from) return true;
  return false;
}

void NoteLiveLocked() {
  if (g_stats.live_bytes > 0 && static_cast<uint64_t>(g_stats.live_bytes) > g_stats.peak_bytes)
    g_stats.peak_bytes = static_cast<uint64_t>(g_stats.live_bytes);
}

}  // namespace

extern "C" {

HANDLE GetProcessHeap(void) { return &g_heap_token; }

LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (ShouldFailLocked()) {
    ++g_stats.failures;
    return nullptr;
  }
  void* p = (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes ? bytes : 1, 1)
                                       : std::malloc(bytes ? bytes : 1);
  if (!p) return nullptr;
  Blocks()[p] = bytes;
  ++g_stats.allocations;
  ++g_stats.live_blocks;
  g_stats.live_bytes += static_cast<int64_t>(bytes);
  NoteLiveLocked();
  return p;
}

LPVOID HeapReAlloc(HANDLE, DWORD, LPVOID mem, SIZE_T bytes) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!mem) return nullptr;
  if (ShouldFailLocked()) {
    ++g_stats.failures;
    return nullptr;
  }
  auto it = Blocks().find(mem);
  size_t old = it == Blocks().end() ? 0 : it->second;
  void* p = std::realloc(mem, bytes ? bytes : 1);
  if (!p) return nullptr;
  if (it != Blocks().end()) Blocks().erase(it);
  Blocks()[p] = bytes;
  ++g_stats.allocations;
  g_stats.live_bytes += static_cast<int64_t>(bytes) - static_cast<int64_t>(old);
  NoteLiveLocked();
  return p;
}

BOOL HeapFree(HANDLE, DWORD, LPVOID mem) {
  if (!mem) return TRUE;
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = Blocks().find(mem);
  if (it != Blocks().end()) {
    g_stats.live_bytes -= static_cast<int64_t>(it->second);
    Blocks().erase(it);
  }
  ++g_stats.frees;
  --g_stats.live_blocks;
  std::free(mem);
  return TRUE;
}

DWORD GetActiveProcessorCount(WORD) {
  DWORD forced = g_processors.load(std::memory_order_relaxed);
  if (forced) return forced;
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

void PlatformHeapFailNth(uint64_t n) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_requests = 0;
  g_fail_nth = n;
  g_fail_from = 0;
}

void PlatformHeapFailFrom(uint64_t n) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_requests = 0;
  g_fail_nth = 0;
  g_fail_from = n;
}

PlatformHeapStats PlatformHeapGetStats(void) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_stats;
}

void PlatformHeapResetStats(void) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_stats.allocations = 0;
  g_stats.frees = 0;
  g_stats.failures = 0;
  g_stats.peak_bytes = g_stats.live_bytes > 0 ? static_cast<uint64_t>(g_stats.live_bytes) : 0;
}

void PlatformSetProcessorCount(DWORD count) { g_processors.store(count, std::memory_order_relaxed); }

}  // extern "C"
