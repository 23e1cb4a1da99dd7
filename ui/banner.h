// The banner painted in the effect's own row of the effect controls.
#pragma once

#include "platform/ae_effect.h"

PF_Err BannerEvent(PF_InData* in_data, PF_OutData* out_data, PF_EventExtra* extra);
