// Where a picture goes. Most outputs are files, written whole through
// file_commit.h. A stream cannot be replaced by a file without losing its
// reader: standard output, a FIFO a program waits on, a character device
// such as /dev/null. There the picture is appended instead, encoded in
// memory first (some encoders go back to finish their header) and then
// copied with plain writes, which work on every kind of descriptor (an
// appending one, ">> file", included) and report the device's own reason.
#pragma once

#include <string>
#include <utility>

#include "command/output/file_commit.h"

namespace nerilune_command {

struct OutputTarget {
  OutputTarget() = default;
  OutputTarget(std::string path) : name(std::move(path)) {}  // NOLINT: a plain file name is a target
  std::string name;       // as the user gave it, for messages; "-" for standard output
  int stream_fd = -1;     // set: appended to this descriptor, which stays open
  Existing existing = Existing::kReplace;  // for files: what happens to one already there
};

// Whether the path (through links) is a FIFO or a character device: an
// output to write into, not to replace.
bool IsStreamPath(const std::string& path);

// Runs write into the target: a file whole or not at all, a stream
// appended to. Messages name the target and give the reason.
bool WriteOutput(const OutputTarget& target, const FileWriter& write, std::string* error);

}  // namespace nerilune_command
