/*
 * Joins pieces that are already JSON, from ValuesJson and LoopJson, with plain text that must go
 * through JsonString first: the parameter file and the command line. The view holds bare pointers
 * and a string_view, so what they refer to must outlive the call.
 */
#include "web/src/settings_json.h"

#include <sstream>

#include "command/cli/loop_timing.h"
#include "command/params/param_file.h"
#include "web/src/json_text.h"
#include "web/src/param_manifest.h"
#include "web/src/render_command_line.h"

namespace web {

namespace {

std::string ValuesJson(const emulated_host::ParamStore& values, double seconds) {
  std::string out = "[";
  for (int i = 1; i < values.count(); ++i) {
    if (!emulated_host::ParamHasValue(values.at(i).def.param_type)) continue;
    // A size above 1 means an object already follows the bracket. Testing i instead would give a
    // leading comma when parameter 1 has no value.
    if (out.size() > 1) out += ",";
    out += "{\"index\":" + std::to_string(i) + ",\"value\":" + ValueJson(values.ValueAt(i, seconds)) +
           ",\"keys\":" + std::to_string(values.KeyframeCount(i)) + "}";
  }
  return out + "]";
}

// One turn of the evolution, or the reason the settings cannot loop.
std::string LoopJson(const emulated_host::ParamStore& values) {
  nerilune_command::LoopSpan span;
  std::string error;
  // Settings that cannot loop are a normal answer: the error object replaces the span and the
  // other fields are still written.
  if (!nerilune_command::DeriveLoop(values, &span, &error)) return "{\"error\":" + JsonString(error) + "}";
  return "{\"start\":" + JsonNumber(nerilune_command::ToDouble(span.start)) +
         ",\"length\":" + JsonNumber(nerilune_command::ToDouble(span.length)) + ",\"turns\":" + std::to_string(span.turns) +
         "}";
}

}  // namespace

std::string SettingsJson(const SettingsView& view) {
  std::ostringstream file;
  nerilune_command::WriteParamValues(*view.values, file);
  return "{\"text\":" + JsonString(file.str()) + ",\"values\":" + ValuesJson(*view.values, view.seconds) +
         ",\"loop\":" + LoopJson(*view.values) + ",\"command\":" +
         JsonString(RenderCommandLine(*view.values, *view.declared, view.width, view.height, view.time)) + "}";
}

}  // namespace web
