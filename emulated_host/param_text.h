// Parameter values as people write them ("Pattern Size=250",
// "Position=960,540", "Cell Color=#27C9C3", "Output=Lines Only") and the
// descriptions of types, ranges and defaults that the command prints.
#pragma once

#include <string>
#include <string_view>

#include "interfaces/after_effects/ae_effect.h"
#include "emulated_host/param_store.h"

namespace emulated_host {

// Angles and point coordinates must fit 16.16 fixed point.
constexpr double kAngleLimitDegrees = 32767;
constexpr double kPointLimitPixels = 32767;
// A point given in percent of the layer: as far as the pixel limit reaches
// on the smallest layer (32767 pixels of a 1-pixel side), so that every
// position `params --values` prints in percent reads back, whatever the
// --size it was printed for.
constexpr double kPointLimitPercent = kPointLimitPixels * 100;
// Keyframe times, in seconds either side of 0.
constexpr double kKeyLimitSeconds = 1000000;

struct ParsedSetting {
  int index = -1;
  ParamValue value;
};

struct ParsedKey {
  int index = -1;
  ParamValue value;
  double seconds = 0;
};

// Parses one VALUE for a parameter, in user units: numbers for sliders
// (whole numbers for integer sliders), degrees for angles, "x,y" in
// full-resolution layer pixels or "x%,y%" of the layer size for points,
// "#RRGGBB" or "r,g,b" for colours, an item name or 1-based number for
// popups. On failure returns false with a
// message that names the parameter and what it takes.
bool ParseValue(const StoredParam& param, std::string_view text, A_long layer_width,
                A_long layer_height, ParamValue* out, std::string* error);

// Parses "NAME=VALUE"; NAME is a declared display name, in any case.
// Messages name the source of the text ("--set", "look.txt:3").
bool ParseSetting(const ParamStore& store, std::string_view text, A_long layer_width,
                  A_long layer_height, ParsedSetting* out, std::string* error,
                  std::string_view source = "--set");
// Parses "NAME=VALUE@SECONDS", a keyframe.
bool ParseKeySetting(const ParamStore& store, std::string_view text, A_long layer_width,
                     A_long layer_height, ParsedKey* out, std::string* error,
                     std::string_view source = "--key");

// The value as ParseValue reads it back to the same value: numbers in
// their shortest exact form, points in percent of the layer ("50%,50%"),
// colours as #RRGGBB, popup items by name.
std::string FormatValue(const StoredParam& param, const ParamValue& value);

std::string TypeName(PF_ParamType type);

// A number's ranges, for hosts with number controls of their own: the valid
// range and the slider's, as declared for sliders and float sliders; for
// angles the degrees that fit (kAngleLimitDegrees either side) with one
// turn, 0 to 360, as the slider. False for parameters of other types.
struct NumberRanges {
  double lowest = 0, highest = 0;
  double slider_lowest = 0, slider_highest = 0;
};
bool NumberRangesOf(const PF_ParamDef& def, NumberRanges* out);
std::string ValidRangeText(const StoredParam& param);   // "-" without a value
std::string SliderRangeText(const StoredParam& param);  // "-" for non-sliders
std::string DefaultText(const StoredParam& param);      // "-" without a value
// What the parameter takes, for messages: "a number from 10 to 5000".
std::string ValueSyntax(const StoredParam& param);

// A colour as people write one, "#RRGGBB" or "r,g,b" (0 to 255 each), as
// opaque 8-bit channels.
bool ParseColorText(std::string_view text, PF_Pixel8* out);

// Shortest text that reads back as the same number ("400", "0.05", "-200").
std::string FormatNumber(double value);
// Text from the user as a message shows it: control characters and bytes
// that are not printable as \xNN escapes, cut after max bytes with the
// total length, so a bad line of a file can neither flood the terminal nor
// hide a NUL.
std::string ShownText(std::string_view text, size_t max = 60);
std::string FormatNumber(float value);

}  // namespace emulated_host
