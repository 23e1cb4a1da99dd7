// The parameter set. Ids are stored in projects, so each parameter keeps its
// id forever, whatever its position; the table is in index order.
#include "host/param_setup.h"

#include <cstring>

#include "host/host_suite.h"

namespace {

// A row holds what the host needs to know about one parameter. ParamsSetup walks the table in
// order, FillDefinition turns each row into a PF_ParamDef, and the host's add_param receives it,
// so a row's place decides the parameter's index while its id travels separately: Position is
// third in the table yet carries id 25. Once the rows are in, SetUpOptionsAndDrawing names the
// options button and registers for drawing events.
struct ParamRow {
  A_long id;
  PF_ParamType type;
  // Never null, because CopyName reads it without a check; group ends pass an empty string.
  const char* name;
  // Sliders: valid and slider range, default, decimal places.
  float valid_min, valid_max, slider_min, slider_max;
  double dephault;
  A_short precision;
  PF_Pixel color;  // colours: alpha, red, green, blue
};

constexpr PF_Pixel kNoColor = {0, 0, 0, 0};

constexpr ParamRow FloatSlider(A_long id, const char* name, float valid_min, float valid_max,
                               float slider_min, float slider_max, double dephault,
                               A_short precision) {
  return {id, PF_Param_FLOAT_SLIDER, name, valid_min, valid_max, slider_min, slider_max,
          dephault, precision, kNoColor};
}
// For types whose numbers FillDefinition does not take from the row: the zeros here are ignored,
// and point and popup defaults are set in its switch.
constexpr ParamRow Plain(A_long id, PF_ParamType type, const char* name) {
  return {id, type, name, 0, 0, 0, 0, 0, 0, kNoColor};
}
// PF_Pixel puts alpha first, so Cell Color's 39, 201, 195 becomes {255, 39, 201, 195}, fully
// opaque.
constexpr ParamRow Color(A_long id, const char* name, A_u_char r, A_u_char g, A_u_char b) {
  return {id, PF_Param_COLOR, name, 0, 0, 0, 0, 0, 0, PF_Pixel{255, r, g, b}};
}

// Indices 1 to 28.
constexpr ParamRow kParams[] = {
    Plain(1, PF_Param_NO_DATA, "About"),
    FloatSlider(2, "Pattern Size", 10, 5000, 20, 1000, 400, 0),
    Plain(25, PF_Param_POINT, "Position"),
    Plain(26, PF_Param_ANGLE, "Rotation"),
    {27, PF_Param_SLIDER, "Random Seed", 0, 10000, 0, 1000, 0, 0, kNoColor},
    Plain(3, PF_Param_GROUP_START, "Cells"),
    FloatSlider(4, "Cell Size", 50, 300, 50, 300, 100, 1),
    FloatSlider(5, "Cell Size Random", 0, 200, 0, 200, 100, 0),
    FloatSlider(6, "Disperse", 0, 100, 0, 100, 100, 0),
    FloatSlider(7, "Edge Curve", 0, 100, 0, 100, 55, 0),
    Color(8, "Cell Color", 39, 201, 195),
    Plain(9, PF_Param_GROUP_END, ""),
    Plain(15, PF_Param_GROUP_START, "Bubbles"),
    FloatSlider(16, "Bubble Amount", 0, 100, 0, 100, 50, 0),
    FloatSlider(17, "Bubble Size", 0, 200, 0, 200, 50, 0),
    Plain(18, PF_Param_GROUP_END, ""),
    Plain(10, PF_Param_GROUP_START, "Lines"),
    FloatSlider(11, "Line Width", 0, 100, 0, 40, 5, 1),
    FloatSlider(12, "Line Width Random", 0, 100, 0, 100, 50, 0),
    Color(13, "Line Color", 255, 255, 255),
    Plain(14, PF_Param_GROUP_END, ""),
    Plain(19, PF_Param_GROUP_START, "Animation"),
    Plain(20, PF_Param_ANGLE, "Evolution"),
    FloatSlider(100, "Evolution Speed", -200, 200, -20, 20, 1, 2),
    FloatSlider(101, "Wave Amount", 0, 400, 0, 200, 100, 0),
    FloatSlider(23, "Wave Size", 10, 300, 10, 300, 100, 0),
    Plain(24, PF_Param_GROUP_END, ""),
    Plain(28, PF_Param_POPUP, "Output"),
};
// Tied to num_params in ParamsSetup: adding or removing a row stops the build here, and both
// numbers have to change together.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == 28);

// 16.16 fixed point: 50 << 16 is 3276800, which reads as 50.0.
constexpr PF_Fixed kFixedFifty = 50 << 16;  // percent of the layer: its centre
// The bars separate the entries, so their number must agree with num_choices in FillDefinition.
constexpr const char* kOutputChoices = "Full Pattern|Lines Only|Height Map";
constexpr A_short kBannerWidth = 240;
constexpr A_short kBannerHeight = 60;

// At most 32 bytes come from the source, the rest is zero, and the last byte
// is always 0, so at most 31 characters survive.
void CopyName(const char* source, A_char (&name)[32]) {
  size_t i = 0;
  // The bound is tested before the source is read. A 32-character name fills the array here,
  // leaves the next loop nothing to do, and loses its last character to the final terminator.
  for (; i < sizeof(name) && source[i] != '\0'; ++i) name[i] = source[i];
  for (; i < sizeof(name); ++i) name[i] = '\0';
  name[sizeof(name) - 1] = '\0';
}

void FillDefinition(const ParamRow& row, PF_ParamDef* def) {
  // Everything a case below leaves alone stays zero, which is where an angle's value and default
  // come from.
  std::memset(static_cast<void*>(def), 0, sizeof(*def));
  def->uu.id = row.id;
  def->param_type = row.type;
  CopyName(row.name, def->name_do_not_use_directly);
  switch (row.type) {
    case PF_Param_FLOAT_SLIDER: {
      PF_FloatSliderDef& fs = def->u.fs_d;
      fs.value = row.dephault;
      fs.dephault = static_cast<PF_FpShort>(row.dephault);
      fs.valid_min = row.valid_min;
      fs.valid_max = row.valid_max;
      fs.slider_min = row.slider_min;
      fs.slider_max = row.slider_max;
      fs.precision = row.precision;
      fs.curve_tolerance = 0.05f;
      break;
    }
    case PF_Param_SLIDER: {
      PF_SliderDef& sd = def->u.sd;
      // The casts drop any fraction, so a row of this type needs whole numbers, as Random Seed has
      // with 0 to 10000.
      sd.value = static_cast<A_long>(row.dephault);
      sd.dephault = static_cast<A_long>(row.dephault);
      sd.valid_min = static_cast<A_long>(row.valid_min);
      sd.valid_max = static_cast<A_long>(row.valid_max);
      sd.slider_min = static_cast<A_long>(row.slider_min);
      sd.slider_max = static_cast<A_long>(row.slider_max);
      break;
    }
    case PF_Param_ANGLE:
      // Values and defaults 0; the dial starts folded.
      def->flags = PF_ParamFlag_START_COLLAPSED;
      break;
    case PF_Param_POINT:
      def->u.td.x_value = kFixedFifty;
      def->u.td.y_value = kFixedFifty;
      def->u.td.x_dephault = kFixedFifty;
      def->u.td.y_dephault = kFixedFifty;
      break;
    case PF_Param_COLOR:
      def->u.cd.value = row.color;
      def->u.cd.dephault = row.color;
      break;
    case PF_Param_POPUP:
      // Popup values count from 1, so this selects "Full Pattern".
      def->u.pd.value = 1;
      def->u.pd.dephault = 1;
      def->u.pd.num_choices = 3;
      // Only the pointer is stored; the literal has static storage and outlives the local
      // definition in ParamsSetup.
      def->u.pd.u.namesptr = kOutputChoices;
      break;
    case PF_Param_NO_DATA:
      // The banner row, drawn by the effect itself.
      def->ui_flags = PF_PUI_CONTROL;
      def->ui_width = kBannerWidth;
      def->ui_height = kBannerHeight;
      break;
    default:  // group starts and ends: name (if any) and id only
      break;
  }
}

// Names the options button "About..." and asks for drawing events of the
// effect-controls row.
PF_Err SetUpOptionsAndDrawing(PF_InData* in_data) {
  ScopedSuite<PF_EffectUISuite1> ui(in_data, kPFEffectUISuite, kPFEffectUISuiteVersion1);
  if (!ui.get() || !ui.get()->PF_SetOptionsButtonName) return PF_Err_INVALID_CALLBACK;
  PF_Err err = ui.get()->PF_SetOptionsButtonName(in_data->effect_ref, "About...");
  // Drawing events are requested only after the button has its name, and the first error is the
  // one returned.
  if (err == PF_Err_NONE) {
    if (!in_data->inter.register_ui) {
      err = PF_Err_INVALID_CALLBACK;
    } else {
      PF_CustomUIInfo info;
      std::memset(&info, 0, sizeof(info));
      info.events = PF_CustomEFlag_EFFECT;
      err = in_data->inter.register_ui(in_data->effect_ref, &info);
    }
  }
  return err;
}

}  // namespace

// Stops at the first error and hands it back, leaving num_params unset; a missing add_param is
// caught before any row is added.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
  if (!in_data->inter.add_param) return PF_Err_INVALID_CALLBACK;
  for (const ParamRow& row : kParams) {
    PF_ParamDef def;
    FillDefinition(row, &def);
    // Index -1 appends to the end of the list, which is what makes table order the index order.
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err != PF_Err_NONE) return err;
  }
  // The 28 rows plus the input layer, which the host keeps at index 0.
  out_data->num_params = 29;
  return SetUpOptionsAndDrawing(in_data);
}
