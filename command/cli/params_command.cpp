/*
 * Opens the effect module, applies the parameter file and command-line settings, then prints
 * either the values or a column-aligned table. Results go to standard output and errors to
 * standard error, with separate exit statuses for a module that fails to open and settings that
 * are refused.
 */
#include "command/cli/params_command.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <vector>

#include "command/cli/command_options.h"
#include "emulated_host/host.h"
#include "emulated_host/module_loader.h"
#include "command/params/param_file.h"
#include "emulated_host/param_text.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

void PrintParamTable(const ParamStore& params, std::ostream& out) {
  using Row = std::array<std::string, 7>;
  std::vector<Row> rows;
  rows.push_back({"Index", "Id", "Name", "Type", "Valid range", "Slider range", "Default"});
  // Index 0 is the effect's input layer, not a declared control.
  for (int i = 1; i < params.count(); ++i) {
    const StoredParam& p = params.at(i);
    const std::string name = p.name()[0] ? p.name() : "-";
    rows.push_back({std::to_string(i), std::to_string(p.def.uu.id), name, TypeName(p.def.param_type),
                    ValidRangeText(p), SliderRangeText(p), DefaultText(p)});
  }
  // The heading is already in rows, so it counts towards the widths too.
  std::array<size_t, 7> width{};
  for (const Row& r : rows)
    for (size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
  for (const Row& r : rows) {
    std::string line;
    for (size_t c = 0; c < r.size(); ++c) {
      line += r[c];
      // Pads to the widest cell plus two spaces: in a column of width 5, "Id" gets five. The last
      // column is left unpadded to avoid trailing blanks.
      if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
    }
    out << line << '\n';
  }
}

int RunParamsCommand(const ParamsOptions& options) {
  std::string error;
  Host host;
  const std::string path = UserModulePath(options.module);
  if (!host.Open(path, &error)) {
    std::cerr << "nerilune: " << error << '\n';
    return kExitFailure;
  }
  ParamStore& params = host.params();
  const A_long w = static_cast<A_long>(options.size.width), h = static_cast<A_long>(options.size.height);
  // Runs before either kind of output, so refused settings stop the table as well.
  if (!ApplyCommandLineSettings(&params, options.params_file, options.settings, options.keys, w, h, &error)) {
    std::cerr << "nerilune: " << error << '\n';
    return kExitUsage;
  }
  if (options.values)
    WriteParamValues(params, std::cout);
  else
    PrintParamTable(params, std::cout);
  return kExitOk;
}

}  // namespace nerilune_command
