// The parameters as the effect declares them at set-up, as JSON for the
// page: for each index its name and type, and for each parameter with a
// value the ranges, default and syntax in the words `nerilune params`
// prints, with the numbers the page's controls need. Written at build time
// from the effect's own set-up, so the page never retypes the table.
#pragma once

#include <string>

#include "emulated_host/param_store.h"

namespace web {

std::string ParamManifestJson(const emulated_host::ParamStore& declared);

// The four numbers of a value, [v0, v1, v2, v3], as the page reads them.
std::string ValueJson(const emulated_host::ParamValue& value);

}  // namespace web
