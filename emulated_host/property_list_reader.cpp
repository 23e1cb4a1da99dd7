/*
 * Gets a module's property-list bytes and cuts them into separate records. ReadPropertyList fills
 * a byte vector, from a resource on Windows and a neighbouring file elsewhere, and
 * ParsePropertyList walks that vector. The two share no state, so bytes from another source parse
 * the same way.
 */
#include "emulated_host/property_list_reader.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include "effect/platform/win_services.h"
#endif

namespace emulated_host {

namespace {

// Does no bounds check: the caller must make sure that four bytes remain from `at`.
uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

}  // namespace

uint32_t FourCharCode(const char code[5]) {
  // The casts to uint8_t keep a char above 0x7F from sign-extending over the other bytes.
  return uint32_t{static_cast<uint8_t>(code[0])} << 24 | uint32_t{static_cast<uint8_t>(code[1])} << 16 |
         uint32_t{static_cast<uint8_t>(code[2])} << 8 | uint32_t{static_cast<uint8_t>(code[3])};
}

bool ReadPropertyList(const std::string& module_path, std::vector<uint8_t>* bytes) {
  bytes->clear();
#ifdef _WIN32
  HMODULE module = LoadLibraryExA(module_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  bool found = false;
  if (HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(16000), "PIPL")) {
    if (HGLOBAL loaded = LoadResource(module, res)) {
      const uint8_t* data = static_cast<const uint8_t*>(LockResource(loaded));
      const DWORD size = SizeofResource(module, res);
      if (data) {
        // Copied here because the resource's memory goes away with FreeLibrary below.
        bytes->assign(data, data + size);
        found = true;
      }
    }
  }
  FreeLibrary(module);
  return found;
#else
  std::filesystem::path path(module_path);
  path.replace_extension(".pipl");
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !bytes->empty();
#endif
}

bool ParsePropertyList(const std::vector<uint8_t>& b, std::vector<PiplProperty>* out) {
  out->clear();
  if (b.size() < 10) return false;
  const uint32_t count = ReadU32(b, 6);
  size_t at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    // `at` never passes b.size(), so the unsigned subtraction can't wrap, whereas `at + length`
    // could where size_t is 32 bits. One property with a 4-byte value needs 10 + 16 + 4 = 30
    // bytes.
    if (b.size() - at < 16) return false;
    PiplProperty p;
    p.vendor = ReadU32(b, at);
    p.key = ReadU32(b, at + 4);
    p.id = ReadU32(b, at + 8);
    const uint32_t length = ReadU32(b, at + 12);
    at += 16;
    if (b.size() - at < length) return false;
    p.value.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                   b.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    out->push_back(std::move(p));
  }
  // Bytes after the last counted property are ignored; after a false return, `out` still holds the
  // properties read before the failure.
  return true;
}

}  // namespace emulated_host
