// `nerilune render`: one frame or a sequence of the effect, written as PNG
// or EXR files.
#pragma once

#include <string>
#include <vector>

#include "command/cli/command_options.h"
#include "emulated_host/param_store.h"
#include "command/output/sequence_render.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

// The frames, their times, the picture and the file names of a checked
// plan, once the parameters are set (a loop's timing follows from them).
// False with a message for exit status 2; notes are warnings for the user.
bool MakeSequenceJob(const RenderPlan& plan, const ParamStore& params, SequenceJob* job,
                     std::vector<std::string>* notes, std::string* error);

// Checks the options against each other (each was read on the command
// line), loads the module, applies the parameter file, the settings and the
// keyframes, renders and writes the files. Returns the
// exit status (kExitOk, kExitFailure, kExitUsage, or 128 + the signal when
// interrupted); messages go to standard error, the summary to standard
// output.
int RunRenderCommand(const RenderOptions& options);

}  // namespace nerilune_command
