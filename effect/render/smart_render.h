// The smart-render command: one whole frame, from parameter check-out to
// the result code, with the output written in place.
#pragma once

#include "interfaces/after_effects/ae_effect.h"
#include "effect/render/render_context.h"

// Renders one frame. extra is the host's PF_SmartRenderExtra; out_data is
// never written.
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);

// Test hook: when set, called with the finished context right before the
// block loop runs, so tests can see the values the frame derived. Null in
// every shipped use; set it only while no render is running.
typedef void (*SmartRenderProbe)(const RenderContext& context);
extern SmartRenderProbe g_smart_render_probe;
