// The `nerilune render` line that makes the frame the page shows: the
// layer size, the time, and every parameter whose value is not its
// default (keyframed ones as their keys), in the syntax --set and --key
// read back to the same values.
#pragma once

#include <string>
#include <string_view>

#include "emulated_host/param_store.h"

namespace web {

std::string RenderCommandLine(const emulated_host::ParamStore& values, const emulated_host::ParamStore& declared,
                              A_long width, A_long height, std::string_view seconds);

}  // namespace web
