// The few Windows services the effect uses: the process heap for all working
// memory and the processor count for the size of shading batches. On Windows
// they come from <windows.h>; elsewhere from the small stand-ins in
// win_services_stub.cpp, which live in their own shared library so that the
// effect module and the host that loads it share one heap and one set of
// test hooks, just as both share kernel32 on Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <windows.h> still defines the 16-bit pointer words "near" and "far" as
// empty macros, which would silently erase ordinary names such as a
// variable called near.
#undef near
#undef far
#else

#if defined(NERILUNE_PLATFORM_BUILD)
#define NERILUNE_PLATFORM_API __attribute__((visibility("default")))
#else
#define NERILUNE_PLATFORM_API
#endif

typedef void* HANDLE;
typedef void* LPVOID;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int BOOL;
typedef size_t SIZE_T;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define ALL_PROCESSOR_GROUPS 0xffff
#define HEAP_ZERO_MEMORY 0x00000008

extern "C" {
NERILUNE_PLATFORM_API HANDLE GetProcessHeap(void);
NERILUNE_PLATFORM_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
NERILUNE_PLATFORM_API LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes);
NERILUNE_PLATFORM_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem);
NERILUNE_PLATFORM_API DWORD GetActiveProcessorCount(WORD group);
}

// Test hooks of the stand-ins (not part of Windows). Counters cover every
// HeapAlloc / HeapReAlloc / HeapFree made by anyone in the process.
struct PlatformHeapStats {
  uint64_t allocations;    // successful HeapAlloc and HeapReAlloc calls
  uint64_t frees;          // HeapFree calls with a non-null block
  int64_t live_blocks;     // blocks allocated and not yet freed
  int64_t live_bytes;      // their total size
  uint64_t peak_bytes;     // largest live_bytes seen since the last reset
  uint64_t failures;       // requests refused by the fault hook
};
extern "C" {
// Make the n-th allocation request from now (1-based, HeapAlloc or
// HeapReAlloc) fail; 0 switches the fault off.
NERILUNE_PLATFORM_API void PlatformHeapFailNth(uint64_t n);
// Make every request from the n-th on fail (0: off).
NERILUNE_PLATFORM_API void PlatformHeapFailFrom(uint64_t n);
NERILUNE_PLATFORM_API PlatformHeapStats PlatformHeapGetStats(void);
NERILUNE_PLATFORM_API void PlatformHeapResetStats(void);
// Report this many processors from GetActiveProcessorCount (0: the machine's).
NERILUNE_PLATFORM_API void PlatformSetProcessorCount(DWORD count);
}

#endif
