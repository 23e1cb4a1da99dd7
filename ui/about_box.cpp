// Placeholder until the About box lands: the text only.
#include "ui/about_box.h"

#include <cstdio>

PF_Err AboutCommand(PF_InData*, PF_OutData* out_data, const AboutInfo& info) {
  std::snprintf(out_data->return_msg, sizeof(out_data->return_msg), "%s\r%s\r%s\r%s",
                info.display_name, info.maker_line, info.web_display, info.version_line);
  return PF_Err_NONE;
}
