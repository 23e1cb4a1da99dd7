// libFuzzer target over parameter files (--params FILE): any bytes as a
// file of NAME=VALUE and NAME=VALUE@SECONDS lines, read the way the command
// reads one, against the effect's own parameters.
//
// Beyond not crashing: a refused file has a message, and a file that is
// accepted prints (`params --values`) to a file that reads back to the same
// values and keys, so that printing it once more gives the same text.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "command/params/param_file.h"

namespace {

std::string Printed(const emulated_host::ParamStore& store) {
  std::ostringstream out;
  nerilune_command::WriteParamValues(store, out);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const emulated_host::ParamStore defaults = fuzzing::EffectDefaults();
  const std::string path = fuzzing::WriteInputFile(".txt", data, size);
  emulated_host::ParamStore store = defaults;
  std::string error;
  if (!nerilune_command::ApplyParamFile(&store, path, 1920, 1080, &error)) {
    if (error.empty()) fuzzing::Fail("a refused file without a message");
    return 0;
  }
  const std::string printed = Printed(store);
  const std::string copy = fuzzing::WriteInputFile(".txt", reinterpret_cast<const uint8_t*>(printed.data()),
                                                   printed.size());
  emulated_host::ParamStore again = defaults;
  if (!nerilune_command::ApplyParamFile(&again, copy, 1920, 1080, &error))
    fuzzing::Fail("the values of an accepted file do not read back: " + error);
  if (Printed(again) != printed) fuzzing::Fail("the values of an accepted file read back as others");
  return 0;
}
