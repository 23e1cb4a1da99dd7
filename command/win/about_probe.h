// A test of the About box as a person meets it (Windows only): the host
// gets a real main window, sends PF_Cmd_DO_DIALOG, and a second thread
// finds the dialog, checks its caption, controls, colours, focus and
// placement, optionally saves a picture of it, and closes it the way a
// user would. Prints one line per check; returns 0 when all passed.
#pragma once

#include <string>

namespace nerilune_command {

// close: "escape", "button" (the Close button) or "caption" (the close box).
// render_engine: the host reports a render engine and must get no dialog.
// no_window: the host has no main window and must get no dialog.
// click_more: press "More" first, where no browser is set up, and expect
// the message that names the address instead.
int RunAboutProbe(const std::string& module_path, bool render_engine, bool no_window,
                  const std::string& close, const std::string& screenshot_path, bool click_more);

}  // namespace nerilune_command
