// The nerilune command as a user meets it: exit statuses, messages, and
// files that are written whole or not at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standalone/image_reader.h"

namespace {

namespace fs = std::filesystem;

#ifndef NERILUNE_COMMAND_PATH

// Compiled only when NERILUNE_COMMAND_PATH is undefined, so a build without the command reports a
// skipped test instead of silently running none.
TEST(Command, NeedsTheBuiltCommand) { GTEST_SKIP() << "the nerilune command is not part of this build"; }

#else

// The result of one run. A status of 1000 or more means a signal ended the command, so it can
// never be mistaken for an exit status, which is at most 255.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test programs that run at the same time out
    // of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("nerilune_command_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the command in dir_ with the module this build made; a non-zero
  // file_limit caps the size of files it may write.
  Outcome Nerilune(std::vector<std::string> args, rlim_t file_limit = 0) {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    std::vector<std::string> argv = {NERILUNE_COMMAND_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
#ifdef NERILUNE_MODULE_PATH
    // Only render and params are given the built module, and only when the test names none itself.
    // Other arguments, such as --help or paint, reach the command unchanged.
    const bool own_module = std::find(args.begin(), args.end(), "--module") != args.end();
    if (!args.empty() && (args[0] == "render" || args[0] == "params") && !own_module) {
      argv.push_back("--module");
      argv.push_back(NERILUNE_MODULE_PATH);
    }
#endif
    std::vector<char*> cargv;
    // These pointers reach into the strings of argv, so argv must not change from here until
    // execv. The list has to end with a null pointer.
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const pid_t pid = fork();
    // The child leaves through execv or _exit alone. A plain exit would run the test program's own
    // exit handlers and flush its copied output buffers a second time.
    if (pid == 0) {
      // Statuses 120 to 122 mean that the set-up in the child failed before the command ran. The
      // tests expect 0, 1 or 2, so such a failure shows up as a wrong status.
      if (chdir(dir_.c_str()) != 0) _exit(120);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
      // The limit is set in the child, so the test program keeps its own, and it stays in force
      // across execv. It also covers the captured output files.
      if (file_limit) {
        const rlimit limit{file_limit, file_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execv(cargv[0], cargv.data());
      _exit(122);
    }
    Outcome run;
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with 2 gives 2, while an end by signal 11 gives 1011.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    run.out = Slurp(out);
    run.err = Slurp(err);
    // Files() filters nothing, so the captured output must be gone before a test looks at the
    // folder.
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  // Everything in the folder but the captured output.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

TEST_F(Command, HelpShowsExamples) {
  const Outcome r = Nerilune({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Examples:"), std::string::npos);
  EXPECT_NE(r.out.find("nerilune render -o caustics.png"), std::string::npos);
}

TEST_F(Command, BadValuesExitTwoNamingTheParameterAndWriteNothing) {
  // One case per kind of mistake: a number below its range, an unknown name, a word that is not
  // among the choices, and a point with one coordinate missing.
  const struct {
    const char* set;
    const char* must_say;
  } cases[] = {
      {"Pattern Size=1", "\"Pattern Size\" takes a number from 10 to 5000"},
      {"Nope=1", "unknown parameter \"Nope\""},
      {"Output=Sideways", "\"Output\" takes 1 to 3 or one of Full Pattern, Lines Only, Height Map"},
      {"Position=12", "\"Position\" takes x,y"},
  };
  for (const auto& c : cases) {
    const Outcome r = Nerilune({"render", "-o", "x.png", "--size", "64x36", "--set", c.set});
    EXPECT_EQ(r.status, 2) << c.set << ": " << r.err;
    EXPECT_NE(r.err.find(c.must_say), std::string::npos) << r.err;
    // Checked inside the loop because the cases share one folder; a file left by one case is then
    // reported with that case's setting.
    EXPECT_TRUE(Files().empty()) << c.set;
  }
}

TEST_F(Command, BadOptionsExitTwoNamingTheOptionAndItsRange) {
  // Where must_say is only the option or the word itself, the test fixes what the message names
  // but leaves its wording free.
  const struct {
    std::vector<std::string> args;
    const char* must_say;
  } cases[] = {
      {{"render", "--size", "0x10"}, "--size takes WxH with W and H whole numbers from 1 to 30000"},
      {{"render", "--size", "wide"}, "--size"},
      {{"render", "--depth", "12"}, "--depth takes 8, 16 or 32"},
      {{"render", "--threads", "0"}, "--threads takes a whole number from 1 to 1024"},
      {{"render", "--time", "soon"}, "--time takes seconds"},
      {{"render", "-o", "x.jpg"}, "-o takes a file name ending in .png or .exr"},
      {{"render", "--bogus"}, "--bogus"},
      {{"paint"}, "paint"},
  };
  for (const auto& c : cases) {
    const Outcome r = Nerilune(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.must_say), std::string::npos) << r.err;
    EXPECT_TRUE(Files().empty());
  }
}

#ifdef NERILUNE_MODULE_PATH

TEST_F(Command, RendersPngAndExrOfTheRequestedSize) {
  // No --depth is given here, so the 8 bits checked below are the command's default.
  Outcome r = Nerilune({"render", "-o", "a.png", "--size", "64x36", "--threads", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  standalone::PngImage png;
  std::string error;
  ASSERT_TRUE(standalone::ReadPng((dir_ / "a.png").string(), &png, &error)) << error;
  EXPECT_EQ(png.width, 64);
  EXPECT_EQ(png.height, 36);
  EXPECT_EQ(png.bit_depth, 8);

  r = Nerilune({"render", "-o", "b.png", "--size", "64x36", "--depth", "16", "--time", "1.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(standalone::ReadPng((dir_ / "b.png").string(), &png, &error)) << error;
  EXPECT_EQ(png.bit_depth, 16);

  // Parameter and choice are in lower case on purpose: the command must accept them although its
  // own listing spells them "Output" and "Lines Only".
  r = Nerilune({"render", "-o", "c.exr", "--size", "40x30", "--depth", "32", "--set", "output=lines only"});
  ASSERT_EQ(r.status, 0) << r.err;
  standalone::ExrImage exr;
  ASSERT_TRUE(standalone::ReadExr((dir_ / "c.exr").string(), &exr, &error)) << error;
  EXPECT_EQ(exr.width, 40);
  EXPECT_EQ(exr.height, 30);
}

TEST_F(Command, AFailedWriteLeavesNoFileAndKeepsAnExistingOne) {
  // A 4 KiB file-size limit makes writing a 1920x1080 picture fail.
  Outcome r = Nerilune({"render", "-o", "new.png"}, 4096);
  // The command has to notice the failed write and exit by itself. If the signal for an exceeded
  // file size killed it, the status would be above 1000. Status 1 stands for failures at run time,
  // 2 for bad arguments.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("new.png"), std::string::npos) << r.err;
  EXPECT_TRUE(Files().empty());

  // The temporary stream closes at the end of this statement, so the old contents are on disk
  // before the command starts.
  std::ofstream(dir_ / "old.png") << "the picture from yesterday";
  r = Nerilune({"render", "-o", "old.png"}, 4096);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Slurp(dir_ / "old.png"), "the picture from yesterday");
  // Comparing the whole list also catches a temporary file left beside the old one.
  EXPECT_EQ(Files(), std::vector<std::string>{"old.png"});
}

TEST_F(Command, ParamsListsEveryParameterInOrder) {
  const Outcome r = Nerilune({"params"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  size_t start = 0;
  // Each newline closes one entry, so the newline at the end of the output adds no empty line to
  // the count.
  while (start < r.out.size()) {
    const size_t end = r.out.find('\n', start);
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 29u);  // header and 28 rows
  EXPECT_EQ(lines[0].rfind("Index", 0), 0u);
  // With the header at 0, the row of parameter n is lines[n]. The space after the 2 keeps rows 20
  // to 28 from matching.
  EXPECT_EQ(lines[2].rfind("2 ", 0), 0u);
  EXPECT_NE(lines[2].find("Pattern Size"), std::string::npos);
  // The row must show two ranges: the wide one, which is also the one quoted when a value is
  // refused, and a narrower one inside it.
  EXPECT_NE(lines[2].find("10 to 5000"), std::string::npos);
  EXPECT_NE(lines[2].find("20 to 1000"), std::string::npos);
  EXPECT_NE(lines[28].find("Output"), std::string::npos);
  EXPECT_NE(lines[28].find("Full Pattern"), std::string::npos);
}

TEST_F(Command, AMissingModuleIsARuntimeError) {
  // Naming a module here keeps the helper from adding the built one.
  const Outcome r = Nerilune({"render", "-o", "a.png", "--module", "/nonexistent/Nerilune.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/nonexistent/Nerilune.so"), std::string::npos);
  EXPECT_TRUE(Files().empty());
}

#endif  // NERILUNE_MODULE_PATH
#endif  // NERILUNE_COMMAND_PATH

}  // namespace
