#include "emulated_host/pixel_memory.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace emulated_host {

#if defined(__linux__)
namespace {
constexpr size_t kHugePage = size_t{2} << 20;  // x86-64 and most arm64 kernels
// From half a huge page up, one huge page is cheaper than the faults.
constexpr size_t kHugeFrom = kHugePage / 2;
}  // namespace
#endif

void PixelMemoryFree::operator()(uint8_t* p) const { std::free(p); }

PixelMemory AllocatePixelMemory(size_t bytes) {
  if (bytes == 0) bytes = 1;
#if defined(__linux__)
  if (bytes >= kHugeFrom) {
    // aligned_alloc wants a whole number of alignments; the rounding costs
    // at most one page that is never touched.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded < bytes) return PixelMemory();  // the size wrapped
    void* p = std::aligned_alloc(kHugePage, rounded);
    // Only advice: without transparent huge pages the buffer works as is.
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return PixelMemory(static_cast<uint8_t*>(p));
  }
#endif
  return PixelMemory(static_cast<uint8_t*>(std::malloc(bytes)));
}

}  // namespace emulated_host
