// The property-list bytes against their layout: header, thirteen records of
// vendor, key, id, padded length and value, in a fixed order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effect/entry/property_list.h"

namespace {

// Reads least significant byte first: 24 80 00 02 gives 0x02008024. Each byte is widened before
// its shift, because a byte of 0x80 or more shifted by 24 as an int would reach the sign bit. The
// index is not checked, so the caller makes sure that at + 4 lies within the vector.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// The four bytes as they appear in the file.
std::string CodeAt(const std::vector<uint8_t>& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

struct Property {
  std::string vendor_bytes, key_bytes;
  uint32_t id, length;
  std::vector<uint8_t> value;  // exactly length bytes
};

// Splits the resource; fails the test if the records do not fill it exactly.
std::vector<Property> Parse(const std::vector<uint8_t>& b) {
  std::vector<Property> out;
  // The header takes ten bytes: a 16-bit number at 0, a 32-bit one at 2 and the record count at 6.
  // The first record follows directly.
  size_t at = 10;
  const uint32_t count = U32At(b, 6);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_LE(at + 16, b.size());
    // EXPECT_LE records the failure but carries on, so this return is what stops the reads below
    // from running past the end. The caller then gets the records split so far.
    if (at + 16 > b.size()) return out;
    Property p;
    p.vendor_bytes = CodeAt(b, at);
    p.key_bytes = CodeAt(b, at + 4);
    p.id = U32At(b, at + 8);
    p.length = U32At(b, at + 12);
    at += 16;
    EXPECT_LE(at + p.length, b.size());
    if (at + p.length > b.size()) return out;
    p.value.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + p.length));
    at += p.length;
    out.push_back(p);
  }
  EXPECT_EQ(at, b.size()) << "records must fill the resource exactly";
  return out;
}

// Rounds the size up to a multiple of four and fills with zeros: 9 becomes 12, while 8 stays 8.
std::vector<uint8_t> Padded(std::vector<uint8_t> v) {
  v.resize((v.size() + 3) / 4 * 4, 0);
  return v;
}
// The length byte counts the characters alone, not itself or the padding. "Tavoric" gives 7 plus
// seven characters, eight bytes with nothing to add. The byte limits the text to 255 characters.
std::vector<uint8_t> Pascal(const std::string& s) {
  std::vector<uint8_t> v{static_cast<uint8_t>(s.size())};
  v.insert(v.end(), s.begin(), s.end());
  return Padded(v);
}
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return Padded(std::vector<uint8_t>(b)); }
std::vector<uint8_t> U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

TEST(PropertyList, HeaderDeclaresThirteenProperties) {
  const std::vector<uint8_t> b = BuildPropertyList();
  // Fatal on purpose, since the reads below touch bytes 0 to 9.
  ASSERT_GE(b.size(), 10u);
  EXPECT_EQ(U16At(b, 0), 1);
  EXPECT_EQ(U32At(b, 2), 0u);
  EXPECT_EQ(U32At(b, 6), 13u);
}

TEST(PropertyList, RecordsCarryTheIdentityInOrder) {
  const std::vector<uint8_t> b = BuildPropertyList();
  const std::vector<Property> props = Parse(b);
  // The loop below indexes all thirteen entries, so a shorter list has to end the test here.
  ASSERT_EQ(props.size(), 13u);

  // Keys as stored: each four-character code appears reversed.
  const struct {
    const char* stored_key;
    std::vector<uint8_t> value;
  } expected[13] = {
      {"dnik", Bytes({'T', 'K', 'F', 'e'})},
      {"eman", Pascal("Nerilune")},
      {"gtac", Pascal("Tavoric")},
      {"4668", Padded(std::vector<uint8_t>{'E', 'f', 'f', 'e', 'c', 't', 'M', 'a', 'i', 'n', 0})},
      {"RVPe", Bytes({2, 0, 0, 0})},
      {"RVSe", Bytes({13, 0, 28, 0})},
      {"REVe", U32(0x00080606)},
      {"FNIe", U32(0)},
      {"OLGe", U32(0x02008024)},
      {"2LGe", U32(0x08001409)},
      {"ANMe", Pascal("Nerilune")},
      {"LFea", U32(8)},
      {"LRUe", Pascal(NERILUNE_WEB_ADDRESS)},
  };
  for (size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE("property " + std::to_string(i + 1));
    EXPECT_EQ(props[i].vendor_bytes, "MIB8");
    EXPECT_EQ(props[i].key_bytes, expected[i].stored_key);
    EXPECT_EQ(props[i].id, 0u);
    EXPECT_EQ(props[i].length % 4, 0u);
    // Compares whole vectors, so the padding zeros and the padded length are checked along with
    // the content.
    EXPECT_EQ(props[i].value, expected[i].value);
  }
}

TEST(PropertyList, NameIsPaddedToTwelveBytes) {
  const std::vector<Property> props = Parse(BuildPropertyList());
  ASSERT_GE(props.size(), 2u);
  // One length byte, eight characters, three zero bytes.
  EXPECT_EQ(props[1].length, 12u);
  EXPECT_EQ(props[1].value[0], 8);
  EXPECT_EQ(props[1].value[9], 0);
  EXPECT_EQ(props[1].value[11], 0);
}

TEST(PropertyList, SupportAddressIsTheFullWebAddress) {
  const std::vector<Property> props = Parse(BuildPropertyList());
  ASSERT_EQ(props.size(), 13u);
  const std::vector<uint8_t>& v = props[12].value;
  ASSERT_FALSE(v.empty());
  // The length byte cuts the text off before the padding; taking the rest of the value instead
  // would append zero characters and break the comparison.
  const std::string url(v.begin() + 1, v.begin() + 1 + v[0]);
  EXPECT_EQ(url, NERILUNE_WEB_ADDRESS);
  EXPECT_NE(url.find("://"), std::string::npos);  // full form, with scheme
}

TEST(PropertyList, IsTheSameEveryTime) {
  EXPECT_EQ(BuildPropertyList(), BuildPropertyList());
  EXPECT_EQ(std::string(kPropertyListResourceType), "PIPL");
  EXPECT_EQ(kPropertyListResourceId, 16000);
}

}  // namespace
