// What the host learns before a render: whether frames vary with time, and
// which rectangle is rendered and whether it is opaque.
#pragma once

#include "interfaces/after_effects/ae_effect.h"

// Sets or clears only PF_OutFlag_NON_PARAM_VARY. Always 0.
PF_Err QueryDynamicFlags(PF_InData* in_data, PF_OutData* out_data);

// Writes result_rect, max_result_rect and solid. Always 0.
PF_Err SmartPreRender(PF_InData* in_data, PF_PreRenderExtra* extra);
