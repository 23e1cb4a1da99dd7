// The parameter values the host keeps for the effect, by index, next to the
// definitions the effect declared. Values are stored independent of layer
// size and render scale and turned into host units only at check-out
// (param_delivery.h). Any parameter with a value can carry keyframes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interfaces/after_effects/ae_effect.h"

namespace emulated_host {

// Up to four numbers whose meaning depends on the parameter type:
//   float slider, slider, popup (1-based), checkbox: v[0]
//   angle: v[0] in degrees
//   point: v[0], v[1] in percent of the layer's width and height
//   colour: v[0..3] alpha, red, green, blue in 0..255
struct ParamValue {
  double v[4] = {0, 0, 0, 0};
};

struct Keyframe {
  double seconds;
  ParamValue value;
};

struct StoredParam {
  PF_ParamDef def{};                 // as declared (index 0: the input layer)
  std::vector<std::string> choices;  // popup item names, copied from u.namesptr
  ParamValue value;                  // the value while there are no keyframes
  std::vector<Keyframe> keys;        // ascending time, at most one per time

  // The name as declared, always zero-terminated here (see ParamStore::Add).
  const char* name() const { return def.name_do_not_use_directly; }
};

// True for the types that hold a value (not layers, groups, buttons, rows).
bool ParamHasValue(PF_ParamType type);
// Popups and checkboxes hold a key's value until the next key; the rest
// interpolate linearly.
bool ParamInterpolates(PF_ParamType type);
// The value a definition declares as its default.
ParamValue DefaultValue(const PF_ParamDef& def);

// Names and popup items match without regard to case ("lines only").
bool SameIgnoringCase(std::string_view a, std::string_view b);

class ParamStore {
 public:
  ParamStore() { Reset(); }

  // Back to the input layer alone, as before parameter set-up.
  void Reset();
  // Appends a definition (index -1 or the next index); its default becomes
  // its value. Any other index gives PF_Err_INVALID_INDEX.
  PF_Err Add(PF_ParamIndex index, const PF_ParamDef& def);

  int count() const { return static_cast<int>(params_.size()); }
  bool Valid(int index) const { return index >= 0 && index < count(); }
  const StoredParam& at(int index) const { return params_[static_cast<size_t>(index)]; }
  // Index of the parameter with this display name, ignoring case; -1 if none.
  int FindByName(std::string_view name) const;

  // False for an index out of range or a parameter without a value.
  bool SetValue(int index, const ParamValue& value);
  bool SetKeyframe(int index, double seconds, const ParamValue& value);
  void ClearKeyframes(int index);
  int KeyframeCount(int index) const;
  // The value at a time: the static value without keys, else the first key's
  // before it, the last key's after it, and between two keys the linear
  // mix (or the earlier key's value for types that hold).
  ParamValue ValueAt(int index, double seconds) const;

 private:
  std::vector<StoredParam> params_;
};

}  // namespace emulated_host
