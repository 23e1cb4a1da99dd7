// The banner painted in the effect's own row of the effect controls.
#pragma once

#include <cstdint>

#include "interfaces/after_effects/ae_effect.h"

// The banner row's size in the effect controls, in interface units; the
// artwork has twice that resolution.
constexpr int32_t kBannerRowWidth = 240;
constexpr int32_t kBannerRowHeight = 60;

// PF_Cmd_EVENT: paints the banner on drawing events of the banner row;
// ignores every other event. Always returns 0.
PF_Err BannerEvent(PF_InData* in_data, PF_OutData* out_data, PF_EventExtra* extra);

// The process-wide 480 x 120 BGRA buffer handed to the drawing suites and
// whether it has been filled yet (it is filled on the first drawing event
// of the banner row). For tests; the buffer is never written after that.
bool BannerIsConverted();
const uint8_t* BannerPixels();
