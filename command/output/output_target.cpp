#include "command/output/output_target.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "command/output/descriptor_io.h"

namespace nerilune_command {

namespace {

// Encodes into an unnamed memory file, then copies it to fd.
bool AppendToStream(int fd, const FileWriter& write, std::string* error) {
  const int memory = memfd_create("nerilune-picture", MFD_CLOEXEC);
  if (memory < 0) {
    *error = std::strerror(errno);
    return false;
  }
  bool ok = RunFileWriter(write, memory, error);
  const off_t size = ok ? lseek(memory, 0, SEEK_END) : 0;
  if (ok && size > 0) {
    void* bytes = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, memory, 0);
    if (bytes == MAP_FAILED) {
      *error = std::strerror(errno);
      ok = false;
    } else {
      int error_number = 0;
      if (TransferAll(fd, bytes, static_cast<size_t>(size), -1, true, &error_number) < static_cast<size_t>(size)) {
        *error = std::strerror(error_number);
        ok = false;
      }
      munmap(bytes, static_cast<size_t>(size));
    }
  }
  close(memory);
  return ok;
}

// A FIFO or device named on the command line: opened without waiting, so
// that a FIFO nobody reads is an error rather than a hang.
bool AppendToNamedStream(const OutputTarget& target, const FileWriter& write, std::string* error) {
  const int fd = open(target.name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot write " + target.name + ": " +
             (errno == ENXIO ? std::string("it is a FIFO that no program is reading") : std::strerror(errno));
    return false;
  }
  // Blocking writes from here on: the reader sets the pace.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string why;
  const bool ok = AppendToStream(fd, write, &why);
  if (!ok) *error = "cannot write " + target.name + ": " + why;
  close(fd);
  return ok;
}

}  // namespace

bool IsStreamPath(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

bool WriteOutput(const OutputTarget& target, const FileWriter& write, std::string* error) {
  if (target.stream_fd >= 0) return AppendToStream(target.stream_fd, write, error);
  if (IsStreamPath(target.name)) return AppendToNamedStream(target, write, error);
  return CommitFile(target.name, write, error, TemporaryKind::kUnnamedWhenPossible, target.existing);
}

}  // namespace nerilune_command
