// `nerilune params`: the effect's declared parameters, one row each, or
// (with --values) the current values in the parameter-file syntax.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "command/cli/option_values.h"
#include "emulated_host/param_store.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

struct ParamsOptions {
  bool values = false;       // print NAME=VALUE lines instead of the table
  LayerSize size;            // for positions given in pixels
  std::string params_file;
  std::vector<std::string> settings;  // "NAME=VALUE"
  std::vector<std::string> keys;      // "NAME=VALUE@SECONDS"
  std::string module;
};

// The table for every declared parameter (index 1 on), in declaration order.
void PrintParamTable(const ParamStore& params, std::ostream& out);

// Loads the module, applies the file, settings and keys, and prints the
// table or the values; returns the exit status.
int RunParamsCommand(const ParamsOptions& options);

}  // namespace nerilune_command
