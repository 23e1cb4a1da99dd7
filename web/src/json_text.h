// The two JSON atoms the playground's files and replies are made of. The
// page reads them with JSON.parse; numbers keep their shortest exact form,
// so a value read back in JavaScript is the same double.
#pragma once

#include <string>
#include <string_view>

namespace web {

// A quoted JSON string; control characters escaped, other bytes as they are.
std::string JsonString(std::string_view text);
// The shortest text that reads back as the same double; null for values
// JSON cannot hold (NaN, infinities).
std::string JsonNumber(double value);

}  // namespace web
