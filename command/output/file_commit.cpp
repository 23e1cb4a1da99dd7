#include "command/output/file_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>

#include "command/cli/interrupt.h"

namespace nerilune_command {

namespace {

std::string Reason() { return std::strerror(errno); }

// Closes a descriptor when the scope ends.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A hidden name for our file in the folder; its length does not depend on
// the target's, so a long target name fails before, not after, a render.
bool MakeName(int dir, int fd, bool link_unnamed, std::string* name, std::string* error) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = ".nerilune-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    int result;
    if (link_unnamed) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      result = linkat(AT_FDCWD, self.c_str(), dir, candidate.c_str(), AT_SYMLINK_FOLLOW);
    } else {
      result = openat(dir, candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (result >= 0) {
      *name = candidate;
      return link_unnamed || (close(result), true);
    }
    if (errno != EEXIST) {
      *error = Reason();
      return false;
    }
  }
  *error = "no free temporary name";
  return false;
}

// Gives our finished file the name leaf. Replacing renames over whatever is
// there; keeping must fail when the name is taken at that very moment, so
// it renames with RENAME_NOREPLACE or, where the file system cannot, links
// the name (which fails on any existing entry) and drops the hidden one.
bool PutInPlace(int dir, const std::string& name, const std::string& leaf, Existing existing) {
  if (existing == Existing::kReplace) return renameat(dir, name.c_str(), dir, leaf.c_str()) == 0;
  if (renameat2(dir, name.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (linkat(dir, name.c_str(), dir, leaf.c_str(), 0) != 0) return false;
  unlinkat(dir, name.c_str(), 0);
  return true;
}

}  // namespace

std::string KeptExistingText(const std::string& target) { return target + " exists and --no-overwrite keeps it"; }

bool NameTaken(const std::string& path) {
  struct stat st {};
  return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool RunFileWriter(const FileWriter& write, int fd, std::string* error) {
  try {
    return write(fd, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
  } catch (const std::exception& e) {
    *error = e.what();
  }
  return false;
}

bool CommitFile(const std::string& target, const FileWriter& write, std::string* error, TemporaryKind kind,
                Existing existing) {
  std::string local_error;
  if (!error) error = &local_error;
  const std::filesystem::path path(target);
  const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
  const std::string leaf = path.filename().string();
  auto fail = [&](const std::string& why) {
    *error = "cannot write " + target + ": " + why;
    return false;
  };
  if (leaf.empty() || leaf == "." || leaf == "..") return fail("not a file name");

  Descriptor dir;
  dir.fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) return fail(Reason());

  // What the name holds now: a read-only file is kept, a file's mode is kept.
  struct stat old {};
  bool keep_mode = false;
  if (fstatat(dir.fd, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (existing == Existing::kKeep) {
      *error = KeptExistingText(target) + "; nothing was written to it";
      return false;
    }
    if (S_ISDIR(old.st_mode)) return fail("it is a folder");
    if (S_ISREG(old.st_mode)) {
      if ((old.st_mode & 0222) == 0 || faccessat(dir.fd, leaf.c_str(), W_OK, AT_EACCESS) != 0) {
        *error = target + " is read-only; it was kept and nothing was written";
        return false;
      }
      keep_mode = true;
    }
  } else if (errno != ENOENT) {
    return fail(Reason());
  }

  // An unnamed file gets its name through /proc/self/fd; without /proc
  // (a bare container, a chroot) it could be written but never named.
  if (kind == TemporaryKind::kUnnamedWhenPossible && access("/proc/self/fd", X_OK) != 0)
    kind = TemporaryKind::kNamed;
  Descriptor file;
  std::string name;  // the hidden name, once the file has one
  if (kind == TemporaryKind::kUnnamedWhenPossible) file.fd = openat(dir.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    if (kind == TemporaryKind::kUnnamedWhenPossible && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return fail(Reason());
    std::string why;
    if (!MakeName(dir.fd, -1, false, &name, &why)) return fail(why);
    SetPendingTemporary(dir.fd, name.c_str());
    file.fd = openat(dir.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0) {
      const std::string why_open = Reason();
      ClearPendingTemporary();
      unlinkat(dir.fd, name.c_str(), 0);
      return fail(why_open);
    }
  }
  struct stat ours {};
  fstat(file.fd, &ours);

  // Our name must still be our file: in a folder others can write to, the
  // name could have been swapped for a link to a file of theirs.
  auto still_ours = [&]() {
    struct stat now {};
    return fstatat(dir.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, ours);
  };
  auto discard = [&]() {
    if (!name.empty() && still_ours()) unlinkat(dir.fd, name.c_str(), 0);
    ClearPendingTemporary();
  };

  const bool ok = RunFileWriter(write, file.fd, error);
  if (!ok) {
    discard();
    return fail(*error);
  }
  // Permission bits only: set-user-id, set-group-id and sticky stay behind
  // with the old file (our file belongs to whoever renders, maybe root).
  if (keep_mode && fchmod(file.fd, old.st_mode & 0777) != 0) {
    discard();
    return fail(Reason());
  }
  // On the disk before it gets the target's name, so that a power cut cannot
  // leave an empty file where the old one was.
  if (fsync(file.fd) != 0) {
    const std::string why = Reason();
    discard();
    return fail(why);
  }
  if (name.empty()) {
    std::string why;
    if (!MakeName(dir.fd, file.fd, true, &name, &why)) return fail(why);
    SetPendingTemporary(dir.fd, name.c_str());
  }
  if (!still_ours()) {
    ClearPendingTemporary();
    return fail("its temporary file " + name + " in " + folder + " was replaced by someone else while it was written");
  }
  if (!PutInPlace(dir.fd, name, leaf, existing)) {
    const bool taken = errno == EEXIST;
    const std::string why = Reason();
    discard();
    if (taken && existing == Existing::kKeep) {
      *error = KeptExistingText(target) + "; it appeared while the file was written, and nothing was written to it";
      return false;
    }
    return fail(why);
  }
  ClearPendingTemporary();
  fsync(dir.fd);  // the new name itself on the disk
  return true;
}

}  // namespace nerilune_command
