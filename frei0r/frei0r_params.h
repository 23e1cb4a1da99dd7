// The effect's parameters as frei0r parameters. Every parameter with a value
// appears, in the effect's order, under the name the effect declares (the
// name `nerilune params` lists), and its value lives in the emulated
// host's ParamStore as for the command; this file turns frei0r values into
// those values and back:
//   sliders    double; 0 and 1 are the ends of the slider, numbers past
//              them reach the rest of the valid range (as typing a number
//              does in After Effects): at 0 + t x (at 1 - at 0), to the
//              nearest millionth, or whole number for whole-number sliders
//   angles     double; 0 to 1 is 0 to 360 degrees, past them more turns
//   points     position; x and y in [0, 1] of the frame, 0/0 the top left,
//              kept in percent of the layer to the nearest millionth
//   colours    colour; each channel in [0, 1], to the nearest of 0 to 255
//   popups     string; an item's name in any case, or its number from 1
// A value that is not a number, or text that names no item, is ignored; a
// number out of range is clamped.
#pragma once

#include "interfaces/frei0r/frei0r_api.h"

#include <string>
#include <vector>

#include "emulated_host/param_store.h"

namespace frei0r_plugin {

struct Frei0rParam {
  int host_index = 0;  // in the host's ParamStore
  PF_ParamType host_type = PF_Param_RESERVED;
  int type = F0R_PARAM_DOUBLE;  // F0R_PARAM_*
  std::string name;
  std::string explanation;
  // Doubles: the values frei0r 0 and 1 stand for, and the values accepted.
  double at_zero = 0, at_one = 1;
  double lowest = 0, highest = 1;
  bool whole = false;  // a slider of whole numbers
};

// The frei0r parameters of the effect's parameters. False, naming the
// parameter, when one has a kind frei0r has no type for here.
bool DescribeParams(const emulated_host::ParamStore& store, std::vector<Frei0rParam>* out,
                    std::string* error);

// Sets *value from the frei0r value `data` points to (for strings, a
// pointer to the text, as frei0r passes it). False, leaving *value as it
// was, when the value is ignored.
bool ValueFromFrei0r(const Frei0rParam& param, const emulated_host::StoredParam& stored,
                     const void* data, emulated_host::ParamValue* value);

// Writes the frei0r form of `value` to `data`. For strings, *text receives
// the text and `data` a pointer to it, valid while *text is unchanged.
void ValueToFrei0r(const Frei0rParam& param, const emulated_host::StoredParam& stored,
                   const emulated_host::ParamValue& value, void* data, std::string* text);

// The double a slider or angle value has in frei0r: one that maps back to
// exactly the same value wherever such a double exists, so a host that reads
// the defaults and writes them back changes nothing.
double DoubleFor(const Frei0rParam& param, double value);
// The value a frei0r double stands for, clamped to the valid range; NaN for NaN.
double ValueOfDouble(const Frei0rParam& param, double t);

}  // namespace frei0r_plugin
