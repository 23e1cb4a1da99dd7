// `nerilune about`: the effect's About text, as the effect writes it for
// the host (lines separated by carriage returns), one line each.
#pragma once

#include <string>
#include <vector>

namespace nerilune_command {

// The lines of a host message: split at carriage returns and line feeds.
std::vector<std::string> MessageLines(const std::string& message);

// Loads the module, sends PF_Cmd_ABOUT and prints the text; returns the
// exit status.
int RunAboutCommand(const std::string& module_path);

}  // namespace nerilune_command
