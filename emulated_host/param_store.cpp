/*
 * Keeps the effect's parameters with their values and keyframes, and works out what a parameter is
 * worth at a given time. Reset puts the layer entry at index 0, Add appends definitions after it,
 * and later calls address an entry by its index. Values and keys are accepted only for a valid
 * index whose type holds a value; ValueAt then chooses between the static value and the sorted
 * keys. References from at() must not be kept across Add or Reset, which may move or drop the
 * entries.
 */
#include "emulated_host/param_store.h"

#include <algorithm>
#include <cctype>

namespace emulated_host {

// A type missing from this list can be neither set nor keyed, since SetValue and SetKeyframe both
// ask here.
bool ParamHasValue(PF_ParamType type) {
  switch (type) {
    case PF_Param_SLIDER:
    case PF_Param_FIX_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_COLOR:
    case PF_Param_POINT:
    case PF_Param_POPUP:
    case PF_Param_FLOAT_SLIDER:
      return true;
    default:
      return false;
  }
}

// Answers true even for types without a value; SetKeyframe gives those no keys, so ValueAt returns
// before asking.
bool ParamInterpolates(PF_ParamType type) {
  return type != PF_Param_POPUP && type != PF_Param_CHECKBOX;
}

ParamValue DefaultValue(const PF_ParamDef& def) {
  ParamValue out;
  switch (def.param_type) {
    case PF_Param_SLIDER: out.v[0] = def.u.sd.dephault; break;
    case PF_Param_FIX_SLIDER: out.v[0] = def.u.sd.dephault / 65536.0; break;
    case PF_Param_FLOAT_SLIDER: out.v[0] = def.u.fs_d.dephault; break;
    // Angles are declared in 16.16 fixed point: 2949120 / 65536 is 45 degrees.
    case PF_Param_ANGLE: out.v[0] = def.u.ad.dephault / 65536.0; break;
    case PF_Param_CHECKBOX: out.v[0] = def.u.bd.dephault; break;
    case PF_Param_POPUP: out.v[0] = def.u.pd.dephault; break;
    case PF_Param_POINT:
      // The point's defaults are percent of the layer size in 16.16.
      out.v[0] = def.u.td.x_dephault / 65536.0;
      out.v[1] = def.u.td.y_dephault / 65536.0;
      break;
    case PF_Param_COLOR:
      out.v[0] = def.u.cd.dephault.alpha;
      out.v[1] = def.u.cd.dephault.red;
      out.v[2] = def.u.cd.dephault.green;
      out.v[3] = def.u.cd.dephault.blue;
      break;
    default: break;
  }
  return out;
}

namespace {

// Empty items are kept, because an item's position is its popup number: "A||B" gives "A", an empty
// item and "B". A null pointer gives no items.
std::vector<std::string> SplitChoices(const char* names) {
  std::vector<std::string> out;
  if (!names) return out;
  std::string item;
  for (const char* p = names; *p; ++p) {
    if (*p == '|') {
      out.push_back(item);
      item.clear();
    } else {
      item += *p;
    }
  }
  out.push_back(item);
  return out;
}

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

void ParamStore::Reset() {
  params_.clear();
  StoredParam layer;
  layer.def.param_type = PF_Param_LAYER;
  params_.push_back(layer);
}

PF_Err ParamStore::Add(PF_ParamIndex index, const PF_ParamDef& def) {
  // Entries are only appended, so the next index always equals the current count, layer included.
  if (index != -1 && index != count()) return PF_Err_INVALID_INDEX;
  StoredParam p;
  p.def = def;
  // Names are at most 31 characters and always end in zero here, whatever
  // the effect left in the last byte.
  p.def.name_do_not_use_directly[sizeof p.def.name_do_not_use_directly - 1] = 0;
  // The names are copied, so the choices stay readable whatever becomes of the effect's string;
  // def still holds the raw pointer.
  if (def.param_type == PF_Param_POPUP) p.choices = SplitChoices(def.u.pd.u.namesptr);
  p.value = DefaultValue(def);
  params_.push_back(std::move(p));
  return PF_Err_NONE;
}

int ParamStore::FindByName(std::string_view name) const {
  // An empty name must not match, or it would find a parameter declared without one.
  if (name.empty()) return -1;
  // Starts after the layer at 0; if two parameters share a name, the first is found.
  for (int i = 1; i < count(); ++i)
    if (SameIgnoringCase(name, at(i).name())) return i;
  return -1;
}

bool ParamStore::SetValue(int index, const ParamValue& value) {
  if (!Valid(index) || !ParamHasValue(at(index).def.param_type)) return false;
  params_[static_cast<size_t>(index)].value = value;
  return true;
}

bool ParamStore::SetKeyframe(int index, double seconds, const ParamValue& value) {
  if (!Valid(index) || !ParamHasValue(at(index).def.param_type)) return false;
  std::vector<Keyframe>& keys = params_[static_cast<size_t>(index)].keys;
  // Finds the first key not earlier than the given time. It is either the key to replace or the
  // place to insert that keeps the times ascending and distinct, which ValueAt relies on.
  auto it = std::lower_bound(keys.begin(), keys.end(), seconds,
                             [](const Keyframe& k, double t) { return k.seconds < t; });
  if (it != keys.end() && it->seconds == seconds)
    it->value = value;
  else
    keys.insert(it, Keyframe{seconds, value});
  return true;
}

void ParamStore::ClearKeyframes(int index) {
  if (Valid(index)) params_[static_cast<size_t>(index)].keys.clear();
}

int ParamStore::KeyframeCount(int index) const {
  return Valid(index) ? static_cast<int>(at(index).keys.size()) : 0;
}

ParamValue ParamStore::ValueAt(int index, double seconds) const {
  if (!Valid(index)) return ParamValue{};
  const StoredParam& p = at(index);
  const std::vector<Keyframe>& keys = p.keys;
  if (keys.empty()) return p.value;
  // Written as a negation so that a NaN time gets the first key; it would otherwise pass both
  // tests and make the search below end past the last key.
  if (!(seconds > keys.front().seconds)) return keys.front().value;
  if (seconds >= keys.back().seconds) return keys.back().value;
  // The time now lies after the first key and before the last, so next has a key on both sides.
  auto next = std::upper_bound(keys.begin(), keys.end(), seconds,
                               [](double t, const Keyframe& k) { return t < k.seconds; });
  const Keyframe& b = *next;
  const Keyframe& a = *(next - 1);
  if (!ParamInterpolates(p.def.param_type)) return a.value;
  // Times are distinct, so the divisor is above zero. Example: keys of 10 at 1 s and 20 at 3 s
  // give f = 0.25 and the value 12.5 at 1.5 s.
  const double f = (seconds - a.seconds) / (b.seconds - a.seconds);
  ParamValue out;
  for (int c = 0; c < 4; ++c) out.v[c] = a.value.v[c] + (b.value.v[c] - a.value.v[c]) * f;
  return out;
}

}  // namespace emulated_host
