// "Did you mean --size?" for a mistyped option: the known name closest to
// what was typed, by edit distance, when it is close enough to be a typo.
#pragma once

#include <string>
#include <vector>

namespace nerilune_command {

// Names are given without their dashes ("size"); returns "" when none is
// within two edits (one for names of up to four letters) and no name starts
// with what was typed.
std::string ClosestOptionName(const std::string& typed, const std::vector<std::string>& names);

}  // namespace nerilune_command
