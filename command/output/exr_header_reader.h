// Reading what an OpenEXR file says about itself (its settings text, where
// its blocks lie) without trusting it: through OpenEXR's C core, whose
// reader leaves the block table alone until asked, with an allocator that
// refuses any single request over kMaxExrAllocation. A crafted header of a
// hundred bytes can otherwise claim a data window of billions of lines and
// have the reader take gigabytes before it finds out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nerilune_command {

constexpr size_t kMaxExrAllocation = size_t{64} << 20;

// The settings text (exr_settings_attributes.h), empty when the file has none.
bool ReadExrDescription(const std::string& path, std::string* text, std::string* error);

// Every block of the (scan-line) file, as its block table names it, lies
// within its file_size bytes.
bool ExrBlocksAreWhole(const std::string& path, uint64_t file_size);

}  // namespace nerilune_command
