// Files that appear only complete and only where the user asked: what the
// folder holds while a file is written, what an existing file, a read-only
// one or a symbolic link becomes, and a temporary name swapped by someone
// else in a shared folder.
#include "command/output/file_commit.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace nerilune_command {
namespace {

namespace fs = std::filesystem;

class FileCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("nerilune_file_commit_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  // A writer of the given text that also notes what the folder held while
  // it wrote.
  FileWriter Writes(const std::string& text, std::vector<std::string>* seen = nullptr) {
    return [this, text, seen](int fd, std::string* error) {
      if (seen) *seen = Names();
      if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        *error = "short write";
        return false;
      }
      return true;
    };
  }

  fs::path dir_;
};

TEST_F(FileCommit, NothingNamedAppearsWhileTheFileIsWritten) {
  std::ofstream(Path("a.png")) << "old";
  std::vector<std::string> during;
  std::string error;
  ASSERT_TRUE(CommitFile(Path("a.png"), Writes("new", &during), &error)) << error;
  // No name to swap and nothing left behind if the process is killed.
  EXPECT_EQ(during, std::vector<std::string>{"a.png"});
  EXPECT_EQ(Slurp(Path("a.png")), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.png"});
}

TEST_F(FileCommit, ModesOfNewAndReplacedFiles) {
  const mode_t old_umask = umask(022);
  std::string error;
  ASSERT_TRUE(CommitFile(Path("new.png"), Writes("x"), &error)) << error;
  EXPECT_EQ(Mode(Path("new.png")), 0644u);

  std::ofstream(Path("private.png")) << "old";
  fs::permissions(Path("private.png"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(CommitFile(Path("private.png"), Writes("new"), &error)) << error;
  EXPECT_EQ(Mode(Path("private.png")), 0600u);  // not readable by everyone now
  EXPECT_EQ(Slurp(Path("private.png")), "new");
  umask(old_umask);
}

TEST_F(FileCommit, AReadOnlyFileIsKept) {
  std::ofstream(Path("keep.png")) << "precious";
  fs::permissions(Path("keep.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string error;
  EXPECT_FALSE(CommitFile(Path("keep.png"), Writes("new"), &error));
  EXPECT_EQ(error, Path("keep.png") + " is read-only; it was kept and nothing was written");
  EXPECT_EQ(Slurp(Path("keep.png")), "precious");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.png"});
}

TEST_F(FileCommit, ALinkAtTheTargetIsReplacedAndWhatItPointsAtIsNot) {
  std::ofstream(Path("victim.cfg")) << "secret";
  fs::create_symlink(Path("victim.cfg"), Path("out.png"));
  std::string error;
  ASSERT_TRUE(CommitFile(Path("out.png"), Writes("picture"), &error)) << error;
  EXPECT_FALSE(fs::is_symlink(Path("out.png")));
  EXPECT_EQ(Slurp(Path("out.png")), "picture");
  EXPECT_EQ(Slurp(Path("victim.cfg")), "secret");
}

// Where a file system has no unnamed files, the hidden name is checked
// before the rename: another user who swaps it for a link to their target
// (in a folder both can write) gets neither their file overwritten nor the
// link put in place of the output.
TEST_F(FileCommit, ASwappedTemporaryNameIsNotRenamedIntoPlace) {
  std::ofstream(Path("victim.cfg")) << "secret";
  std::string error;
  const bool ok = CommitFile(
      Path("out.png"),
      [this](int fd, std::string*) {
        std::string temp;
        for (const std::string& n : Names())
          if (n.rfind(".nerilune-", 0) == 0) temp = n;
        EXPECT_FALSE(temp.empty()) << "the named path has a hidden name while writing";
        fs::remove(dir_ / temp);
        fs::create_symlink(dir_ / "victim.cfg", dir_ / temp);
        return write(fd, "picture", 7) == 7;
      },
      &error, TemporaryKind::kNamed);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("was replaced by someone else while it was written"), std::string::npos) << error;
  EXPECT_EQ(Slurp(Path("victim.cfg")), "secret");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("out.png"))));
}

TEST_F(FileCommit, TheNamedPathLeavesNothingOnFailure) {
  std::ofstream(Path("f.png")) << "old";
  std::string error;
  EXPECT_FALSE(CommitFile(
      Path("f.png"), [](int, std::string* e) { *e = "No space left on device"; return false; }, &error,
      TemporaryKind::kNamed));
  EXPECT_EQ(error, "cannot write " + Path("f.png") + ": No space left on device");
  EXPECT_EQ(Names(), std::vector<std::string>{"f.png"});
  EXPECT_EQ(Slurp(Path("f.png")), "old");
  ASSERT_TRUE(CommitFile(Path("f.png"), Writes("new"), &error, TemporaryKind::kNamed)) << error;
  EXPECT_EQ(Slurp(Path("f.png")), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"f.png"});
}

// A replaced file keeps its permission bits, never set-user-id,
// set-group-id or sticky: a render by root over another user's 6755 file
// must not leave a root-owned set-user-id program behind.
TEST_F(FileCommit, SpecialModeBitsAreNeverCarriedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's set-user-id file needs the superuser";
  const struct {
    mode_t before, after;
  } cases[] = {{06755, 0755}, {04755, 0755}, {02755, 0755}, {01666, 0666}, {07777, 0777}, {0640, 0640}};
  for (const auto& c : cases) {
    std::ofstream(Path("tool.png")) << "theirs";
    ASSERT_EQ(chown(Path("tool.png").c_str(), 65534, 65534), 0);  // nobody's
    ASSERT_EQ(chmod(Path("tool.png").c_str(), c.before), 0);
    ASSERT_EQ(Mode(Path("tool.png")), c.before);
    std::string error;
    ASSERT_TRUE(CommitFile(Path("tool.png"), Writes("ours"), &error)) << error;
    EXPECT_EQ(Mode(Path("tool.png")), c.after) << std::oct << c.before;
    EXPECT_EQ(Slurp(Path("tool.png")), "ours");
  }
}

// Existing::kKeep refuses any name that is taken, also one taken while the
// file is written (another run, another program), and leaves it as it is.
TEST_F(FileCommit, KeepingRefusesANameTakenBeforeOrDuringTheWrite) {
  const auto make_file = [this] { std::ofstream(Path("out.png")) << "theirs"; };
  const auto make_dangling_link = [this] { fs::create_symlink(Path("nowhere.png"), Path("out.png")); };
  const auto make_folder = [this] { fs::create_directory(Path("out.png")); };
  const struct {
    const char* what;
    std::function<void()> make;
    bool during;  // made while our file is written, after the first check
    TemporaryKind kind;
  } cases[] = {
      {"a file before", make_file, false, TemporaryKind::kUnnamedWhenPossible},
      {"a dangling link before", make_dangling_link, false, TemporaryKind::kUnnamedWhenPossible},
      {"a file during", make_file, true, TemporaryKind::kUnnamedWhenPossible},
      {"a file during, named temporary", make_file, true, TemporaryKind::kNamed},
      {"a dangling link during", make_dangling_link, true, TemporaryKind::kUnnamedWhenPossible},
      {"a folder during", make_folder, true, TemporaryKind::kNamed},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!c.during) c.make();
    std::string error;
    const bool ok = CommitFile(
        Path("out.png"),
        [&](int fd, std::string*) {
          if (c.during) c.make();
          return write(fd, "ours", 4) == 4;
        },
        &error, c.kind, Existing::kKeep);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(error.rfind(Path("out.png") + " exists and --no-overwrite keeps it", 0), 0u) << c.what << ": " << error;
    // What was there is untouched, and nothing of ours is left.
    const std::vector<std::string> only{"out.png"};
    EXPECT_EQ(Names(), only) << c.what;
    if (fs::is_regular_file(fs::symlink_status(Path("out.png")))) {
      EXPECT_EQ(Slurp(Path("out.png")), "theirs") << c.what;
    }
  }
  // A free name is taken as usual.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  std::string error;
  ASSERT_TRUE(CommitFile(Path("new.png"), Writes("ours"), &error, TemporaryKind::kUnnamedWhenPossible,
                         Existing::kKeep))
      << error;
  EXPECT_EQ(Slurp(Path("new.png")), "ours");
}

// Without /proc (a bare container or chroot) an unnamed temporary file could
// not be given a name: the write must still succeed, through a hidden name.
TEST_F(FileCommit, WritesWithoutProc) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /proc needs the superuser";
  const pid_t pid = fork();
  if (pid == 0) {
    // A mount namespace of its own, with an empty /proc.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(77);
    if (access("/proc/self/fd", F_OK) == 0) _exit(78);
    std::string error;
    const bool ok = CommitFile(Path("p.png"), Writes("picture"), &error);
    if (!ok) fprintf(stderr, "%s\n", error.c_str());
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace can be made here";
  ASSERT_NE(WEXITSTATUS(status), 78) << "/proc was still there";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Slurp(Path("p.png")), "picture");
  EXPECT_EQ(Names(), std::vector<std::string>{"p.png"});
}

}  // namespace
}  // namespace nerilune_command
