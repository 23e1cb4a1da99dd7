/*
 * Builds the frei0r parameter list from the host's stored parameters and converts values both ways
 * with it. DescribeParams fixes each parameter's type and, for numbers, the linear map from 0 and
 * 1 to the slider's ends. ValueOfDouble applies that map, and DoubleFor inverts it by testing
 * candidates against ValueOfDouble. ValueFromFrei0r and ValueToFrei0r choose the conversion by
 * type and cast the untyped pointer to match, so data must point to storage of that type.
 */
#include "frei0r/frei0r_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "emulated_host/param_text.h"

namespace frei0r_plugin {

using emulated_host::FormatNumber;
using emulated_host::ParamValue;
using emulated_host::StoredParam;

namespace {

// Longer text names no item, so no more of a host's string is read.
constexpr size_t kTextLimit = 1024;
// A position stays within ten frames of the frame (in percent, as the host
// keeps points): far enough out for any pattern centre.
constexpr double kPositionLimitPercent = 1000;

// Items A, B and C give "A, B or C, or 1 to 3".
std::string ChoiceText(const StoredParam& stored) {
  std::string out;
  const size_t n = stored.choices.size();
  for (size_t i = 0; i < n; ++i) {
    if (i) out += i + 1 == n ? " or " : ", ";
    out += stored.choices[i];
  }
  return out + ", or 1 to " + std::to_string(n);
}

std::string RangeText(double at_zero, double at_one, double lowest, double highest) {
  return FormatNumber(at_zero) + " to " + FormatNumber(at_one) + " for 0 to 1; " + FormatNumber(lowest) +
         " to " + FormatNumber(highest) + " accepted";
}

// The nearest millionth: 0.55 gives an "Edge Curve" of exactly 55, not the
// 55.00000000000001 of the bare product, so values typed as decimals in a
// frei0r host land on the numbers the same decimals give the command.
double ToMillionths(double v) { return std::round(v * 1e6) / 1e6; }

}  // namespace

bool DescribeParams(const emulated_host::ParamStore& store, std::vector<Frei0rParam>* out,
                    std::string* error) {
  out->clear();
  for (int i = 1; i < store.count(); ++i) {  // 0 is the input layer
    const StoredParam& stored = store.at(i);
    const PF_ParamType type = stored.def.param_type;
    // Skipped parameters make the two numberings drift apart: if host parameter 2 has no value,
    // host parameter 3 becomes frei0r index 1. host_index keeps the link.
    if (!emulated_host::ParamHasValue(type)) continue;
    Frei0rParam p;
    p.host_index = i;
    p.host_type = type;
    p.name = stored.name();
    emulated_host::NumberRanges r;
    if (emulated_host::NumberRangesOf(stored.def, &r)) {
      p.at_zero = r.slider_lowest;
      p.at_one = r.slider_highest;
      p.lowest = r.lowest;
      p.highest = r.highest;
    }
    switch (type) {
      case PF_Param_FLOAT_SLIDER: p.explanation = RangeText(p.at_zero, p.at_one, p.lowest, p.highest); break;
      case PF_Param_SLIDER:
        p.whole = true;
        p.explanation = RangeText(p.at_zero, p.at_one, p.lowest, p.highest) + ", whole numbers";
        break;
      case PF_Param_ANGLE:
        p.explanation = "degrees, " + RangeText(p.at_zero, p.at_one, p.lowest, p.highest);
        break;
      case PF_Param_POINT:
        p.type = F0R_PARAM_POSITION;
        p.explanation = "x/y in [0, 1] of the frame from its top left";
        break;
      case PF_Param_COLOR:
        p.type = F0R_PARAM_COLOR;
        p.explanation = "red, green and blue in [0, 1]";
        break;
      case PF_Param_POPUP:
        p.type = F0R_PARAM_STRING;
        p.explanation = ChoiceText(stored);
        break;
      default:
        if (error)
          *error = "\"" + p.name + "\" (" + emulated_host::TypeName(type) + ") has no frei0r form";
        // The parameters described before this one stay in *out, so a caller must not use the list
        // after a failure.
        return false;
    }
    out->push_back(std::move(p));
  }
  return true;
}

// With ends 20 and 1000, a t of 0.5 gives 20 + 0.5 x 980 = 510, and a t of 2 gives 1980 before the
// clamp to the accepted range.
double ValueOfDouble(const Frei0rParam& p, double t) {
  if (std::isnan(t)) return t;
  const double v = p.at_zero + t * (p.at_one - p.at_zero);
  // A t that is a number can still end up as NaN here: an infinite t times a span of 0.
  if (std::isnan(v)) return v;
  const double clamped = std::clamp(v, p.lowest, p.highest);
  return p.whole ? std::round(clamped) : ToMillionths(clamped);
}

double DoubleFor(const Frei0rParam& p, double value) {
  // Equal ends would make the division below divide by zero.
  if (p.at_one == p.at_zero || std::isnan(value)) return 0.0;
  const double first = (value - p.at_zero) / (p.at_one - p.at_zero);
  // The quotient can land a rounding step beside a double that maps back
  // exactly; the mapping rises with t when at_one > at_zero.
  const double up = p.at_one > p.at_zero ? std::numeric_limits<double>::infinity()
                                         : -std::numeric_limits<double>::infinity();
  double t = first;
  // Tests the quotient and up to seven neighbouring doubles. A value outside the accepted range,
  // or finer than the rounding keeps, has no double that maps back, and then the plain quotient is
  // returned.
  for (int step = 0; step < 8; ++step) {
    const double back = ValueOfDouble(p, t);
    if (back == value) return t;
    // On a falling map, say 100 at 0 and 0 at 1, a result that is too low needs a smaller t, which
    // is why up is then minus infinity.
    t = std::nextafter(t, back < value ? up : -up);
  }
  return first;
}

bool ValueFromFrei0r(const Frei0rParam& p, const StoredParam& stored, const void* data, ParamValue* value) {
  if (!data || !value) return false;
  // Conversion works on a copy, so a NaN found in the last component cannot leave *value half
  // changed. Starting from the old value also keeps the components a type does not write, such as
  // v[0] for a colour.
  ParamValue v = *value;
  switch (p.type) {
    case F0R_PARAM_DOUBLE: {
      const double mapped = ValueOfDouble(p, *static_cast<const f0r_param_double*>(data));
      if (std::isnan(mapped)) return false;
      v.v[0] = mapped;
      break;
    }
    case F0R_PARAM_POSITION: {
      const f0r_param_position_t& pos = *static_cast<const f0r_param_position_t*>(data);
      if (std::isnan(pos.x) || std::isnan(pos.y)) return false;
      const double limit = kPositionLimitPercent;
      // An x of 0.5 is stored as 50; an x of 20 would be 2000 and is cut to 1000.
      v.v[0] = ToMillionths(std::clamp(pos.x * 100.0, -limit, limit));
      v.v[1] = ToMillionths(std::clamp(pos.y * 100.0, -limit, limit));
      break;
    }
    case F0R_PARAM_COLOR: {
      const f0r_param_color_t& c = *static_cast<const f0r_param_color_t*>(data);
      const float channels[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        if (std::isnan(channels[k])) return false;
        // Channels go into v[1] to v[3]. A channel of 0.5 gives 127.5, which rounds to 128.
        v.v[k + 1] = std::round(std::clamp(static_cast<double>(channels[k]), 0.0, 1.0) * 255.0);
      }
      break;
    }
    case F0R_PARAM_STRING: {
      const char* text = *static_cast<const f0r_param_string*>(data);
      if (!text) return false;
      const size_t length = strnlen(text, kTextLimit);
      // strnlen returns the limit when it meets no terminator in that many bytes, so 1023
      // characters is the longest text accepted.
      if (length == kTextLimit) return false;
      if (!emulated_host::ParseValue(stored, std::string_view(text, length), 0, 0, &v, nullptr)) return false;
      break;
    }
    default: return false;
  }
  *value = v;
  return true;
}

void ValueToFrei0r(const Frei0rParam& p, const StoredParam& stored, const ParamValue& value, void* data,
                   std::string* text) {
  if (!data) return;
  switch (p.type) {
    case F0R_PARAM_DOUBLE: *static_cast<f0r_param_double*>(data) = DoubleFor(p, value.v[0]); break;
    case F0R_PARAM_POSITION:
      *static_cast<f0r_param_position_t*>(data) = f0r_param_position_t{value.v[0] / 100.0, value.v[1] / 100.0};
      break;
    case F0R_PARAM_COLOR:
      *static_cast<f0r_param_color_t*>(data) =
          f0r_param_color_t{static_cast<float>(value.v[1] / 255.0), static_cast<float>(value.v[2] / 255.0),
                            static_cast<float>(value.v[3] / 255.0)};
      break;
    case F0R_PARAM_STRING:
      // The caller's string has to own the characters that data will point to; without one, data
      // is left untouched.
      if (!text) return;
      *text = emulated_host::FormatValue(stored, value);
      *static_cast<f0r_param_string*>(data) = text->data();
      break;
    default: break;
  }
}

}  // namespace frei0r_plugin
