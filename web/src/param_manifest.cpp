/*
 * Builds one JSON object by joining strings. ParamManifestJson walks the store and ParamJson
 * writes an object for each entry, adding value fields only to types that carry a value, then
 * range or choice fields to the types that have them. RangeJson and ChoicesJson return fragments
 * that begin with a comma, so they fit only after an earlier field of the same object.
 */
#include "web/src/param_manifest.h"

#include "emulated_host/param_text.h"
#include "web/src/json_text.h"

namespace web {

namespace {

using emulated_host::StoredParam;

// Slider bounds and decimal places; whole-number sliders have none.
std::string RangeJson(const StoredParam& p) {
  // The parameter type decides which union member is read: sd for PF_Param_SLIDER, fs_d for
  // anything else, so callers must pass only the two slider types.
  const PF_ParamDefUnion& u = p.def.u;
  const bool whole = p.def.param_type == PF_Param_SLIDER;
  const double valid_min = whole ? u.sd.valid_min : u.fs_d.valid_min;
  const double valid_max = whole ? u.sd.valid_max : u.fs_d.valid_max;
  const double slider_min = whole ? u.sd.slider_min : u.fs_d.slider_min;
  const double slider_max = whole ? u.sd.slider_max : u.fs_d.slider_max;
  const int precision = whole ? 0 : u.fs_d.precision;
  return ",\"valid_min\":" + JsonNumber(valid_min) + ",\"valid_max\":" + JsonNumber(valid_max) +
         ",\"slider_min\":" + JsonNumber(slider_min) + ",\"slider_max\":" + JsonNumber(slider_max) +
         ",\"precision\":" + std::to_string(precision);
}

std::string ChoicesJson(const StoredParam& p) {
  std::string out = ",\"choices\":[";
  for (size_t i = 0; i < p.choices.size(); ++i) out += (i ? "," : "") + JsonString(p.choices[i]);
  return out + "]";
}

std::string ParamJson(int index, const StoredParam& p) {
  const PF_ParamType type = p.def.param_type;
  std::string out = "{\"index\":" + std::to_string(index) + ",\"name\":" + JsonString(p.name()) +
                    ",\"type\":" + JsonString(emulated_host::TypeName(type));
  if (emulated_host::ParamHasValue(type)) {
    const emulated_host::ParamValue dephault = emulated_host::DefaultValue(p.def);
    out += ",\"valid\":" + JsonString(emulated_host::ValidRangeText(p)) +
           ",\"slider\":" + JsonString(emulated_host::SliderRangeText(p)) +
           ",\"default\":" + JsonString(emulated_host::DefaultText(p)) +
           ",\"default_text\":" + JsonString(emulated_host::FormatValue(p, dephault)) +
           ",\"default_value\":" + ValueJson(dephault) +
           ",\"syntax\":" + JsonString(emulated_host::ValueSyntax(p));
    if (type == PF_Param_FLOAT_SLIDER || type == PF_Param_SLIDER) out += RangeJson(p);
    if (type == PF_Param_POPUP) out += ChoicesJson(p);
  }
  return out + "}";
}

}  // namespace

// Four slots are written whatever the type, and a non-finite one becomes null, so the array length
// never varies.
std::string ValueJson(const emulated_host::ParamValue& value) {
  return "[" + JsonNumber(value.v[0]) + "," + JsonNumber(value.v[1]) + "," + JsonNumber(value.v[2]) + "," +
         JsonNumber(value.v[3]) + "]";
}

std::string ParamManifestJson(const emulated_host::ParamStore& declared) {
  std::string out = "{\"parameters\":[\n";
  // Entry 0 is left out. With a count of 3 the loop writes entries 1 and 2, and only the first is
  // followed by a comma.
  for (int i = 1; i < declared.count(); ++i)
    out += ParamJson(i, declared.at(i)) + (i + 1 < declared.count() ? ",\n" : "\n");
  return out + "]}\n";
}

}  // namespace web
