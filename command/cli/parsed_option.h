// Options whose words are read into typed values as CLI11 takes them in,
// by the readers of option_values.h, so that the commands receive values.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace nerilune_command {

// The first option word the command line could not take. CLI11 runs the
// options' readers before it looks at --help, at the number of commands and
// at words nobody takes, and the command has always answered those first
// ("render --size 0 --help" shows the help): a refused word is kept here,
// not thrown, and reported once CLI11 has read the whole line.
class RefusedWord {
 public:
  void Note(const std::string& message) {
    if (message_.empty()) message_ = message;
  }
  bool any() const { return !message_.empty(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Reads one word into its value; false with the message.
using WordReader = std::function<bool(const std::string& word, std::string* error)>;

// An option of one word, read as CLI11 takes it. Options are read in the
// order they are added, whatever their order on the line, so a reader may
// use the values of options added before its own.
inline CLI::Option* AddReadOption(CLI::App* app, const std::string& names, const std::string& description,
                                  RefusedWord* refused, WordReader read) {
  return app->add_option_function<std::string>(
      names,
      [refused, read = std::move(read)](const std::string& word) {
        // After a refused word the rest are not read: one message is given.
        std::string error;
        if (!refused->any() && !read(word, &error)) refused->Note(error);
      },
      description);
}

// The word read by parse straight into *value.
template <typename T>
WordReader Into(T* value, bool (*parse)(const std::string&, T*, std::string*)) {
  return [value, parse](const std::string& word, std::string* error) { return parse(word, value, error); };
}

// For an option that may be left out: an empty word ("--depth ''") leaves
// it out too, as it always has.
template <typename T>
WordReader IntoOptional(std::optional<T>* value, bool (*parse)(const std::string&, T*, std::string*)) {
  return [value, parse](const std::string& word, std::string* error) {
    if (word.empty()) return true;
    T read{};
    if (!parse(word, &read, error)) return false;
    *value = read;
    return true;
  };
}

// For an option with a default: an empty word keeps the default.
template <typename T>
WordReader IntoUnlessEmpty(T* value, bool (*parse)(const std::string&, T*, std::string*)) {
  return [value, parse](const std::string& word, std::string* error) {
    return word.empty() || parse(word, value, error);
  };
}

}  // namespace nerilune_command
