// Files that appear only complete and only where the user asked: what the
// folder holds while a file is written, what an existing file, a read-only
// one or a symbolic link becomes, and a temporary name swapped by someone
// else in a shared folder.
#include "standalone/output/file_commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace standalone {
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

}  // namespace
}  // namespace standalone
