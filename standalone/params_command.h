// `nerilune params`: the effect's declared parameters, one row each.
#pragma once

#include <ostream>
#include <string>

#include "standalone/param_store.h"

namespace standalone {

// The table for every declared parameter (index 1 on), in declaration order.
void PrintParamTable(const ParamStore& params, std::ostream& out);

// Loads the module and prints the table; returns the exit status.
int RunParamsCommand(const std::string& module_path);

}  // namespace standalone
