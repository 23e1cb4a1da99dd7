// Running the built nerilune command as a user does, for the command's
// tests: in a folder of its own, its output streams captured (or sent where
// a test says), on a pseudo-terminal, or with limits on its files and memory.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef NERILUNE_COMMAND_PATH

namespace command_test {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CommandRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("nerilune_command_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The command line: the module this build made unless one is named.
  static std::vector<std::string> CommandLine(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {NERILUNE_COMMAND_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
#ifdef NERILUNE_MODULE_PATH
    const bool own_module = std::find(args.begin(), args.end(), "--module") != args.end();
    const bool help = std::find(args.begin(), args.end(), "--help") != args.end();
    if (!args.empty() && (args[0] == "render" || args[0] == "params" || args[0] == "about") && !own_module &&
        !help) {
      argv.push_back("--module");
      argv.push_back(NERILUNE_MODULE_PATH);
    }
#endif
    return argv;
  }

  [[noreturn]] static void Exec(std::vector<std::string> argv) {
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    _exit(122);
  }

  // Starts the command in dir_, its output going to files there.
  pid_t Start(const std::vector<std::string>& args, rlim_t file_limit = 0) {
    const std::vector<std::string> argv = CommandLine(args);
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      const int o = stdout_to_.empty() ? open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                       : open(stdout_to_.c_str(), O_WRONLY | (stdout_appends_ ? O_APPEND : 0));
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
      if (!stdin_from_.empty()) {
        const int i = open(stdin_from_.c_str(), O_RDONLY);
        if (i < 0 || dup2(i, 0) < 0) _exit(123);
      }
      if (file_limit) {
        const rlimit limit{file_limit, file_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (memory_limit_) {
        const rlimit limit{memory_limit_, memory_limit_};
        setrlimit(RLIMIT_AS, &limit);
      }
      Exec(argv);
    }
    return pid;
  }

  Outcome Finish(pid_t pid) {
    Outcome run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    run.out = Slurp(dir_ / ".stdout");
    run.err = Slurp(dir_ / ".stderr");
    fs::remove(dir_ / ".stdout");
    fs::remove(dir_ / ".stderr");
    return run;
  }

  // Runs the command in dir_; a non-zero file_limit caps the size of files
  // it may write.
  Outcome Nerilune(std::vector<std::string> args, rlim_t file_limit = 0) { return Finish(Start(args, file_limit)); }

  // Runs the command on a terminal (a pseudo-terminal); everything it
  // writes to either stream comes back in out.
  Outcome OnTerminal(const std::vector<std::string>& args) {
    const std::vector<std::string> argv = CommandLine(args);
    int master = -1;
    const winsize size{24, 100, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      Exec(argv);
    }
    Outcome run;
    if (pid < 0) return run;
    char buf[4096];
    for (;;) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the child has closed the terminal
      run.out.append(buf, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return run;
  }

  // Everything in the folder but the captured output.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  fs::path stdin_from_;  // the command's standard input, when set
  fs::path stdout_to_;   // the command's standard output, when set (instead of a file read back)
  bool stdout_appends_ = false;  // stdout_to_ opened for appending, as ">> file" does
  rlim_t memory_limit_ = 0;  // the command's address space, when set
};

}  // namespace command_test

#endif
