// `nerilune render`: one frame or a sequence of the effect, written as PNG
// or EXR files.
#pragma once

#include "standalone/command_options.h"

namespace standalone {

// Checks the options, loads the module, applies the parameter file, the
// settings and the keyframes, renders and writes the files. Returns the
// exit status (kExitOk, kExitFailure, kExitUsage, or 128 + the signal when
// interrupted); messages go to standard error, the summary to standard
// output.
int RunRenderCommand(const RenderOptions& options);

}  // namespace standalone
