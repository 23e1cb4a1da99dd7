/*
 * Loops over read, write, pread or pwrite until the whole size has moved or a call fails.
 */
#include "command/output/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace nerilune_command {

size_t TransferAll(int fd, void* buf, size_t size, int64_t offset, bool writing, int* error_number) {
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < size) {
    const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(done);
    const ssize_t n = offset < 0 ? (writing ? ::write(fd, p + done, size - done) : ::read(fd, p + done, size - done))
                                 : (writing ? ::pwrite(fd, p + done, size - done, at)
                                            : ::pread(fd, p + done, size - done, at));
    // Nothing moved, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero sets no errno and would loop forever if retried, so it ends the transfer as EIO.
    if (n <= 0) {
      *error_number = n == 0 ? EIO : errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace nerilune_command
