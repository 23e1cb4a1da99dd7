// `nerilune render`: one frame of the effect, written as PNG or EXR.
#pragma once

#include "standalone/command_options.h"

namespace standalone {

// Checks the options, loads the module, applies the settings, renders and
// writes the file. Returns the exit status (kExitOk, kExitFailure,
// kExitUsage); messages go to standard error.
int RunRenderCommand(const RenderOptions& options);

}  // namespace standalone
