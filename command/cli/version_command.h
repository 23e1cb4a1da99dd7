// `nerilune --version`: the command's own version, the version the effect
// module reports at global set-up, and how the command was built.
#pragma once

#include <string>

#include "interfaces/after_effects/ae_effect.h"

namespace nerilune_command {

// The effect version word in the host's bit layout (build in bits 0-8,
// stage 9-10, patch 11-14, sub-version 15-18, version 19-21 with its high
// bits in 26-29), as "1.0.0 release, build 6".
std::string EffectVersionText(A_u_long my_version);

// Prints the version lines; the effect's line says so when the module
// cannot be loaded, and the status stays 0 (the command's version is known).
int RunVersionCommand(const std::string& module_path);

}  // namespace nerilune_command
