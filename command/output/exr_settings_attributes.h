// Where an OpenEXR file keeps the settings: string attributes of at most
// kExrSettingsPieceBytes each, "neriluneSettings0", "neriluneSettings1", ...
// read back in order. Not one "comments" attribute: FFmpeg's OpenEXR reader
// (Debian 12 has 5.1) refuses a whole file over any header attribute of 256
// bytes or more ("Missing compression attribute"), and the settings run to
// about 470 bytes. Files written before keep theirs in "comments", which
// is still read.
#pragma once

#include <cstddef>
#include <string>

namespace nerilune_command {

constexpr size_t kExrSettingsPieceBytes = 240;

inline std::string ExrSettingsAttribute(size_t index) { return "neriluneSettings" + std::to_string(index); }

}  // namespace nerilune_command
