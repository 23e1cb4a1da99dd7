// Property-list bytes. Integers are little-endian; a four-character code is
// the integer whose most significant byte is its first character, so its
// bytes appear reversed in the file ("8BIM" is stored as "MIB8").
#include "effect/entry/property_list.h"

#include <cstring>

#include "effect/entry/effect_identity.h"

namespace {

constexpr uint32_t FourCC(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A length byte and the characters, no terminator. A Pascal string holds at
// most 255 characters.
std::vector<uint8_t> PascalString(const char* text) {
  size_t n = std::strlen(text);
  if (n > 255) n = 255;
  std::vector<uint8_t> value(n + 1);
  value[0] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) value[i + 1] = static_cast<uint8_t>(text[i]);
  return value;
}

std::vector<uint8_t> ZeroTerminated(const char* text) {
  std::vector<uint8_t> value(text, text + std::strlen(text));
  value.push_back(0);
  return value;
}

std::vector<uint8_t> U32Value(uint32_t v) {
  std::vector<uint8_t> value;
  PutU32(value, v);
  return value;
}

std::vector<uint8_t> TwoU16Value(uint16_t first, uint16_t second) {
  std::vector<uint8_t> value;
  PutU16(value, first);
  PutU16(value, second);
  return value;
}

// One record: vendor, key, id 0, the padded length, then the value and zero
// bytes up to that length.
void PutProperty(std::vector<uint8_t>& out, uint32_t key, const std::vector<uint8_t>& value) {
  const uint32_t padded = static_cast<uint32_t>((value.size() + 3) / 4 * 4);
  PutU32(out, FourCC("8BIM"));
  PutU32(out, key);
  PutU32(out, 0);
  PutU32(out, padded);
  out.insert(out.end(), value.begin(), value.end());
  out.resize(out.size() + (padded - value.size()), 0);
}

}  // namespace

std::vector<uint8_t> BuildPropertyList() {
  using namespace identity;
  std::vector<uint8_t> out;
  PutU16(out, 1);   // version
  PutU32(out, 0);   // reserved
  PutU32(out, 13);  // property count
  PutProperty(out, FourCC("kind"), U32Value(static_cast<uint32_t>(kKind)));
  PutProperty(out, FourCC("name"), PascalString(kDisplayName));
  PutProperty(out, FourCC("catg"), PascalString(kCategory));
  // Entry point of the x86-64 Windows code.
  PutProperty(out, FourCC("8664"), ZeroTerminated(kEntryPointName));
  PutProperty(out, FourCC("ePVR"), TwoU16Value(2, 0));  // property-list version
  PutProperty(out, FourCC("eSVR"), TwoU16Value(static_cast<uint16_t>(kApiVersionMajor),
                                               static_cast<uint16_t>(kApiVersionMinor)));
  PutProperty(out, FourCC("eVER"), U32Value(kEffectVersion));
  PutProperty(out, FourCC("eINF"), U32Value(0));
  PutProperty(out, FourCC("eGLO"), U32Value(static_cast<uint32_t>(kOutFlags)));
  PutProperty(out, FourCC("eGL2"), U32Value(static_cast<uint32_t>(kOutFlags2)));
  PutProperty(out, FourCC("eMNA"), PascalString(kMatchName));
  PutProperty(out, FourCC("aeFL"), U32Value(static_cast<uint32_t>(kReservedInfo)));
  PutProperty(out, FourCC("eURL"), PascalString(kWebAddress));
  return out;
}
