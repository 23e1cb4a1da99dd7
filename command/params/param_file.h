// Parameter files: one setting per line in the --set syntax, NAME=VALUE,
// or NAME=VALUE@SECONDS for a keyframe; blank lines and lines whose first
// character (after spaces) is '#' are skipped. `nerilune params --values`
// writes the same syntax, so its output reads back to the same values.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "emulated_host/param_store.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

// The longest line a parameter file may have.
constexpr size_t kMaxParamLineBytes = 64 * 1024;

// Applies "NAME=VALUE" (a value) or "NAME=VALUE@SECONDS" (a keyframe).
// Messages name the source ("--set", "look.txt:3").
bool ApplyParamLine(ParamStore* store, std::string_view line, A_long layer_width, A_long layer_height,
                    std::string_view source, std::string* error);
// Every line of the file ("-": standard input), in order; stops at the
// first bad line.
bool ApplyParamFile(ParamStore* store, const std::string& path, A_long layer_width, A_long layer_height,
                    std::string* error);
// The command line's settings in its order: the --params file, every --set,
// then every --key. A --set on a parameter that has keys (from --key or the
// file) is refused: keys decide the value at every time, so the fixed value
// would be silently ignored.
bool ApplyCommandLineSettings(ParamStore* store, const std::string& params_file,
                              const std::vector<std::string>& settings, const std::vector<std::string>& keys,
                              A_long layer_width, A_long layer_height, std::string* error);
// Every parameter that holds a value, in index order: its keyframes if it
// has any, else its value.
void WriteParamValues(const ParamStore& store, std::ostream& out);

}  // namespace nerilune_command
