// Memory for a world's pixels. A 1080p frame is 8 MB: on this kind of
// machine (and in virtual machines generally) touching it page by page costs
// some two thousand page faults, 20-30 ms, as long as rendering the default
// frame itself. Large buffers therefore ask the kernel for transparent huge
// pages, which take the same bytes in a handful of faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace emulated_host {

struct PixelMemoryFree {
  void operator()(uint8_t* p) const;
};
using PixelMemory = std::unique_ptr<uint8_t[], PixelMemoryFree>;

// Uninitialised bytes, or null when memory is short. Buffers of half a huge
// page or more start on a huge-page boundary and are advised to use huge pages
// where the system has them (Linux); elsewhere, and for small buffers, this
// is a plain allocation.
PixelMemory AllocatePixelMemory(size_t bytes);

}  // namespace emulated_host
