/*
 * Opens the effect module in a host, asks it for its About text and prints that text one line at a
 * time. A module that does not open, a command that fails and an empty text each end with a
 * message on standard error and kExitFailure, so standard output gets About text or nothing.
 */
#include "command/cli/about_command.h"

#include <iostream>

#include "command/cli/command_options.h"
#include "emulated_host/host.h"
#include "emulated_host/module_loader.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

std::vector<std::string> MessageLines(const std::string& message) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    // Breaks in a row keep their empty lines, while a break at the very end adds none: "a\r\rb\r"
    // gives "a", "" and "b".
    lines.push_back(line);
    line.clear();
    if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;  // one break, not two
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

int RunAboutCommand(const std::string& module_path) {
  Host host;
  std::string error;
  const std::string path = UserModulePath(module_path);
  if (!host.Open(path, &error)) {
    std::cerr << "nerilune: " << error << '\n';
    return kExitFailure;
  }
  std::string message;
  const PF_Err err = host.About(PF_Cmd_ABOUT, &message);
  if (err != PF_Err_NONE) {
    std::cerr << "nerilune: the effect's About command failed with code " << err << '\n';
    return kExitFailure;
  }
  if (message.empty()) {
    std::cerr << "nerilune: the effect gave no About text\n";
    return kExitFailure;
  }
  for (const std::string& line : MessageLines(message)) std::cout << line << '\n';
  return kExitOk;
}

}  // namespace nerilune_command
