// Parameter set-up: each row of the parameter table becomes one definition
// handed to the host, in index order.
#include "effect/entry/param_setup.h"

#include <cstring>

#include "effect/entry/host_suite.h"
#include "effect/entry/param_table.h"
#include "effect/ui/banner.h"

namespace {

constexpr PF_Fixed kFixedFifty = 50 << 16;  // percent of the layer: its centre

// At most 32 bytes come from the source, the rest is zero, and the last byte
// is always 0, so at most 31 characters survive.
void CopyName(const char* source, A_char (&name)[32]) {
  size_t i = 0;
  for (; i < sizeof(name) && source[i] != '\0'; ++i) name[i] = source[i];
  for (; i < sizeof(name); ++i) name[i] = '\0';
  name[sizeof(name) - 1] = '\0';
}

void FillDefinition(const ParamRow& row, PF_ParamDef* def) {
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
      def->u.pd.value = kOutputFullPattern;
      def->u.pd.dephault = kOutputFullPattern;
      def->u.pd.num_choices = kOutputModeCount;
      def->u.pd.u.namesptr = kOutputChoices;
      break;
    case PF_Param_NO_DATA:
      // The banner row, drawn by the effect itself.
      def->ui_flags = PF_PUI_CONTROL;
      def->ui_width = kBannerRowWidth;
      def->ui_height = kBannerRowHeight;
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

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
  if (!in_data->inter.add_param) return PF_Err_INVALID_CALLBACK;
  for (const ParamRow& row : kParamRows) {
    PF_ParamDef def;
    FillDefinition(row, &def);
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err != PF_Err_NONE) return err;
  }
  out_data->num_params = kParamCount;
  return SetUpOptionsAndDrawing(in_data);
}
