/*
 * Converts a stored value, which does not depend on layer size or scale, into the PF_ParamDef
 * handed to the effect. DeliverParam starts from the declared definition and overwrites just the
 * value members that belong to the parameter's type. Its helpers round and saturate first, so NaN
 * or a huge number still gives a defined integer.
 */
#include "emulated_host/param_delivery.h"

#include <cmath>
#include <cstdint>

namespace emulated_host {

namespace {

A_long RoundToLong(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // The limits are tested before the cast, because casting a double outside the integer's range is
  // undefined.
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<A_long>(r);
}

A_u_char Channel(double value) {
  // Written as a negation so that NaN gives 0 as well.
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return static_cast<A_u_char>(std::round(value));
}

}  // namespace

PF_Fixed FixedFromDouble(double value) { return RoundToLong(value * 65536.0); }

double ScaleFactor(PF_RationalScale scale) {
  return scale.den == 0 ? 1.0 : static_cast<double>(scale.num) / static_cast<double>(scale.den);
}

void DeliverParam(const StoredParam& param, const ParamValue& value,
                  const LayerGeometry& layer, PF_ParamDef* out) {
  *out = param.def;
  PF_ParamDefUnion& u = out->u;
  switch (param.def.param_type) {
    case PF_Param_SLIDER: u.sd.value = RoundToLong(value.v[0]); break;
    case PF_Param_FIX_SLIDER: u.sd.value = FixedFromDouble(value.v[0]); break;
    case PF_Param_FLOAT_SLIDER: u.fs_d.value = value.v[0]; break;
    case PF_Param_ANGLE: u.ad.value = FixedFromDouble(value.v[0]); break;
    case PF_Param_CHECKBOX: u.bd.value = value.v[0] != 0 ? 1 : 0; break;
    case PF_Param_POPUP: u.pd.value = RoundToLong(value.v[0]); break;
    case PF_Param_POINT: {
      // Percent of the layer, in pixels of the layer at the current scale.
      const double x = value.v[0] / 100.0 * layer.width * ScaleFactor(layer.downsample_x);
      const double y = value.v[1] / 100.0 * layer.height * ScaleFactor(layer.downsample_y);
      // Example: 50 percent of a 1920-pixel layer at scale 1/2 is 480 pixels, delivered as 480 *
      // 65536 = 31457280.
      u.td.x_value = FixedFromDouble(x);
      u.td.y_value = FixedFromDouble(y);
      break;
    }
    case PF_Param_COLOR:
      u.cd.value.alpha = Channel(value.v[0]);
      u.cd.value.red = Channel(value.v[1]);
      u.cd.value.green = Channel(value.v[2]);
      u.cd.value.blue = Channel(value.v[3]);
      break;
    // Other types go out as the plain definition.
    default: break;
  }
}

}  // namespace emulated_host
