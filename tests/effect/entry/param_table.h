// The parameter set as the host must see it, its values written out
// independently of the effect's own table (in the table's row type): tests
// compare the definitions against it, and the fake host serves its defaults
// as parameter values.
#pragma once

#include "effect/entry/param_table.h"
#include "interfaces/after_effects/ae_effect.h"

namespace fake {

using ExpectedParam = ParamRow;

// Columns are index, id, type, name, valid minimum and maximum, slider minimum and maximum,
// default, precision and colour. "Pattern Size" thus accepts 10 to 5000, shows 20 to 1000 and
// starts at 400 with no decimals. Row i holds index i + 1, and tests rely on that order. Ids are
// independent of position: "Position" is third but has id 25. Point and popup rows hold zeros here
// because their values are checked separately in the set-up test. A new row needs the array size
// raised, while a removed one would leave a zero-filled row at the end.
inline constexpr ExpectedParam kExpectedParams[28] = {
    {1, 1, PF_Param_NO_DATA, "About", 0, 0, 0, 0, 0, 0, {}},
    {2, 2, PF_Param_FLOAT_SLIDER, "Pattern Size", 10, 5000, 20, 1000, 400, 0, {}},
    {3, 25, PF_Param_POINT, "Position", 0, 0, 0, 0, 0, 0, {}},
    {4, 26, PF_Param_ANGLE, "Rotation", 0, 0, 0, 0, 0, 0, {}},
    {5, 27, PF_Param_SLIDER, "Random Seed", 0, 10000, 0, 1000, 0, 0, {}},
    {6, 3, PF_Param_GROUP_START, "Cells", 0, 0, 0, 0, 0, 0, {}},
    {7, 4, PF_Param_FLOAT_SLIDER, "Cell Size", 50, 300, 50, 300, 100, 1, {}},
    {8, 5, PF_Param_FLOAT_SLIDER, "Cell Size Random", 0, 200, 0, 200, 100, 0, {}},
    {9, 6, PF_Param_FLOAT_SLIDER, "Disperse", 0, 100, 0, 100, 100, 0, {}},
    {10, 7, PF_Param_FLOAT_SLIDER, "Edge Curve", 0, 100, 0, 100, 55, 0, {}},
    {11, 8, PF_Param_COLOR, "Cell Color", 0, 0, 0, 0, 0, 0, {255, 39, 201, 195}},
    {12, 9, PF_Param_GROUP_END, "", 0, 0, 0, 0, 0, 0, {}},
    {13, 15, PF_Param_GROUP_START, "Bubbles", 0, 0, 0, 0, 0, 0, {}},
    {14, 16, PF_Param_FLOAT_SLIDER, "Bubble Amount", 0, 100, 0, 100, 50, 0, {}},
    {15, 17, PF_Param_FLOAT_SLIDER, "Bubble Size", 0, 200, 0, 200, 50, 0, {}},
    {16, 18, PF_Param_GROUP_END, "", 0, 0, 0, 0, 0, 0, {}},
    {17, 10, PF_Param_GROUP_START, "Lines", 0, 0, 0, 0, 0, 0, {}},
    {18, 11, PF_Param_FLOAT_SLIDER, "Line Width", 0, 100, 0, 40, 5, 1, {}},
    {19, 12, PF_Param_FLOAT_SLIDER, "Line Width Random", 0, 100, 0, 100, 50, 0, {}},
    {20, 13, PF_Param_COLOR, "Line Color", 0, 0, 0, 0, 0, 0, {255, 255, 255, 255}},
    {21, 14, PF_Param_GROUP_END, "", 0, 0, 0, 0, 0, 0, {}},
    {22, 19, PF_Param_GROUP_START, "Animation", 0, 0, 0, 0, 0, 0, {}},
    {23, 20, PF_Param_ANGLE, "Evolution", 0, 0, 0, 0, 0, 0, {}},
    {24, 100, PF_Param_FLOAT_SLIDER, "Evolution Speed", -200, 200, -20, 20, 1, 2, {}},
    {25, 101, PF_Param_FLOAT_SLIDER, "Wave Amount", 0, 400, 0, 200, 100, 0, {}},
    {26, 23, PF_Param_FLOAT_SLIDER, "Wave Size", 10, 300, 10, 300, 100, 0, {}},
    {27, 24, PF_Param_GROUP_END, "", 0, 0, 0, 0, 0, 0, {}},
    {28, 28, PF_Param_POPUP, "Output", 0, 0, 0, 0, 0, 0, {}},
};

}  // namespace fake
