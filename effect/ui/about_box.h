// The About command and the options button: the About text for the host,
// and on Windows the effect's own modal About dialog.
#pragma once

#include "interfaces/after_effects/ae_effect.h"

// What the About box says; filled by the host side from the effect identity.
struct AboutInfo {
  const char* display_name;   // "Nerilune"
  const char* maker_line;     // "made by Tavoric"
  const char* web_address;    // full form, opened by "More"
  const char* web_display;    // display form, shown
  const char* version_line;   // "Version 1.0.0"
};

PF_Err AboutCommand(PF_InData* in_data, PF_OutData* out_data, const AboutInfo& info);
