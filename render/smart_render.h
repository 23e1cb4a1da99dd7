// The smart-render command: one whole frame, from parameter check-out to
// the result code, with the output written in place.
#pragma once

#include "platform/ae_effect.h"
#include "render/render_context.h"

// The host's parameter indices (index 0 is the input layer the host supplies).
// They are the effect's stored interface; parameter set-up declares them in
// this order and the render and the negotiation read them by these numbers.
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

// "Output" popup values (1-based).
enum OutputMode : int32_t {
  kOutputFullPattern = 1,
  kOutputLinesOnly = 2,
  kOutputHeightMap = 3,
};

// Renders one frame. extra is the host's PF_SmartRenderExtra; out_data is
// never written.
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);

// Test hook: when set, called with the finished context right before the
// block loop runs, so tests can see the values the frame derived. Null in
// every shipped use; set it only while no render is running.
typedef void (*SmartRenderProbe)(const RenderContext& context);
extern SmartRenderProbe g_smart_render_probe;
