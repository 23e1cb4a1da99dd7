// Writing a file so that it appears only complete, and only where the user
// asked. The data goes to a file with no name in the target's folder
// (O_TMPFILE; where the file system cannot, a fresh hidden name made with
// O_EXCL | O_NOFOLLOW), written only through the descriptor that created it,
// synced, then given a name and renamed over the target, and the folder
// synced. Nobody can swap a name we are writing through for a link to
// their own file, a killed process leaves nothing behind, and on any
// failure an existing target is left as it was.
//
// An existing target that is read-only is refused; a replaced file keeps
// its permission bits but never set-user-id, set-group-id or sticky (a
// root render over someone's 6755 file must not leave a root-owned
// set-user-id program); a new one gets the mode the umask gives. A symbolic
// link at the target is replaced by the file, and what it pointed at is not
// touched.
//
// Existing::kKeep makes the final step itself refuse a name that is taken
// (by a file, a folder or a link, dangling or not), so that a file that
// appears while ours is written, or a second run racing for the same name,
// is never replaced.
#pragma once

#include <functional>
#include <string>

namespace nerilune_command {

// write(fd, error) writes the whole file through fd (empty, open for
// writing) and returns false with a message on failure. It must not close fd.
using FileWriter = std::function<bool(int fd, std::string* error)>;

// Runs write(fd, error); an exception it throws becomes its message, and a
// failed allocation reads "out of memory" rather than the library's
// "std::bad_alloc".
bool RunFileWriter(const FileWriter& write, int fd, std::string* error);

enum class TemporaryKind {
  kUnnamedWhenPossible,  // O_TMPFILE, else a hidden name
  kNamed,                // always a hidden name (the path for file systems without O_TMPFILE; tests)
};

enum class Existing {
  kReplace,  // an existing file is replaced (a read-only one is kept)
  kKeep,     // --no-overwrite: anything at the name is kept, and the write fails
};

// Messages name the target as the user gave it and give the system's reason.
bool CommitFile(const std::string& target, const FileWriter& write, std::string* error,
                TemporaryKind kind = TemporaryKind::kUnnamedWhenPossible, Existing existing = Existing::kReplace);

// What Existing::kKeep says when the name is taken, and what the command
// says when it finds one taken before rendering: "out.png exists and
// --no-overwrite keeps it".
std::string KeptExistingText(const std::string& target);
// Whether anything has the name, a dangling symbolic link included.
bool NameTaken(const std::string& path);

}  // namespace nerilune_command
