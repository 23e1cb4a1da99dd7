// Parameter definitions built the way an effect declares them, for tests of
// the host's parameter handling that need no module.
#pragma once

#include <cstring>

#include "interfaces/after_effects/ae_effect.h"
#include "emulated_host/param_store.h"

namespace emulated_host::testing {

// The definition starts zeroed, so whatever a builder below doesn't set is 0 or null.
inline PF_ParamDef Named(PF_ParamType type, const char* name, A_long id) {
  PF_ParamDef d{};
  d.param_type = type;
  d.uu.id = id;
  // Copies at most one byte less than the array holds. A longer name is cut, and the zeroed last
  // byte still ends it.
  std::strncpy(d.name_do_not_use_directly, name, sizeof d.name_do_not_use_directly - 1);
  return d;
}

// Keeps the valid range, which limits what may be entered, apart from the narrower slider range.
// No order or range is checked here.
inline PF_ParamDef FloatSlider(const char* name, A_long id, float valid_min, float valid_max,
                               float slider_min, float slider_max, float dflt) {
  PF_ParamDef d = Named(PF_Param_FLOAT_SLIDER, name, id);
  d.u.fs_d.value = dflt;
  d.u.fs_d.dephault = dflt;
  d.u.fs_d.valid_min = valid_min;
  d.u.fs_d.valid_max = valid_max;
  d.u.fs_d.slider_min = slider_min;
  d.u.fs_d.slider_max = slider_max;
  return d;
}

// Uses one range for both the valid and the slider limits.
inline PF_ParamDef Slider(const char* name, A_long id, A_long valid_min, A_long valid_max, A_long dflt) {
  PF_ParamDef d = Named(PF_Param_SLIDER, name, id);
  d.u.sd.value = d.u.sd.dephault = dflt;
  d.u.sd.valid_min = d.u.sd.slider_min = valid_min;
  d.u.sd.valid_max = d.u.sd.slider_max = valid_max;
  return d;
}

// The zeroed definition gives a default of 0 degrees.
inline PF_ParamDef Angle(const char* name, A_long id) { return Named(PF_Param_ANGLE, name, id); }

// Takes percent of the layer, not pixels, in 16.16 fixed point: 50 becomes 50 * 65536 = 3276800.
// The percentage has to stay below 32768 in size to fit.
inline PF_ParamDef Point(const char* name, A_long id, double x_percent = 50, double y_percent = 50) {
  PF_ParamDef d = Named(PF_Param_POINT, name, id);
  d.u.td.x_value = d.u.td.x_dephault = static_cast<PF_Fixed>(x_percent * 65536);
  d.u.td.y_value = d.u.td.y_dephault = static_cast<PF_Fixed>(y_percent * 65536);
  return d;
}

// Alpha is fixed at 255.
inline PF_ParamDef Color(const char* name, A_long id, A_u_char r, A_u_char g, A_u_char b) {
  PF_ParamDef d = Named(PF_Param_COLOR, name, id);
  d.u.cd.value = d.u.cd.dephault = PF_Pixel{255, r, g, b};
  return d;
}

// Choices are separated by bars and numbered from 1, and count has to agree with names. Only the
// pointer is stored, so names has to outlive its use; a string literal does.
inline PF_ParamDef Popup(const char* name, A_long id, const char* names, A_short count, A_short dflt) {
  PF_ParamDef d = Named(PF_Param_POPUP, name, id);
  d.u.pd.value = dflt;
  d.u.pd.dephault = dflt;
  d.u.pd.num_choices = count;
  d.u.pd.u.namesptr = names;
  return d;
}

// A small set shaped like the effect's: index 1 "Pattern Size", 2 "Position",
// 3 "Rotation", 4 "Random Seed", 5 "Cells" (group), 6 "Cell Color",
// 7 group end, 8 "Evolution Speed", 9 "Output".
inline ParamStore EffectLikeStore() {
  ParamStore s;
  // An index of -1 appends. The store already holds the input layer at 0, so this one lands at
  // index 1.
  s.Add(-1, FloatSlider("Pattern Size", 2, 10, 5000, 20, 1000, 400));
  s.Add(-1, Point("Position", 25));
  s.Add(-1, Angle("Rotation", 26));
  s.Add(-1, Slider("Random Seed", 27, 0, 10000, 0));
  s.Add(-1, Named(PF_Param_GROUP_START, "Cells", 3));
  s.Add(-1, Color("Cell Color", 8, 39, 201, 195));
  s.Add(-1, Named(PF_Param_GROUP_END, "", 9));
  s.Add(-1, FloatSlider("Evolution Speed", 100, -200, 200, -20, 20, 1));
  s.Add(-1, Popup("Output", 28, "Full Pattern|Lines Only|Height Map", 3, 1));
  return s;
}

// These repeat the order of the Add calls in EffectLikeStore; adding or moving a call there means
// renumbering here.
constexpr int kSize = 1, kPosition = 2, kRotation = 3, kSeed = 4, kCells = 5, kCellColor = 6,
              kGroupEnd = 7, kSpeed = 8, kOutput = 9;

}  // namespace emulated_host::testing
