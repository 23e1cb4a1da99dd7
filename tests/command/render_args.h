// The render plan a command line makes, for tests of the options: the words
// are read by the command's own option readers (render_cli.cpp) and checked
// together by MakeRenderPlan, as `nerilune render` does.
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "command/cli/command_options.h"
#include "command/cli/render_cli.h"

namespace nerilune_command {

// False with the message the command would give for exit status 2.
inline bool PlanFromArgs(const std::vector<std::string>& args, RenderPlan* plan, std::string* error,
                         RenderOptions* read = nullptr) {
  CLI::App render;
  RenderOptions options;
  RefusedWord refused;
  AddRenderOptions(&render, &options, &refused);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    render.parse(reversed);
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  if (refused.any()) {
    *error = refused.message();
    return false;
  }
  if (read) *read = options;
  return MakeRenderPlan(options, plan, error);
}

}  // namespace nerilune_command
