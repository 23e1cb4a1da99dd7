// Render negotiation. The effect is a generator: it never checks out its
// input layer, so the rectangles depend only on the layer size and the
// render scale. A parameter that cannot be read makes both answers cautious:
// frames vary with time, and the output is not solid.
#include "effect/entry/render_negotiation.h"

#include <cstring>

#include "effect/entry/host_suite.h"
#include "effect/entry/param_table.h"

namespace {

// Checks a parameter out at the command's time into a zero-filled record,
// hands the record to read while the check-out is held, and checks it back
// in; false (and read not called) when the host cannot give it.
template <typename Read>
bool ReadParam(PF_InData* in_data, PF_ParamIndex index, Read read) {
  if (!in_data->inter.checkout_param || !in_data->inter.checkin_param) return false;
  PF_ParamDef def;
  std::memset(static_cast<void*>(&def), 0, sizeof(def));
  if (in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time,
                                    in_data->time_step, in_data->time_scale, &def) != 0)
    return false;
  read(def);
  in_data->inter.checkin_param(in_data->effect_ref, &def);
  return true;
}

// True when frames can change with time alone: "Evolution Speed" is not
// exactly 0, or it may be animated, or we cannot tell.
bool VariesWithTime(PF_InData* in_data) {
  double speed = 0.0;
  if (!ReadParam(in_data, kParamEvolutionSpeed,
                 [&](const PF_ParamDef& def) { speed = def.u.fs_d.value; }))
    return true;
  if (!(speed == 0.0)) return true;  // NaN counts as moving

  ScopedSuite<PF_ParamUtilsSuite3> utils(in_data, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
  if (!utils.get() || !utils.get()->PF_GetKeyframeCount) return true;
  PF_KeyIndex keys = 1;
  if (utils.get()->PF_GetKeyframeCount(in_data->effect_ref, kParamEvolutionSpeed, &keys) != 0)
    return true;
  return !(keys == 0 || keys == -1);  // -1: the parameter cannot be keyframed
}

// Size of the full output at the render scale: the ceiling of size x num /
// den for positive values, with truncating division. Worked in 64 bits and
// clamped into the 32-bit range so that no input can overflow or divide by
// zero; a zero denominator counts as full resolution.
A_long ScaledSize(A_long size, const PF_RationalScale& scale) {
  if (scale.den == 0) return size;
  const int64_t den = static_cast<int64_t>(scale.den);
  const int64_t scaled = (static_cast<int64_t>(size) * scale.num + den - 1) / den;
  if (scaled > INT32_MAX) return INT32_MAX;
  if (scaled < INT32_MIN) return INT32_MIN;
  return static_cast<A_long>(scaled);
}

A_long Max(A_long a, A_long b) { return a > b ? a : b; }
A_long Min(A_long a, A_long b) { return a < b ? a : b; }

}  // namespace

PF_Err QueryDynamicFlags(PF_InData* in_data, PF_OutData* out_data) {
  if (VariesWithTime(in_data))
    out_data->out_flags |= PF_OutFlag_NON_PARAM_VARY;
  else
    out_data->out_flags &= ~PF_OutFlag_NON_PARAM_VARY;
  return PF_Err_NONE;
}

PF_Err SmartPreRender(PF_InData* in_data, PF_PreRenderExtra* extra) {
  if (!extra || !extra->input || !extra->output) return PF_Err_NONE;  // nowhere to answer
  const A_long w = ScaledSize(in_data->width, in_data->downsample_x);
  const A_long h = ScaledSize(in_data->height, in_data->downsample_y);

  const PF_LRect& request = extra->input->output_request.rect;
  const A_long left = Max(request.left, 0);
  const A_long top = Max(request.top, 0);
  const A_long right = Max(Min(request.right, w), left);
  const A_long bottom = Max(Min(request.bottom, h), top);

  PF_PreRenderOutput* out = extra->output;
  out->result_rect = PF_LRect{left, top, right, bottom};
  out->max_result_rect = PF_LRect{0, 0, w, h};

  // "Lines Only" leaves transparent pixels; the other outputs cover all.
  A_long output = kOutputLinesOnly;
  const bool read =
      ReadParam(in_data, kParamOutput, [&](const PF_ParamDef& def) { output = def.u.pd.value; });
  out->solid = read && output != kOutputLinesOnly;
  return PF_Err_NONE;
}
