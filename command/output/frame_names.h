// File names of a sequence: a run of '#' (one digit per sign) or a
// printf-style %d or %0Nd in the output name marks where the frame number
// goes: "caustics_####.png" and "caustics_%04d.png" both give
// caustics_0007.png for frame 7. "%%" stands for a single '%' and "\#" for
// a single '#' ("take\#1.png" is take#1.png). "##" cannot mean a literal
// '#': it is the two-digit frame number.
#pragma once

#include <string>

namespace nerilune_command {

struct OutputName {
  std::string prefix;        // text before the number (a "%%" already made '%')
  std::string suffix;        // text after it
  int digits = 0;            // zero-padded to this many digits (0: as wide as needed)
  bool has_number = false;   // false: the name is used as it is for every frame
};

// False with a message naming -o for a malformed or doubled marker.
bool ParseOutputName(const std::string& text, OutputName* out, std::string* error);
std::string FrameFileName(const OutputName& name, long frame);

}  // namespace nerilune_command
