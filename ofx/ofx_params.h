// The effect's parameters as OpenFX parameters. Every parameter with a value
// appears under the name the effect declares (the name `nerilune params`
// lists), inside its group, with the OFX kind that fits it; its value lives
// in the emulated host's ParamStore as for the command, and this file
// turns the numbers an OFX host hands out into those values:
//   float sliders  Double; the effect's valid range as its range, the
//                  slider range as the display range
//   sliders        Integer, ranges as above
//   angles         Double of the angle type, in degrees
//   points         Double2D position in canonical coordinates (y up),
//                  kept in percent of the layer from its top left
//   colours        RGB, each channel 0..1 to the nearest of 0..255
//   popups         Choice, option n - 1 for item n
//   checkboxes     Boolean
//   groups         Group; the parameters inside name it as their parent
// Numbers beyond a range are clamped; a number that is not a number is
// refused.
#pragma once

#include <string>
#include <vector>

#include "emulated_host/param_store.h"
#include "emulated_host/param_text.h"

namespace ofx_plugin {

enum class Kind { kDouble, kInteger, kAngle, kPosition, kColour, kChoice, kBoolean, kGroup };

struct OfxParam {
  int host_index = 0;  // in the host's ParamStore
  Kind kind = Kind::kDouble;
  std::string name;         // the effect's own name, the OFX parameter's name
  std::string script_name;  // the name in letters, digits and underscores ("pattern_size")
  std::string parent;       // the group's name, or empty
  emulated_host::NumberRanges range;  // doubles, integers and angles
  int digits = 2;
  // The default as the OFX kind holds it: one number, x and y of a position
  // as fractions of the project (y up), or red, green and blue in 0..1.
  double defaults[3] = {0, 0, 0};
  std::vector<std::string> options;  // choices
  // How many numbers an OFX host passes for the kind (0 for groups).
  int Dimension() const;
};

// The project window in canonical coordinates: the layer's place.
struct Canvas {
  double x = 0, y = 0, width = 1, height = 1;
};

// The OFX parameters of the effect's parameters, groups included, in the
// effect's order. False, naming the parameter, when one has a kind with no
// OFX form here.
bool DescribeParams(const emulated_host::ParamStore& store, std::vector<OfxParam>* out, std::string* error);

// The value `numbers` (Dimension() of them, as read from the host; integers
// as doubles) stands for. False, leaving *value as it was, when a number is
// NaN or the canvas is empty.
bool ValueFromOfx(const OfxParam& param, const emulated_host::StoredParam& stored, const double* numbers,
                  const Canvas& canvas, emulated_host::ParamValue* value);

}  // namespace ofx_plugin
