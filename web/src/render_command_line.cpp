/*
 * Walks the two stores by the same index, so both must hold the same parameters in the same order.
 * Each option's argument is quoted as one shell word.
 */
#include "web/src/render_command_line.h"

#include "emulated_host/param_text.h"

namespace web {

namespace {

// A shell word in double quotes: names hold spaces, colours a '#'.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // These four keep a special meaning inside double quotes in a POSIX shell, so a$b becomes
    // a\$b.
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string RenderCommandLine(const emulated_host::ParamStore& values, const emulated_host::ParamStore& declared,
                              A_long width, A_long height, std::string_view seconds) {
  std::string line = "nerilune render -o caustics.png --size " + std::to_string(width) + "x" + std::to_string(height);
  // The test is on the text: "0.0" still adds --time.
  if (seconds != "0") line += " --time " + std::string(seconds);
  for (int i = 1; i < values.count(); ++i) {
    const emulated_host::StoredParam& p = values.at(i);
    if (!emulated_host::ParamHasValue(p.def.param_type)) continue;
    const std::string name = p.name();
    for (const emulated_host::Keyframe& key : p.keys)
      line += " --key " + Quoted(name + "=" + emulated_host::FormatValue(p, key.value) + "@" +
                                 emulated_host::FormatNumber(key.seconds));
    // A keyframed parameter is complete with its --key options; its constant value is not written.
    if (!p.keys.empty()) continue;
    const std::string text = emulated_host::FormatValue(p, p.value);
    // Both sides pass through FormatValue, so a parameter counts as changed only when its written
    // form differs.
    if (text != emulated_host::FormatValue(p, emulated_host::DefaultValue(declared.at(i).def)))
      line += " --set " + Quoted(name + "=" + text);
  }
  return line;
}

}  // namespace web
