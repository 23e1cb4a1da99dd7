/*
 * Fills a ParamStore from setting text and writes a store back out in the same syntax.
 * ApplyParamFile picks the source: a picture's description, standard input or a plain file; each
 * ends up as a stream in ApplyParamStream, which passes its lines to ApplyParamLine. Settings
 * enter the store as they are read, so after a failure the earlier ones remain applied.
 * ApplyCommandLineSettings adds the --set and --key texts after the file and looks for conflicts
 * once all of them are in.
 */
#include "command/params/param_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "command/output/image_format.h"
#include "command/output/image_encoder.h"
#include "emulated_host/param_text.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

// The first words of every values file the command writes: how a picture's
// description is known to hold settings.
constexpr const char* kValuesHeading = "# Nerilune parameter values";

// One line, without its '\n'; false at the end of the input. A line longer
// than the cap sets *too_long (a parameter line is a few dozen bytes, and
// `--params /dev/zero` must not grow memory without end).
bool ReadLine(std::istream& in, std::string* line, bool* too_long) {
  // The final line may lack its '\n': "a=1" and a newline followed by "b=2" gives two lines, then
  // false. A newline at the very end adds no empty line.
  line->clear();
  *too_long = false;
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  for (;;) {
    // Taking single bytes lets the cap be tested before each one is stored.
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) return any;
    any = true;
    if (c == '\n') return true;
    // A line of exactly 65536 bytes still passes, because its '\n' is handled before this test.
    // The rest of a longer line stays unread, so the caller has to stop there.
    if (line->size() >= kMaxParamLineBytes) {
      *too_long = true;
      return true;
    }
    line->push_back(static_cast<char>(c));
  }
}

}  // namespace

bool ApplyParamLine(ParamStore* store, std::string_view line, A_long layer_width, A_long layer_height,
                    std::string_view source, std::string* error) {
  // An '@' anywhere in the line, not just near its end, makes it a keyframe.
  if (line.find('@') != std::string_view::npos) {
    ParsedKey key;
    if (!ParseKeySetting(*store, line, layer_width, layer_height, &key, error, source)) return false;
    store->SetKeyframe(key.index, key.seconds, key.value);
    return true;
  }
  ParsedSetting setting;
  if (!ParseSetting(*store, line, layer_width, layer_height, &setting, error, source)) return false;
  store->SetValue(setting.index, setting.value);
  return true;
}

namespace {

// Every line of the stream, in order; stops at the first bad line. name is
// what messages call the source.
bool ApplyParamStream(ParamStore* store, std::istream& in, const std::string& name, A_long layer_width,
                      A_long layer_height, std::string* error) {
  std::string line;
  bool too_long = false;
  // Blank and comment lines are counted too, so the number in a message matches what an editor
  // shows.
  for (int number = 1; ReadLine(in, &line, &too_long); ++number) {
    if (too_long) {
      *error = "--params " + name + ": line " + std::to_string(number) + " is too long (more than " +
               std::to_string(kMaxParamLineBytes) + " bytes)";
      return false;
    }
    // Left in place, the mark would hide a '#' at the start of the file or become part of the
    // first name.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a UTF-8 mark
    // Must come before the blank test, which skips only spaces and tabs: an empty line ending in
    // CR LF would otherwise count as a setting.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string source = name + ":" + std::to_string(number);
    if (!ApplyParamLine(store, line, layer_width, layer_height, source, error)) return false;
  }
  if (in.bad()) {
    *error = "--params cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// A picture the command wrote carries its settings in its description.
bool ApplyImageSettings(ParamStore* store, const std::string& path, A_long layer_width, A_long layer_height,
                        std::string* error) {
  const std::string name = ShownText(path, 200);
  std::string description;
  if (!ReadImageDescription(path, &description, error)) {
    *error = "--params " + *error;
    return false;
  }
  // The heading may stand anywhere in the description. It starts with '#', so the parser below
  // passes over it as a comment.
  if (description.find(kValuesHeading) == std::string::npos) {
    *error = "--params " + name + ": the image holds no Nerilune settings (they are kept in PNG, OpenEXR, TIFF "
             "and JPEG files the command wrote)";
    return false;
  }
  std::istringstream in(description);
  return ApplyParamStream(store, in, name, layer_width, layer_height, error);
}

}  // namespace

bool ApplyParamFile(ParamStore* store, const std::string& path, A_long layer_width, A_long layer_height,
                    std::string* error) {
  struct stat st {};
  // A failing stat is not reported here; a missing path goes on to the open below, which gives the
  // reason.
  if (path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = "--params " + ShownText(path, 200) + " is a folder; it takes a parameter file or a picture the "
             "command wrote";
    return false;
  }
  ImageFormat format;
  // The extension alone decides: a text file named look.png is read as a picture.
  if (path != "-" && ImageFormatFromPath(path, &format))
    return ApplyImageSettings(store, path, layer_width, layer_height, error);
  // "-" is standard input, so a look can come down a pipe.
  const bool standard_input = path == "-";
  std::ifstream file;
  if (!standard_input) {
    file.open(path, std::ios::binary);
    if (!file) {
      *error = "--params cannot read " + ShownText(path, 200) + ": " + std::strerror(errno);
      return false;
    }
  }
  std::istream& in = standard_input ? std::cin : file;
  const std::string name = standard_input ? "standard input" : ShownText(path, 200);
  return ApplyParamStream(store, in, name, layer_width, layer_height, error);
}

bool ApplyCommandLineSettings(ParamStore* store, const std::string& params_file,
                              const std::vector<std::string>& settings, const std::vector<std::string>& keys,
                              A_long layer_width, A_long layer_height, std::string* error) {
  if (!params_file.empty() && !ApplyParamFile(store, params_file, layer_width, layer_height, error)) return false;
  // Kept past the first loop because the conflict check at the end needs each setting's index.
  std::vector<ParsedSetting> parsed(settings.size());
  for (size_t i = 0; i < settings.size(); ++i) {
    if (!ParseSetting(*store, settings[i], layer_width, layer_height, &parsed[i], error)) return false;
    store->SetValue(parsed[i].index, parsed[i].value);
  }
  for (const std::string& text : keys) {
    ParsedKey key;
    if (!ParseKeySetting(*store, text, layer_width, layer_height, &key, error)) return false;
    store->SetKeyframe(key.index, key.seconds, key.value);
  }
  // Runs last because keys can come from the file or from --key. Comparing indexes finds the clash
  // however the name was written.
  for (size_t i = 0; i < settings.size(); ++i) {
    const int index = parsed[i].index;
    if (store->KeyframeCount(index) == 0) continue;
    *error = "--set \"" + ShownText(settings[i], 80) + "\": \"" + store->at(index).name() + "\" has keys (from " +
             (params_file.empty() ? "--key" : "--key or --params") +
             "), and keys decide its value at every time; give the value as a key, or leave the keys out";
    return false;
  }
  return true;
}

void WriteParamValues(const ParamStore& store, std::ostream& out) {
  out << kValuesHeading << ": NAME=VALUE, or NAME=VALUE@SECONDS for a keyframe.\n"
         "# Points are in percent of the layer size. Read back with: nerilune render --params FILE\n";
  // Starts at 1 because parameter 0 of an After Effects effect is its input layer.
  for (int i = 1; i < store.count(); ++i) {
    const StoredParam& p = store.at(i);
    // A parameter without a name could not be addressed by a NAME=VALUE line.
    if (!ParamHasValue(p.def.param_type) || !p.name()[0]) continue;
    if (p.keys.empty()) {
      out << p.name() << '=' << FormatValue(p, p.value) << '\n';
      continue;
    }
    for (const Keyframe& k : p.keys)
      out << p.name() << '=' << FormatValue(p, k.value) << '@' << FormatNumber(k.seconds) << '\n';
  }
}

}  // namespace nerilune_command
