// The options of `render` on the command line: each word is read into its
// value as CLI11 takes it in (parsed_option.h), so RunRenderCommand gets
// values; what depends on two options is checked by MakeRenderPlan.
#pragma once

#include <CLI/CLI.hpp>

#include "command/cli/command_options.h"
#include "command/cli/parsed_option.h"

namespace nerilune_command {

// Adds the options in the order the help lists them; a word none of them
// can take is noted in *refused.
void AddRenderOptions(CLI::App* render, RenderOptions* options, RefusedWord* refused);

}  // namespace nerilune_command
