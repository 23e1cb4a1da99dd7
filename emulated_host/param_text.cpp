/*
 * Translates between text and stored parameter values, both ways. ParseKeySetting takes off the
 * time and passes the rest to ParseSetting, which finds the parameter by name and leaves the value
 * to ParseValue, where the type decides syntax and range. These parsers write their result only on
 * success; on failure they return false, with a message if the caller passed a string for it. The
 * describing functions read the same definitions and limits that the parser checks, so a change to
 * one side needs the other to follow.
 */
#include "emulated_host/param_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace emulated_host {

namespace {

// Returns a view into the caller's text, which must outlive it. The casts matter because isspace
// is undefined for negative char values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Gives at least one part and keeps empty ones: "1,,3" and "1,2," both have three. A stray comma
// is therefore caught later, by the count or by ParseNumber refusing the empty part.
std::vector<std::string_view> SplitCommas(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(',', start);
    // substr reads npos as "up to the end", which covers the last part.
    out.push_back(Trim(s.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// A plain decimal number: digits, one point, an optional exponent. No
// hexadecimal, no "inf" or "nan".
bool ParseNumber(std::string_view text, double* out) {
  text = Trim(text);
  if (text.empty()) return false;
  // strtod by itself would also accept "0x10", "inf" and "nan", so the characters are screened
  // first.
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' &&
        c != 'e' && c != 'E')
      return false;
  // strtod needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // Leftover characters refuse the text, as in "1-2" or "1.2.3"; so does overflow, since "1e999"
  // becomes infinity.
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Judges the value, not the spelling: "3.0" and "1e2" count as whole numbers.
bool ParseWhole(std::string_view text, double* out) {
  double v;
  if (!ParseNumber(text, &v) || v != std::floor(v)) return false;
  *out = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseColor(std::string_view text, ParamValue* out) {
  text = Trim(text);
  int rgb[3];
  if (!text.empty() && text.front() == '#') {
    // Needs # and exactly six digits; the short form "#F80" is refused.
    if (text.size() != 7) return false;
    for (int c = 0; c < 3; ++c) {
      const int hi = HexDigit(text[1 + 2 * c]), lo = HexDigit(text[2 + 2 * c]);
      if (hi < 0 || lo < 0) return false;
      // Example: "#FF8000" is read in pairs as 255, 128 and 0.
      rgb[c] = hi * 16 + lo;
    }
  } else {
    const std::vector<std::string_view> parts = SplitCommas(text);
    if (parts.size() != 3) return false;
    for (int c = 0; c < 3; ++c) {
      double v;
      if (!ParseWhole(parts[static_cast<size_t>(c)], &v) || v < 0 || v > 255) return false;
      rgb[c] = static_cast<int>(v);
    }
  }
  // Neither spelling carries an alpha, so the colour is opaque.
  out->v[0] = 255;
  for (int c = 0; c < 3; ++c) out->v[c + 1] = rgb[c];
  return true;
}

// One coordinate of a point, stored as percent of the layer the way the
// point's default is given: "25%" as it is, pixels relative to the layer's
// side (which must then be known).
bool ParsePointCoordinate(std::string_view text, A_long layer_side, double* percent) {
  double d = 0;
  if (!text.empty() && text.back() == '%') {
    if (!ParseNumber(text.substr(0, text.size() - 1), &d) || std::fabs(d) > kPointLimitPercent) return false;
    *percent = d;
    return true;
  }
  // The side is the divisor, so pixels are refused while it is 0 or less, though percent still
  // works. Example: "480" on a side of 1920 is stored as 25.
  if (!ParseNumber(text, &d) || std::fabs(d) > kPointLimitPixels || layer_side <= 0) return false;
  *percent = d / layer_side * 100.0;
  return true;
}

// The mask keeps the result to two digits, all that buf can hold besides the terminating zero.
std::string Hex2(int v) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

std::string ChoiceList(const StoredParam& p) {
  std::string out;
  for (size_t i = 0; i < p.choices.size(); ++i) {
    if (i) out += ", ";
    out += p.choices[i];
  }
  return out;
}

}  // namespace

bool ParseColorText(std::string_view text, PF_Pixel8* out) {
  ParamValue v;
  // ParseColor lets through only whole channels from 0 to 255, so the casts below lose nothing.
  if (!ParseColor(text, &v)) return false;
  *out = PF_Pixel8{255, static_cast<A_u_char>(v.v[1]), static_cast<A_u_char>(v.v[2]), static_cast<A_u_char>(v.v[3])};
  return true;
}

std::string FormatNumber(double value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// A separate overload, because a float widened to double would show extra digits: 0.1f would print
// as 0.10000000149011612.
std::string FormatNumber(float value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

bool NumberRangesOf(const PF_ParamDef& def, NumberRanges* out) {
  const PF_ParamDefUnion& u = def.u;
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      *out = NumberRanges{u.fs_d.valid_min, u.fs_d.valid_max, u.fs_d.slider_min, u.fs_d.slider_max};
      return true;
    case PF_Param_SLIDER:
      *out = NumberRanges{static_cast<double>(u.sd.valid_min), static_cast<double>(u.sd.valid_max),
                          static_cast<double>(u.sd.slider_min), static_cast<double>(u.sd.slider_max)};
      return true;
    // Angles get fixed limits here, the same ones ParseValue enforces, and one full turn as the
    // slider's range.
    case PF_Param_ANGLE: *out = NumberRanges{-kAngleLimitDegrees, kAngleLimitDegrees, 0, 360}; return true;
    default: return false;
  }
}

std::string TypeName(PF_ParamType type) {
  switch (type) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_SLIDER: return "slider";
    case PF_Param_FIX_SLIDER: return "fixed slider";
    case PF_Param_ANGLE: return "angle";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_COLOR: return "color";
    case PF_Param_POINT: return "point";
    case PF_Param_POPUP: return "popup";
    case PF_Param_NO_DATA: return "no data";
    case PF_Param_FLOAT_SLIDER: return "float slider";
    case PF_Param_GROUP_START: return "group start";
    case PF_Param_GROUP_END: return "group end";
    case PF_Param_BUTTON: return "button";
    // An unlisted type shows its number, so it can still be told apart in messages.
    default: return "type " + std::to_string(type);
  }
}

std::string ValidRangeText(const StoredParam& p) {
  const PF_ParamDefUnion& u = p.def.u;
  switch (p.def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return FormatNumber(u.fs_d.valid_min) + " to " + FormatNumber(u.fs_d.valid_max);
    case PF_Param_SLIDER:
      return std::to_string(u.sd.valid_min) + " to " + std::to_string(u.sd.valid_max);
    case PF_Param_ANGLE:
      return FormatNumber(-kAngleLimitDegrees) + " to " + FormatNumber(kAngleLimitDegrees) + " degrees";
    case PF_Param_POINT:
      return "x,y each " + FormatNumber(-kPointLimitPixels) + " to " + FormatNumber(kPointLimitPixels) +
             " pixels, or x%,y%";
    case PF_Param_COLOR: return "#RRGGBB or r,g,b (0 to 255)";
    case PF_Param_POPUP: {
      std::string out;
      for (size_t i = 0; i < p.choices.size(); ++i) {
        if (i) out += ", ";
        // Numbered from 1, the form ParseValue accepts.
        out += std::to_string(i + 1) + " " + p.choices[i];
      }
      return out;
    }
    case PF_Param_CHECKBOX: return "on or off";
    default: return "-";
  }
}

// This is the span of the slider control, not a limit: ParseValue checks only the valid range.
std::string SliderRangeText(const StoredParam& p) {
  const PF_ParamDefUnion& u = p.def.u;
  switch (p.def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return FormatNumber(u.fs_d.slider_min) + " to " + FormatNumber(u.fs_d.slider_max);
    case PF_Param_SLIDER:
      return std::to_string(u.sd.slider_min) + " to " + std::to_string(u.sd.slider_max);
    default: return "-";
  }
}

// Reads the declared definition, not the stored value, so a value set later does not show here.
std::string DefaultText(const StoredParam& p) {
  const PF_ParamDefUnion& u = p.def.u;
  switch (p.def.param_type) {
    case PF_Param_FLOAT_SLIDER: return FormatNumber(u.fs_d.dephault);
    case PF_Param_SLIDER: return std::to_string(u.sd.dephault);
    case PF_Param_ANGLE: return FormatNumber(u.ad.dephault / 65536.0);
    case PF_Param_POINT: {
      const double x = u.td.x_dephault / 65536.0, y = u.td.y_dephault / 65536.0;
      std::string out = FormatNumber(x) + "%," + FormatNumber(y) + "% of the layer";
      // Exact comparison works: 50 percent is 3276800 in 16.16, and dividing by 65536 loses
      // nothing.
      if (x == 50 && y == 50) out += " (centre)";
      return out;
    }
    case PF_Param_COLOR:
      return "#" + Hex2(u.cd.dephault.red) + Hex2(u.cd.dephault.green) + Hex2(u.cd.dephault.blue);
    case PF_Param_POPUP: {
      const int d = u.pd.dephault;
      std::string out = std::to_string(d);
      // The default is whatever the effect declared; if it matches no item, the number stands
      // alone.
      if (d >= 1 && static_cast<size_t>(d) <= p.choices.size())
        out += " (" + p.choices[static_cast<size_t>(d - 1)] + ")";
      return out;
    }
    case PF_Param_CHECKBOX: return u.bd.dephault ? "on" : "off";
    default: return "-";
  }
}

// Each text completes the words "takes ..., not ..." in ParseValue's message and has to read well
// there.
std::string ValueSyntax(const StoredParam& p) {
  const PF_ParamDefUnion& u = p.def.u;
  switch (p.def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return "a number from " + FormatNumber(u.fs_d.valid_min) + " to " + FormatNumber(u.fs_d.valid_max);
    case PF_Param_SLIDER:
      return "a whole number from " + std::to_string(u.sd.valid_min) + " to " +
             std::to_string(u.sd.valid_max);
    case PF_Param_ANGLE:
      return "degrees from " + FormatNumber(-kAngleLimitDegrees) + " to " + FormatNumber(kAngleLimitDegrees);
    case PF_Param_POINT:
      return "x,y in full-resolution layer pixels, each from " + FormatNumber(-kPointLimitPixels) +
             " to " + FormatNumber(kPointLimitPixels) + ", or x%,y% of the layer size, each from " +
             FormatNumber(-kPointLimitPercent) + "% to " + FormatNumber(kPointLimitPercent) + "%";
    case PF_Param_COLOR: return "#RRGGBB or r,g,b with each from 0 to 255";
    case PF_Param_POPUP:
      return "1 to " + std::to_string(p.choices.size()) + " or one of " + ChoiceList(p);
    case PF_Param_CHECKBOX: return "on, off, 1 or 0";
    default: return "no value";
  }
}

// Works on a local value and copies it to *out only once everything is accepted, so a refused text
// leaves the caller's value as it was.
bool ParseValue(const StoredParam& p, std::string_view text, A_long layer_width,
                A_long layer_height, ParamValue* out, std::string* error) {
  const PF_ParamDefUnion& u = p.def.u;
  const std::string_view value = Trim(text);
  ParamValue v;
  bool ok = false;
  double d = 0;
  switch (p.def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      ok = ParseNumber(value, &d) && d >= u.fs_d.valid_min && d <= u.fs_d.valid_max;
      // Stored even if out of range; v is dropped unless ok is true.
      v.v[0] = d;
      break;
    case PF_Param_SLIDER:
      ok = ParseWhole(value, &d) && d >= u.sd.valid_min && d <= u.sd.valid_max;
      v.v[0] = d;
      break;
    case PF_Param_ANGLE:
      ok = ParseNumber(value, &d) && std::fabs(d) <= kAngleLimitDegrees;
      v.v[0] = d;
      break;
    case PF_Param_POINT: {
      const std::vector<std::string_view> parts = SplitCommas(value);
      // Each coordinate is read by itself against its own side, so the forms can be mixed:
      // "50%,270" on a layer 1080 high gives 50 and 25 percent.
      ok = parts.size() == 2 && ParsePointCoordinate(parts[0], layer_width, &v.v[0]) &&
           ParsePointCoordinate(parts[1], layer_height, &v.v[1]);
      break;
    }
    case PF_Param_COLOR: ok = ParseColor(value, &v); break;
    case PF_Param_POPUP:
      // A whole number is taken as the item's number, even if an item has that number as its name.
      // Other text, "2.5" included, is compared with the names.
      if (ParseWhole(value, &d)) {
        ok = d >= 1 && d <= static_cast<double>(p.choices.size());
        v.v[0] = d;
      } else {
        // Stops at the first match, so of two items with equal names the earlier one wins.
        for (size_t i = 0; i < p.choices.size() && !ok; ++i)
          if (SameIgnoringCase(value, p.choices[i])) {
            ok = true;
            v.v[0] = static_cast<double>(i + 1);
          }
      }
      break;
    case PF_Param_CHECKBOX:
      if (SameIgnoringCase(value, "on") || value == "1") {
        ok = true;
        v.v[0] = 1;
      } else if (SameIgnoringCase(value, "off") || value == "0") {
        // v starts out as zeros, so "off" needs no assignment.
        ok = true;
      }
      break;
    default:
      if (error) *error = "\"" + std::string(p.name()) + "\" (" + TypeName(p.def.param_type) + ") takes no value";
      return false;
  }
  if (!ok) {
    if (error)
      *error = "\"" + std::string(p.name()) + "\" takes " + ValueSyntax(p) + ", not \"" + ShownText(value) + "\"";
    return false;
  }
  *out = v;
  return true;
}

bool ParseSetting(const ParamStore& store, std::string_view text, A_long layer_width,
                  A_long layer_height, ParsedSetting* out, std::string* error, std::string_view source) {
  // The first '=' ends the name, so the value may contain more of them but a name cannot.
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    if (error) *error = std::string(source) + " \"" + ShownText(text) + "\" is not NAME=VALUE";
    return false;
  }
  const std::string_view name = Trim(text.substr(0, eq));
  // A missing name, as in "=5", gives -1 too and is reported as unknown.
  const int index = store.FindByName(name);
  if (index < 0) {
    if (error)
      *error = "unknown parameter \"" + ShownText(name) + "\" in " + std::string(source) +
               "; \"nerilune params\" lists the parameters and their valid ranges";
    return false;
  }
  ParamValue value;
  if (!ParseValue(store.at(index), text.substr(eq + 1), layer_width, layer_height, &value, error)) {
    // ParseValue's message names the parameter but not where the text came from, so any source
    // other than "--set" is put in front.
    if (error && source != "--set") *error = std::string(source) + ": " + *error;
    return false;
  }
  out->index = index;
  out->value = value;
  return true;
}

bool ParseKeySetting(const ParamStore& store, std::string_view text, A_long layer_width,
                     A_long layer_height, ParsedKey* out, std::string* error, std::string_view source) {
  // The last '@' starts the time, so a name or a popup item may contain one itself. It must follow
  // the first '=': "A@B=1" has no time and is refused, while "A@B=1@2" splits into "A@B=1" and 2
  // seconds.
  const size_t at = text.rfind('@');
  const size_t eq = text.find('=');
  if (at == std::string_view::npos || eq == std::string_view::npos || at < eq) {
    if (error) *error = std::string(source) + " \"" + ShownText(text) + "\" is not NAME=VALUE@SECONDS";
    return false;
  }
  double seconds = 0;
  // Times before zero are allowed, down to the negative limit.
  if (!ParseNumber(text.substr(at + 1), &seconds) || std::fabs(seconds) > kKeyLimitSeconds) {
    if (error)
      *error = std::string(source) + " \"" + ShownText(text) + "\": the time after @ must be seconds from " +
               std::to_string(-static_cast<long>(kKeyLimitSeconds)) + " to " +
               std::to_string(static_cast<long>(kKeyLimitSeconds));
    return false;
  }
  ParsedSetting setting;
  // The time has been checked by now, so a text with both a bad time and a bad value reports the
  // time.
  if (!ParseSetting(store, text.substr(0, at), layer_width, layer_height, &setting, error, source)) return false;
  out->index = setting.index;
  out->value = setting.value;
  out->seconds = seconds;
  return true;
}

// Makes user text fit to show in a message: control bytes are written as codes, a tab as \x09, and
// text longer than max is cut and followed by its full length in bytes.
std::string ShownText(std::string_view text, size_t max) {
  std::string out;
  // max counts bytes of the input, so the codes can make the result longer than max.
  for (size_t i = 0; i < text.size() && i < max; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);  // printable, and UTF-8 bytes of names pass through
    } else {
      // Room for a backslash, an x, two digits and the terminating zero.
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    }
  }
  if (text.size() > max) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string FormatValue(const StoredParam& p, const ParamValue& v) {
  switch (p.def.param_type) {
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_FIX_SLIDER:
    case PF_Param_ANGLE:
      return FormatNumber(v.v[0]);
    // Interpolation between keys can leave a fraction, so the value is rounded as DeliverParam
    // does: 2.5 shows as 3.
    case PF_Param_SLIDER: return FormatNumber(std::round(v.v[0]));
    // A point typed in pixels comes back in percent, since the stored value no longer knows the
    // layer size.
    case PF_Param_POINT: return FormatNumber(v.v[0]) + "%," + FormatNumber(v.v[1]) + "%";
    case PF_Param_COLOR: {
      std::string out = "#";
      // Starts at 1 to leave out alpha. The clamp keeps each channel within two hex digits: 300
      // shows as FF, where the mask in Hex2 alone would give 2C.
      for (int c = 1; c < 4; ++c) out += Hex2(static_cast<int>(std::clamp(std::round(v.v[c]), 0.0, 255.0)));
      return out;
    }
    case PF_Param_POPUP: {
      const double n = std::round(v.v[0]);
      // An item with an empty name falls through to its number, so the result still says which one
      // is chosen.
      if (n >= 1 && n <= static_cast<double>(p.choices.size()) && !p.choices[static_cast<size_t>(n) - 1].empty())
        return p.choices[static_cast<size_t>(n) - 1];
      return FormatNumber(n);
    }
    case PF_Param_CHECKBOX: return v.v[0] != 0 ? "on" : "off";
    default: return "";
  }
}

}  // namespace emulated_host
