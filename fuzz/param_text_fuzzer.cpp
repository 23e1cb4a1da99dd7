// libFuzzer target over parameter values as people type them after --set
// and --key: the first byte picks one of the effect's parameters, the rest
// is the VALUE text; the whole input is also read as "NAME=VALUE" and
// "NAME=VALUE@SECONDS". Text is where hostile input enters the command.
//
// Beyond not crashing: every refusal has a message, and every value that is
// accepted prints (as `params --values` does) to text that reads back to the
// very same value, so a look saved from the command always loads again.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "emulated_host/param_text.h"

namespace {

using emulated_host::ParamStore;
using emulated_host::ParamValue;
using emulated_host::StoredParam;

// Layer sizes of 1 and of the limit are where percent and pixels part most.
constexpr A_long kLayerSizes[][2] = {{1920, 1080}, {1, 1}, {32767, 7}};

bool SameValue(const ParamValue& a, const ParamValue& b) {
  for (int i = 0; i < 4; ++i)
    if (a.v[i] != b.v[i]) return false;
  return true;
}

void CheckRoundTrip(const StoredParam& param, const ParamValue& value, A_long width, A_long height) {
  for (double v : value.v)
    if (!std::isfinite(v)) fuzzing::Fail(std::string("an accepted value of \"") + param.name() + "\" is not finite");
  const std::string printed = emulated_host::FormatValue(param, value);
  ParamValue again;
  std::string error;
  if (!emulated_host::ParseValue(param, printed, width, height, &again, &error))
    fuzzing::Fail(std::string("\"") + param.name() + "\" printed as \"" + printed + "\" does not read back: " + error);
  // Printed in percent, a point reads back through the layer size; it must
  // print the same again, which is what a saved file relies on.
  if (!SameValue(again, value) && emulated_host::FormatValue(param, again) != printed)
    fuzzing::Fail(std::string("\"") + param.name() + "\" printed as \"" + printed + "\" reads back as another value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ParamStore store = fuzzing::EffectDefaults();
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  const A_long* layer = kLayerSizes[data[0] % std::size(kLayerSizes)];

  const int index = 1 + data[0] % (store.count() - 1);
  const StoredParam& param = store.at(index);
  if (emulated_host::ParamHasValue(param.def.param_type)) {
    ParamValue value;
    std::string error;
    if (emulated_host::ParseValue(param, text, layer[0], layer[1], &value, &error))
      CheckRoundTrip(param, value, layer[0], layer[1]);
    else if (error.empty())
      fuzzing::Fail("a refused value without a message");
  }

  emulated_host::ParsedSetting setting;
  std::string error;
  if (emulated_host::ParseSetting(store, whole, layer[0], layer[1], &setting, &error))
    CheckRoundTrip(store.at(setting.index), setting.value, layer[0], layer[1]);
  else if (error.empty())
    fuzzing::Fail("a refused setting without a message");

  emulated_host::ParsedKey key;
  error.clear();
  if (emulated_host::ParseKeySetting(store, whole, layer[0], layer[1], &key, &error)) {
    if (!std::isfinite(key.seconds)) fuzzing::Fail("a key at a time that is not finite");
    CheckRoundTrip(store.at(key.index), key.value, layer[0], layer[1]);
  } else if (error.empty()) {
    fuzzing::Fail("a refused key without a message");
  }
  return 0;
}
