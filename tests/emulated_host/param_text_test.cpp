// Values as people type them in --set, good and bad, and the descriptions
// the command prints.
#include "emulated_host/param_text.h"

#include <gtest/gtest.h>

#include "tests/emulated_host/param_defs.h"

namespace emulated_host {
namespace {

using namespace emulated_host::testing;

// One accepted text with the parameter it should reach and the four stored elements expected.
// Elements the type doesn't use are expected to be 0.
struct Good {
  const char* text;
  int index;
  double v0, v1, v2, v3;
};

// Layer 1920x1080 throughout.
const Good kGood[] = {
    {"Pattern Size=250", kSize, 250, 0, 0, 0},
    {"pattern size = 10", kSize, 10, 0, 0, 0},
    {"PATTERN SIZE=5000", kSize, 5000, 0, 0, 0},
    {"Pattern Size=1e3", kSize, 1000, 0, 0, 0},
    {"Evolution Speed=-200", kSpeed, -200, 0, 0, 0},
    {"Evolution Speed=0.25", kSpeed, 0.25, 0, 0, 0},
    {"Random Seed=7", kSeed, 7, 0, 0, 0},
    {"Random Seed=10000", kSeed, 10000, 0, 0, 0},
    {"Rotation=-45.5", kRotation, -45.5, 0, 0, 0},
    {"Rotation=720", kRotation, 720, 0, 0, 0},
    {"Position=960,540", kPosition, 50, 50, 0, 0},
    {"Position= 0 , 1080 ", kPosition, 0, 100, 0, 0},
    {"Position=-192,2160", kPosition, -10, 200, 0, 0},
    {"Cell Color=#27C9C3", kCellColor, 255, 39, 201, 195},
    {"Cell Color=#ff0080", kCellColor, 255, 255, 0, 128},
    {"Cell Color=39, 201, 195", kCellColor, 255, 39, 201, 195},
    {"Output=lines only", kOutput, 2, 0, 0, 0},
    {"Output=Height Map", kOutput, 3, 0, 0, 0},
    {"Output=1", kOutput, 1, 0, 0, 0},
};

// Points are typed in pixels but stored as percent of the 1920x1080 layer: 960,540 becomes 50,50,
// and -192 becomes -10, since places outside the layer are allowed. Popup names are matched
// without regard to case and stored as their number, so "lines only" becomes 2.
TEST(ParamText, ParsesGoodValues) {
  const ParamStore store = EffectLikeStore();
  for (const Good& g : kGood) {
    // Made anew for each row, so elements left by an earlier colour can't pass for this row's
    // result.
    ParsedSetting s;
    std::string error;
    // Fatal, because the comparisons below mean nothing if the text was refused.
    ASSERT_TRUE(ParseSetting(store, g.text, 1920, 1080, &s, &error)) << g.text << ": " << error;
    EXPECT_EQ(s.index, g.index) << g.text;
    EXPECT_DOUBLE_EQ(s.value.v[0], g.v0) << g.text;
    EXPECT_DOUBLE_EQ(s.value.v[1], g.v1) << g.text;
    EXPECT_DOUBLE_EQ(s.value.v[2], g.v2) << g.text;
    EXPECT_DOUBLE_EQ(s.value.v[3], g.v3) << g.text;
  }
}

struct Bad {
  const char* text;
  const char* must_say;  // the parameter and what it takes
};

// Several rows are texts that a plain strtod would take at least in part: nan, inf, 0x20 and the
// 12 of "12 px". The parser therefore has to demand an ordinary finite number that uses up the
// whole text. The limit of 32767 on angles and positions keeps them within 16.16 fixed point,
// where 40000 * 65536 would overflow 32 bits.
const Bad kBad[] = {
    {"Pattern Size=1", "\"Pattern Size\" takes a number from 10 to 5000, not \"1\""},
    {"Pattern Size=5000.5", "10 to 5000"},
    {"Pattern Size=abc", "\"Pattern Size\" takes a number from 10 to 5000"},
    {"Pattern Size=", "\"Pattern Size\""},
    {"Pattern Size=nan", "\"Pattern Size\""},
    {"Pattern Size=inf", "\"Pattern Size\""},
    {"Pattern Size=0x20", "\"Pattern Size\""},
    {"Pattern Size=12 px", "\"Pattern Size\""},
    {"Evolution Speed=-201", "from -200 to 200"},
    {"Random Seed=1.5", "\"Random Seed\" takes a whole number from 0 to 10000"},
    {"Random Seed=10001", "\"Random Seed\" takes a whole number from 0 to 10000"},
    {"Random Seed=-1", "0 to 10000"},
    {"Rotation=40000", "\"Rotation\" takes degrees from -32767 to 32767"},
    {"Rotation=ninety", "\"Rotation\""},
    {"Position=960", "\"Position\" takes x,y in full-resolution layer pixels"},
    {"Position=1,2,3", "\"Position\""},
    {"Position=40000,0", "-32767 to 32767"},
    {"Position=a,b", "\"Position\""},
    {"Cell Color=#12345", "\"Cell Color\" takes #RRGGBB or r,g,b with each from 0 to 255"},
    {"Cell Color=#GG0000", "\"Cell Color\""},
    {"Cell Color=256,0,0", "\"Cell Color\""},
    {"Cell Color=1.5,0,0", "\"Cell Color\""},
    {"Cell Color=red", "\"Cell Color\""},
    {"Output=4", "\"Output\" takes 1 to 3 or one of Full Pattern, Lines Only, Height Map"},
    {"Output=0", "\"Output\""},
    {"Output=Lines", "\"Output\""},
    {"Cells=1", "\"Cells\" (group start) takes no value"},
    {"Nope=1", "unknown parameter \"Nope\""},
    {"=1", "unknown parameter \"\""},
    {"Pattern Size", "is not NAME=VALUE"},
};

TEST(ParamText, RejectsBadValuesNamingTheParameterAndItsRange) {
  const ParamStore store = EffectLikeStore();
  for (const Bad& b : kBad) {
    ParsedSetting s;
    std::string error;
    // Not fatal, so one run reports each row that was wrongly accepted.
    EXPECT_FALSE(ParseSetting(store, b.text, 1920, 1080, &s, &error)) << b.text;
    // Looks for a fragment and not the full message, so a row can pin down just the part that
    // matters, such as the range.
    EXPECT_NE(error.find(b.must_say), std::string::npos) << b.text << " gave: " << error;
  }
}

TEST(ParamText, DescribesTypesRangesAndDefaults) {
  const ParamStore s = EffectLikeStore();
  EXPECT_EQ(TypeName(s.at(kSize).def.param_type), "float slider");
  EXPECT_EQ(ValidRangeText(s.at(kSize)), "10 to 5000");
  // The slider range is reported apart from the valid range above, because typed values may go
  // beyond the slider's ends.
  EXPECT_EQ(SliderRangeText(s.at(kSize)), "20 to 1000");
  EXPECT_EQ(DefaultText(s.at(kSize)), "400");
  EXPECT_EQ(ValidRangeText(s.at(kSpeed)), "-200 to 200");
  // Two hexadecimal digits per channel: 39 is 27, 201 is C9 and 195 is C3. Alpha is left out,
  // which matches the form accepted as input.
  EXPECT_EQ(DefaultText(s.at(kCellColor)), "#27C9C3");
  EXPECT_EQ(DefaultText(s.at(kOutput)), "1 (Full Pattern)");
  EXPECT_EQ(ValidRangeText(s.at(kOutput)), "1 Full Pattern, 2 Lines Only, 3 Height Map");
  // Described in percent because a stored default has no layer size to turn it into pixels.
  EXPECT_EQ(DefaultText(s.at(kPosition)), "50%,50% of the layer (centre)");
  // A dash stands for no range: groups hold no value, and angles have no slider limits.
  EXPECT_EQ(ValidRangeText(s.at(kCells)), "-");
  EXPECT_EQ(SliderRangeText(s.at(kRotation)), "-");
}

TEST(ParamText, NumbersPrintShortestAndExact) {
  EXPECT_EQ(FormatNumber(400.0f), "400");
  // The nearest float to 0.05 is about 0.05000000075, so printing it with a double's full
  // precision would show stray digits. The shortest text that still reads back as the same float
  // is 0.05.
  EXPECT_EQ(FormatNumber(0.05f), "0.05");
  EXPECT_EQ(FormatNumber(-200.0), "-200");
  EXPECT_EQ(FormatNumber(2.5), "2.5");
}

}  // namespace
}  // namespace emulated_host
