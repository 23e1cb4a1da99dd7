// Placeholder until the banner lands: nothing is drawn.
#include "ui/banner.h"

PF_Err BannerEvent(PF_InData*, PF_OutData*, PF_EventExtra*) { return PF_Err_NONE; }
