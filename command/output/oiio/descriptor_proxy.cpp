/*
 * Lets an OpenImageIO encoder work on an already open descriptor, whether a file or a pipe. Reads
 * and writes all end in Transfer, while seek only moves m_pos and leaves the descriptor alone.
 * failure_ keeps the first error, so later ones do not hide the cause.
 */
#include "command/output/oiio/descriptor_proxy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "command/output/descriptor_io.h"

namespace nerilune_command {

// Seeking by 0 moves nothing; it fails on a pipe, which is how one is recognised.
DescriptorProxy::DescriptorProxy(int fd)
    : IOProxy("", Write), fd_(fd), seekable_(lseek(fd, 0, SEEK_CUR) >= 0) {}

bool DescriptorProxy::seek(int64_t offset) {
  if (!seekable_ && offset != m_pos) {
    if (failure_.empty()) failure_ = std::strerror(ESPIPE);
    return false;
  }
  m_pos = offset;
  return true;
}

size_t DescriptorProxy::read(void* buf, size_t size) {
  const size_t n = pread(buf, size, m_pos);
  m_pos += static_cast<int64_t>(n);
  return n;
}

size_t DescriptorProxy::write(const void* buf, size_t size) {
  const size_t n = pwrite(buf, size, m_pos);
  // Advances by what was really moved, so m_pos stays right after a short write.
  m_pos += static_cast<int64_t>(n);
  return n;
}

size_t DescriptorProxy::pread(void* buf, size_t size, int64_t offset) {
  return Transfer(buf, size, offset, false);
}

size_t DescriptorProxy::pwrite(const void* buf, size_t size, int64_t offset) {
  return Transfer(const_cast<void*>(buf), size, offset, true);
}

// Whole transfers, retried after signals. A pipe takes writes in order only,
// at the end of what was written.
size_t DescriptorProxy::Transfer(void* buf, size_t size, int64_t offset, bool writing) {
  // On a pipe whose end_ is 100, a write at 100 passes and one at 40 is refused.
  if (!seekable_ && (!writing || offset != end_)) {
    if (failure_.empty()) failure_ = std::strerror(ESPIPE);
    return 0;
  }
  int error_number = 0;
  // A pipe has no offsets, so -1 is passed in place of one.
  const size_t done = TransferAll(fd_, buf, size, seekable_ ? offset : -1, writing, &error_number);
  // A short read is not recorded, since it may just be the end of the file.
  if (done < size && writing && failure_.empty()) failure_ = std::strerror(error_number);
  // Rewriting an earlier part of a file must not pull end_ back.
  if (writing) end_ = std::max<int64_t>(end_, offset + static_cast<int64_t>(done));
  return done;
}

}  // namespace nerilune_command
