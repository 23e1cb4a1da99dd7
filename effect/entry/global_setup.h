// Global set-up: version and flag words, and the host check.
#pragma once

#include "interfaces/after_effects/ae_effect.h"

// 0 in After Effects; elsewhere 512 with a message the host shows.
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data);
