/*
 * Splits an output name once into the text before and after its frame number, then builds each
 * frame's name from those parts. The parser appends literal characters through part, which moves
 * from prefix to suffix at the marker. After a false return the OutputName may be half filled and
 * must not be used.
 */
#include "command/output/frame_names.h"

namespace nerilune_command {

namespace {

bool TwoMarkers(const std::string& text, std::string* error) {
  *error = "-o may mark the frame number only once (#### or %04d), not in \"" + text + "\"";
  return false;
}

}  // namespace

bool ParseOutputName(const std::string& text, OutputName* out, std::string* error) {
  *out = OutputName{};
  std::string* part = &out->prefix;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Tested before the marker, so an escaped sign neither counts as a digit nor starts a run. A
    // backslash before anything else is kept as text.
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '#') {
      *part += '#';
      i += 2;
      continue;
    }
    if (c == '#') {
      if (out->has_number) return TwoMarkers(text, error);
      size_t n = 0;
      while (i + n < text.size() && text[i + n] == '#') ++n;
      if (n > 9) {
        *error = "-o takes at most 9 '#' for the frame number, not " + std::to_string(n);
        return false;
      }
      out->has_number = true;
      out->digits = static_cast<int>(n);
      part = &out->suffix;
      i += n;
      continue;
    }
    if (c != '%') {
      *part += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *part += '%';
      i += 2;
      continue;
    }
    // %d or %0Nd with N from 1 to 9.
    size_t j = i + 1;
    int digits = 0;
    // For %04d, digits becomes 4 and j moves on to the d; a plain %d leaves digits at 0. Forms
    // such as %4d or %00d fail the next test.
    if (j + 2 < text.size() && text[j] == '0' && text[j + 1] >= '1' && text[j + 1] <= '9' &&
        text[j + 2] == 'd') {
      digits = text[j + 1] - '0';
      j += 2;
    }
    if (j >= text.size() || text[j] != 'd') {
      *error = "-o takes %d or %0Nd (N from 1 to 9) for the frame number, and %% for a '%' sign, in \"" +
               text + "\"";
      return false;
    }
    if (out->has_number) return TwoMarkers(text, error);
    out->has_number = true;
    out->digits = digits;
    part = &out->suffix;
    i = j + 1;
  }
  return true;
}

std::string FrameFileName(const OutputName& name, long frame) {
  if (!name.has_number) return name.prefix;
  std::string number = std::to_string(frame < 0 ? -frame : frame);
  if (static_cast<int>(number.size()) < name.digits)
    number.insert(0, static_cast<size_t>(name.digits) - number.size(), '0');
  // The sign goes on after the padding and is not counted in it: frame -7 with 4 digits gives
  // -0007. Numbers wider than digits are not cut.
  if (frame < 0) number.insert(0, 1, '-');
  return name.prefix + number + name.suffix;
}

}  // namespace nerilune_command
