/*
 * Cuts the text into views of its lines and hands them to ApplyParamLine in order, all on the same
 * working store, so later lines act on what earlier ones left.
 */
#include "web/src/param_text_block.h"

#include "command/params/param_file.h"

namespace web {

namespace {

// The next line of rest (without its '\n'), consumed from rest.
std::string_view TakeLine(std::string_view* rest) {
  const size_t end = rest->find('\n');
  const std::string_view line = rest->substr(0, end);
  // Without a newline the whole remainder is the line and is consumed; end + 1 would wrap to 0
  // there and the caller's loop would never finish.
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
  return line;
}

bool SkippedLine(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

}  // namespace

bool ApplyParamText(emulated_host::ParamStore* store, std::string_view text, std::string_view name,
                    A_long layer_width, A_long layer_height, std::string* error) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) text.remove_prefix(kUtf8Mark.size());
  emulated_host::ParamStore changed = *store;
  const std::string source(name);
  // Skipped lines count too, so in "#a\n\nx=1" the last line is reported as 3.
  for (long number = 1; !text.empty(); ++number) {
    std::string_view line = TakeLine(&text);
    // Measured before the '\r' is dropped, so that byte counts towards the limit.
    if (line.size() > nerilune_command::kMaxParamLineBytes) {
      *error = source + ": line " + std::to_string(number) + " is too long (more than " +
               std::to_string(nerilune_command::kMaxParamLineBytes) + " bytes)";
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (SkippedLine(line)) continue;
    if (!nerilune_command::ApplyParamLine(&changed, line, layer_width, layer_height,
                                    source + ":" + std::to_string(number), error))
      return false;
  }
  *store = std::move(changed);
  return true;
}

}  // namespace web
