// OpenImageIO's file access over a descriptor we opened: the image library
// writes into the temporary file of file_commit.h (never opening the target
// by name), or into a pipe. The first failed write keeps the system's
// reason, which the library's own messages lose.
#pragma once

#include <OpenImageIO/filesystem.h>

#include <cstdint>
#include <string>

namespace nerilune_command {

class DescriptorProxy : public OIIO::Filesystem::IOProxy {
 public:
  // fd stays open (the caller closes it). A pipe cannot seek: a format
  // that needs to go back fails with the reason "Illegal seek".
  explicit DescriptorProxy(int fd);
  const char* proxytype() const override { return "descriptor"; }
  bool seek(int64_t offset) override;
  size_t read(void* buf, size_t size) override;
  size_t write(const void* buf, size_t size) override;
  size_t pread(void* buf, size_t size, int64_t offset) override;
  size_t pwrite(const void* buf, size_t size, int64_t offset) override;
  size_t size() const override { return static_cast<size_t>(end_); }

  // The first failure's reason; empty while every write succeeded.
  const std::string& failure() const { return failure_; }

 private:
  size_t Transfer(void* buf, size_t size, int64_t offset, bool writing);
  int fd_;
  bool seekable_;
  int64_t end_ = 0;
  std::string failure_;
};

}  // namespace nerilune_command
