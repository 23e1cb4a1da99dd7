// Resource and control ids shared by nerilune.rc and the About box code.
// Plain #defines so the resource compiler reads this file too.
#pragma once

#define NERILUNE_PIPL_ID 16000
#define IDD_ABOUT 16001
#define IDC_ABOUT_MORE 1001
#define IDC_ABOUT_TITLE 1002
