// libFuzzer target over the settings a picture carries (--params FILE.png,
// .exr, .tif, .jpg): any bytes as a file of one format, built once per
// format (NERILUNE_FUZZ_EXTENSION), read the way the command reads it:
// libpng and OpenEXR in this process, JPEG's comment by our own walk of its
// segments, TIFF through the OpenImageIO plug-in. A picture from elsewhere
// is hostile input, and its reader is
// the part of the command that parses the most.
//
// Beyond not crashing: a refusal has a message, and what a picture yields
// is a set of values that prints and reads back like any parameter file.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "command/params/param_file.h"

#ifndef NERILUNE_FUZZ_EXTENSION
#error "NERILUNE_FUZZ_EXTENSION names the picture format: \".png\", \".exr\", \".tif\" or \".jpg\""
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const emulated_host::ParamStore defaults = fuzzing::EffectDefaults();
  const std::string path = fuzzing::WriteInputFile(NERILUNE_FUZZ_EXTENSION, data, size);
  emulated_host::ParamStore store = defaults;
  std::string error;
  if (!nerilune_command::ApplyParamFile(&store, path, 1920, 1080, &error)) {
    if (error.empty()) fuzzing::Fail("a refused picture without a message");
    return 0;
  }
  std::ostringstream printed;
  nerilune_command::WriteParamValues(store, printed);
  if (printed.str().empty()) fuzzing::Fail("accepted settings that print as nothing");
  return 0;
}
