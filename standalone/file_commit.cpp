/*
 * Reserves a uniquely named file in the target's own directory, lets the caller's writer fill it,
 * then renames it into place. Success needs both the writer and the rename; every other outcome
 * that reaches the end goes through one clean-up step.
 */
#include "standalone/file_commit.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define NERILUNE_GETPID _getpid
#else
#include <unistd.h>
#define NERILUNE_GETPID getpid
#endif

namespace standalone {

namespace {

// Creates a new empty file next to the target, with a name no other file
// has; the file gets the usual permissions (0666 less the umask).
bool CreateTemporary(const std::filesystem::path& target, std::string* temp, std::string* error) {
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  // The process id keeps concurrent processes apart and the attempt number separates files within
  // one: "out/a.png" in process 42 first tries "out/.a.png.tmp-42-0".
  const std::string base = "." + target.filename().string() + ".tmp-" + std::to_string(NERILUNE_GETPID()) + "-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path candidate = dir / (base + std::to_string(attempt));
#ifdef _WIN32
    const int fd = _open(candidate.string().c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0666);
#else
    // O_EXCL makes the test for an existing name and the creation one step, so two writers cannot
    // claim the same file.
    const int fd = open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
    if (fd >= 0) {
#ifdef _WIN32
      _close(fd);
#else
      close(fd);
#endif
      *temp = candidate.string();
      return true;
    }
    // Only a taken name is worth another attempt; a missing directory or denied permission would
    // fail each time.
    if (errno != EEXIST) {
      *error = "cannot create a file in " + dir.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  *error = "cannot find a free temporary name in " + dir.string();
  return false;
}

}  // namespace

bool CommitFile(const std::string& target, const FileWriter& write, std::string* error) {
  std::string local_error;
  if (!error) error = &local_error;
  std::string temp;
  if (!CreateTemporary(target, &temp, error)) return false;
  bool ok = false;
  try {
    ok = write(temp, error);
  } catch (const std::exception& e) {
    *error = e.what();
  }
  if (ok) {
    std::error_code ec;
    // Both names are in one directory, so the rename does not have to move data between file
    // systems.
    std::filesystem::rename(temp, target, ec);
    if (ec) {
      *error = "cannot write " + target + ": " + ec.message();
      ok = false;
    }
  }
  if (!ok) {
    // A separate error code keeps a failed removal from replacing the message of the original
    // failure.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return ok;
}

}  // namespace standalone
