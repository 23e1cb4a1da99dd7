// The module's plug-in property list ("PiPL" resource 16000): where the host
// finds its bytes and how it reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emulated_host {

struct PiplProperty {
  uint32_t vendor = 0;  // four-character codes as 32-bit values, 'ABCD' = 0x41424344
  uint32_t key = 0;
  uint32_t id = 0;
  std::vector<uint8_t> value;  // `length` bytes, padding included
};

// Reads the property-list bytes of the module at module_path. On Windows
// they are the module's "PIPL" resource 16000; elsewhere the module's build
// leaves the same bytes in a file beside it, named like the module with the
// extension ".pipl" (Nerilune.so -> Nerilune.pipl). Returns false when
// there are none.
bool ReadPropertyList(const std::string& module_path, std::vector<uint8_t>* bytes);

// Splits the bytes into their properties (version 1 layout, little-endian);
// false if the bytes are not a complete property list.
bool ParsePropertyList(const std::vector<uint8_t>& bytes, std::vector<PiplProperty>* out);

// "kind" -> 0x6B696E64.
uint32_t FourCharCode(const char code[5]);

}  // namespace emulated_host
