// Parameter set-up: the parameters of the table (effect/entry/param_table.h; the host supplies the
// input layer at index 0), the options button and the banner row's drawing.
#pragma once

#include "interfaces/after_effects/ae_effect.h"

// 0, the first failing add_param code, or the result of naming the options
// button and registering for drawing events (515 without the Effect UI suite).
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);
