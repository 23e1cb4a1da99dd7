// Turning a stored parameter value into the record the effect receives at
// check-out, in the units the compositing host uses: points in pixels of the
// current (downsampled) layer as 16.16 fixed point, angles as 16.16 degrees,
// colours as PF_Pixel, popups 1-based, float sliders as a double.
#pragma once

#include "interfaces/after_effects/ae_effect.h"
#include "emulated_host/param_store.h"

namespace emulated_host {

struct LayerGeometry {
  A_long width = 0;   // layer size at full resolution
  A_long height = 0;
  PF_RationalScale downsample_x{1, 1};
  PF_RationalScale downsample_y{1, 1};
};

// Nearest 16.16 value (halves away from zero), saturated to the 32-bit range (NaN gives 0).
PF_Fixed FixedFromDouble(double value);
// num / den as a double; a zero denominator counts as 1.
double ScaleFactor(PF_RationalScale scale);

// Copies the definition into *out and replaces its value members by
// `value` in host units.
void DeliverParam(const StoredParam& param, const ParamValue& value,
                  const LayerGeometry& layer, PF_ParamDef* out);

}  // namespace emulated_host
