// The effect's parameters, in the host's index order: the one list that
// parameter set-up declares to the host, the smart render checks out, and
// render negotiation and the banner read by index. The indices and ids are
// the effect's stored interface: projects keep the ids, so each parameter
// keeps its id forever, whatever its position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interfaces/after_effects/ae_effect.h"
#include "effect/render/render_settings.h"

// The host's parameter indices (index 0 is the input layer the host supplies).
enum ParamIndex : int32_t {
  kParamInput = 0,
  kParamAbout = 1,
  kParamPatternSize = 2,
  kParamPosition = 3,
  kParamRotation = 4,
  kParamRandomSeed = 5,
  kParamCellsGroup = 6,
  kParamCellSize = 7,
  kParamCellSizeRandom = 8,
  kParamDisperse = 9,
  kParamEdgeCurve = 10,
  kParamCellColor = 11,
  kParamCellsGroupEnd = 12,
  kParamBubblesGroup = 13,
  kParamBubbleAmount = 14,
  kParamBubbleSize = 15,
  kParamBubblesGroupEnd = 16,
  kParamLinesGroup = 17,
  kParamLineWidth = 18,
  kParamLineWidthRandom = 19,
  kParamLineColor = 20,
  kParamLinesGroupEnd = 21,
  kParamAnimationGroup = 22,
  kParamEvolution = 23,
  kParamEvolutionSpeed = 24,
  kParamWaveAmount = 25,
  kParamWaveSize = 26,
  kParamAnimationGroupEnd = 27,
  kParamOutput = 28,
  kParamCount = 29,
};

// One parameter as set-up declares it. Fields a type does not use are 0.
struct ParamRow {
  int32_t index;  // a ParamIndex
  A_long id;
  PF_ParamType type;
  const char* name;
  // Sliders: valid and slider range, default, decimal places.
  float valid_min, valid_max, slider_min, slider_max;
  double dephault;
  A_short precision;
  PF_Pixel color;  // colours: alpha, red, green, blue

  static constexpr ParamRow FloatSlider(ParamIndex index, A_long id, const char* name,
                                        float valid_min, float valid_max, float slider_min,
                                        float slider_max, double dephault, A_short precision) {
    return {index, id, PF_Param_FLOAT_SLIDER, name, valid_min, valid_max, slider_min, slider_max,
            dephault, precision, PF_Pixel{0, 0, 0, 0}};
  }
  // Whole numbers: set-up converts the bounds and the default to integers.
  static constexpr ParamRow Slider(ParamIndex index, A_long id, const char* name, float valid_min,
                                   float valid_max, float slider_min, float slider_max,
                                   double dephault) {
    return {index, id, PF_Param_SLIDER, name, valid_min, valid_max, slider_min, slider_max,
            dephault, 0, PF_Pixel{0, 0, 0, 0}};
  }
  static constexpr ParamRow Color(ParamIndex index, A_long id, const char* name, A_u_char red,
                                  A_u_char green, A_u_char blue) {
    return {index, id, PF_Param_COLOR, name, 0, 0, 0, 0, 0, 0, PF_Pixel{255, red, green, blue}};
  }
  // Types whose definition needs nothing but a name: angles, the point, the
  // popup, the banner row, group starts and ends.
  static constexpr ParamRow Plain(ParamIndex index, A_long id, PF_ParamType type, const char* name) {
    return {index, id, type, name, 0, 0, 0, 0, 0, 0, PF_Pixel{0, 0, 0, 0}};
  }
};

// Indices 1 to 28, in order.
inline constexpr ParamRow kParamRows[] = {
    ParamRow::Plain(kParamAbout, 1, PF_Param_NO_DATA, "About"),
    ParamRow::FloatSlider(kParamPatternSize, 2, "Pattern Size", 10, 5000, 20, 1000, 400, 0),
    ParamRow::Plain(kParamPosition, 25, PF_Param_POINT, "Position"),
    ParamRow::Plain(kParamRotation, 26, PF_Param_ANGLE, "Rotation"),
    ParamRow::Slider(kParamRandomSeed, 27, "Random Seed", 0, 10000, 0, 1000, 0),
    ParamRow::Plain(kParamCellsGroup, 3, PF_Param_GROUP_START, "Cells"),
    ParamRow::FloatSlider(kParamCellSize, 4, "Cell Size", 50, 300, 50, 300, 100, 1),
    ParamRow::FloatSlider(kParamCellSizeRandom, 5, "Cell Size Random", 0, 200, 0, 200, 100, 0),
    ParamRow::FloatSlider(kParamDisperse, 6, "Disperse", 0, 100, 0, 100, 100, 0),
    ParamRow::FloatSlider(kParamEdgeCurve, 7, "Edge Curve", 0, 100, 0, 100, 55, 0),
    ParamRow::Color(kParamCellColor, 8, "Cell Color", 39, 201, 195),
    ParamRow::Plain(kParamCellsGroupEnd, 9, PF_Param_GROUP_END, ""),
    ParamRow::Plain(kParamBubblesGroup, 15, PF_Param_GROUP_START, "Bubbles"),
    ParamRow::FloatSlider(kParamBubbleAmount, 16, "Bubble Amount", 0, 100, 0, 100, 50, 0),
    ParamRow::FloatSlider(kParamBubbleSize, 17, "Bubble Size", 0, 200, 0, 200, 50, 0),
    ParamRow::Plain(kParamBubblesGroupEnd, 18, PF_Param_GROUP_END, ""),
    ParamRow::Plain(kParamLinesGroup, 10, PF_Param_GROUP_START, "Lines"),
    ParamRow::FloatSlider(kParamLineWidth, 11, "Line Width", 0, 100, 0, 40, 5, 1),
    ParamRow::FloatSlider(kParamLineWidthRandom, 12, "Line Width Random", 0, 100, 0, 100, 50, 0),
    ParamRow::Color(kParamLineColor, 13, "Line Color", 255, 255, 255),
    ParamRow::Plain(kParamLinesGroupEnd, 14, PF_Param_GROUP_END, ""),
    ParamRow::Plain(kParamAnimationGroup, 19, PF_Param_GROUP_START, "Animation"),
    ParamRow::Plain(kParamEvolution, 20, PF_Param_ANGLE, "Evolution"),
    ParamRow::FloatSlider(kParamEvolutionSpeed, 100, "Evolution Speed", -200, 200, -20, 20, 1, 2),
    ParamRow::FloatSlider(kParamWaveAmount, 101, "Wave Amount", 0, 400, 0, 200, 100, 0),
    ParamRow::FloatSlider(kParamWaveSize, 23, "Wave Size", 10, 300, 10, 300, 100, 0),
    ParamRow::Plain(kParamAnimationGroupEnd, 24, PF_Param_GROUP_END, ""),
    ParamRow::Plain(kParamOutput, 28, PF_Param_POPUP, "Output"),
};

// The items of the "Output" popup, in OutputMode order (the host numbers
// them from 1).
inline constexpr const char* kOutputChoices = "Full Pattern|Lines Only|Height Map";

// True when the rows stand at their own indices, one after the other from
// 1, and cover every index but the input layer's.
constexpr bool RowsMatchIndices() {
  constexpr size_t rows = sizeof(kParamRows) / sizeof(kParamRows[0]);
  if (rows + 1 != static_cast<size_t>(kParamCount)) return false;
  for (size_t k = 0; k < rows; ++k)
    if (kParamRows[k].index != static_cast<int32_t>(k + 1)) return false;
  return true;
}
static_assert(RowsMatchIndices(), "every ParamIndex needs its row, in index order");

constexpr int32_t ChoiceCount(const char* names) {
  int32_t count = 1;
  for (const char* c = names; *c != '\0'; ++c)
    if (*c == '|') ++count;
  return count;
}
static_assert(ChoiceCount(kOutputChoices) == kOutputModeCount, "one popup item per OutputMode");

// The row of an index 1 .. kParamCount - 1.
constexpr const ParamRow& ParamRowAt(ParamIndex index) { return kParamRows[index - 1]; }

// The banner row, group starts and ends hold no value to read; nor does the
// input layer of a generator, which never looks at it.
constexpr bool ParamHoldsValue(ParamIndex index) {
  if (index == kParamInput) return false;
  const PF_ParamType type = ParamRowAt(index).type;
  return type != PF_Param_NO_DATA && type != PF_Param_GROUP_START && type != PF_Param_GROUP_END;
}
