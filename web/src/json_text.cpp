/*
 * Copies text byte by byte, so UTF-8 sequences pass through unchanged.
 */
#include "web/src/json_text.h"

#include <cmath>
#include <cstdio>

#include "emulated_host/param_text.h"

namespace web {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char code[7];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += code;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  return std::isfinite(value) ? emulated_host::FormatNumber(value) : "null";
}

}  // namespace web
