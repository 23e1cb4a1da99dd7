// A whole parameter file's text, applied the way `--params FILE` applies a
// file: one NAME=VALUE or NAME=VALUE@SECONDS a line, blank lines and lines
// starting with '#' skipped, a UTF-8 mark and Windows line ends allowed.
// The page holds the text of a file in memory, so it is applied all at once
// or not at all: a bad line leaves the values as they were.
#pragma once

#include <string>
#include <string_view>

#include "emulated_host/param_store.h"

namespace web {

// Applies every line of text to a copy of *store and keeps the copy only
// when every line is good; otherwise false with the message of the first
// bad line, which names the source as "NAME:LINE".
bool ApplyParamText(emulated_host::ParamStore* store, std::string_view text, std::string_view name,
                    A_long layer_width, A_long layer_height, std::string* error);

}  // namespace web
