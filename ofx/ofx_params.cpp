/*
 * Translates the effect's parameters into OpenFX ones, and numbers from the host back into the
 * effect's values. DescribeParams walks the store once and builds the OfxParam list; ValueFromOfx
 * takes one entry, its stored definition and the host's numbers. Both hold the same conventions,
 * so a change to one needs the other: colours run 0 to 1 against 0 to 255, choices count from 0
 * against 1, and y points up against down.
 */
#include "ofx/ofx_params.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "emulated_host/param_text.h"

namespace ofx_plugin {

using emulated_host::ParamValue;
using emulated_host::StoredParam;

namespace {

// A position stays within ten frames of the frame (in percent, as the host
// keeps points): far enough out for any pattern centre.
constexpr double kPositionLimitPercent = 1000;

// "Blur Size" becomes "blur_size", "2nd Pass" becomes "p_2nd_pass", and an empty name becomes
// "p_".
std::string ScriptName(const std::string& name) {
  std::string out;
  for (char c : name) {
    // The character functions are undefined for negative values, which a plain char can hold.
    const unsigned char u = static_cast<unsigned char>(c);
    out += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_';
  }
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "p_" + out;
  return out;
}

double Clamp(double v, double lowest, double highest) { return std::clamp(v, lowest, highest); }

}  // namespace

// How many numbers ValueFromOfx reads for this kind, so the caller's array must hold at least that
// many.
int OfxParam::Dimension() const {
  switch (kind) {
    case Kind::kPosition: return 2;
    case Kind::kColour: return 3;
    case Kind::kGroup: return 0;
    default: return 1;
  }
}

// On failure, out keeps the parameters described before the one that has no form; error may be
// null.
bool DescribeParams(const emulated_host::ParamStore& store, std::vector<OfxParam>* out, std::string* error) {
  out->clear();
  std::string group;
  for (int i = 1; i < store.count(); ++i) {  // 0 is the input layer
    const StoredParam& stored = store.at(i);
    const PF_ParamType type = stored.def.param_type;
    if (type == PF_Param_GROUP_END) {
      group.clear();
      continue;
    }
    // Types without a value are skipped silently, but a group start is kept because later
    // parameters name it as their parent.
    if (type != PF_Param_GROUP_START && !emulated_host::ParamHasValue(type)) continue;
    const ParamValue d = emulated_host::DefaultValue(stored.def);
    OfxParam p;
    // Skipped entries make positions in out differ from those in the store, so the store's index
    // is kept.
    p.host_index = i;
    p.name = stored.name();
    p.script_name = ScriptName(p.name);
    p.parent = group;
    p.defaults[0] = d.v[0];
    emulated_host::NumberRangesOf(stored.def, &p.range);
    switch (type) {
      case PF_Param_GROUP_START:
        p.kind = Kind::kGroup;
        p.parent.clear();  // groups in groups are not nested here
        group = p.name;
        break;
      case PF_Param_FLOAT_SLIDER:
        p.digits = std::clamp<int>(stored.def.u.fs_d.precision, 0, 6);
        break;
      case PF_Param_SLIDER: p.kind = Kind::kInteger; break;
      case PF_Param_ANGLE: p.kind = Kind::kAngle; break;
      case PF_Param_POINT:
        p.kind = Kind::kPosition;
        p.defaults[0] = d.v[0] / 100.0;
        // Percent from the top becomes a fraction from the bottom: 10 gives 0.9.
        p.defaults[1] = 1.0 - d.v[1] / 100.0;
        break;
      case PF_Param_COLOR:
        p.kind = Kind::kColour;
        for (int k = 0; k < 3; ++k) p.defaults[k] = d.v[k + 1] / 255.0;
        break;
      case PF_Param_POPUP:
        p.kind = Kind::kChoice;
        p.options = stored.choices;
        p.defaults[0] = d.v[0] - 1;
        break;
      case PF_Param_CHECKBOX: p.kind = Kind::kBoolean; break;
      default:
        if (error) *error = "\"" + p.name + "\" (" + emulated_host::TypeName(type) + ") has no OpenFX form";
        return false;
    }
    out->push_back(std::move(p));
  }
  return true;
}

// Writes *value only on success.
bool ValueFromOfx(const OfxParam& p, const StoredParam& stored, const double* numbers, const Canvas& canvas,
                  ParamValue* value) {
  if (!numbers || !value) return false;
  // NaN would pass through the clamps unchanged, while infinities end at a limit.
  for (int k = 0; k < p.Dimension(); ++k)
    if (std::isnan(numbers[k])) return false;
  // Starting from the default keeps the components a kind does not set, such as v[0] of a colour.
  ParamValue v = emulated_host::DefaultValue(stored.def);
  switch (p.kind) {
    case Kind::kDouble:
    case Kind::kAngle: v.v[0] = Clamp(numbers[0], p.range.lowest, p.range.highest); break;
    case Kind::kInteger: v.v[0] = std::round(Clamp(numbers[0], p.range.lowest, p.range.highest)); break;
    case Kind::kPosition: {
      if (!(canvas.width > 0) || !(canvas.height > 0)) return false;
      const double limit = kPositionLimitPercent;
      v.v[0] = Clamp((numbers[0] - canvas.x) / canvas.width * 100.0, -limit, limit);
      // On a canvas at (0, 0) of 200 x 100, the point (50, 90) gives 25 and 10 percent.
      v.v[1] = Clamp((canvas.y + canvas.height - numbers[1]) / canvas.height * 100.0, -limit, limit);
      break;
    }
    case Kind::kColour:
      for (int k = 0; k < 3; ++k) v.v[k + 1] = std::round(Clamp(numbers[k], 0.0, 1.0) * 255.0);
      break;
    case Kind::kChoice: {
      // At least 1, so the clamp's bounds stay in order when there are no options.
      const double last = static_cast<double>(std::max<size_t>(p.options.size(), 1));
      v.v[0] = Clamp(std::round(numbers[0]) + 1, 1.0, last);
      break;
    }
    case Kind::kBoolean: v.v[0] = numbers[0] != 0 ? 1 : 0; break;
    case Kind::kGroup: return false;
  }
  *value = v;
  return true;
}

}  // namespace ofx_plugin
