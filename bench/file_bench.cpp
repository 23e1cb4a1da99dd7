// Files as fast as frames: the command writing sequences against the host
// rendering the same frames with no file, side by side in one run.
//   fps_render_1080p         48 frames of 1920x1080 at 8 bits rendered by the
//                            host on all threads, no file (host_sequence.h)
//   fps_sequence_png_1080p   `nerilune render --frames 0-47` to 8-bit PNGs,
//                            the command's start-up included
//   fps_sequence_exr_1080p   the same to float OpenEXR (--depth 32)
//   sequence_efficiency      PNG sequence over render; target >= 0.8
//   peak_mib_8k_png          peak resident memory of the command writing one
//                            7680x4320 8-bit PNG
//   peak_8k_png_over_world   that over the output world's size; target <= 1.3
//   ms_still_png_1080p       `nerilune render -o still.png`: one default frame,
//                            the whole process, as a user runs it
//   page_faults_still_png_1080p  that process's page faults (its minor faults);
//                            first touches of fresh memory cost some 10 us each
//                            on a virtual machine, so they show in the time
// Rounds alternate the three sequences, each ratio takes the renders of its
// own round, and every figure is a median over the rounds.
//
//   file_bench [--reps N] [--command PATH]   (PATH: another build's command,
//                                             for a before-and-after)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/host_sequence.h"
#include "emulated_host/host.h"
#include "emulated_host/module_loader.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = -1;
  long peak_kib = 0;
  long page_faults = 0;
};

// Runs the command with the arguments, waiting for it; its wall time and
// peak resident memory.
Run RunCommand(const std::string& command, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run run;
  const double start = bench::NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(command.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "file_bench: %s failed (status %d)\n", command.c_str(), status);
    return run;
  }
  run.seconds = (bench::NowMs() - start) / 1000.0;
  run.peak_kib = usage.ru_maxrss;
  run.page_faults = usage.ru_minflt;
  return run;
}

double SequenceSeconds(const std::string& command, const fs::path& dir, const char* name, bool exr) {
  std::vector<std::string> args = {"render", "-q", "-o", (dir / name).string(), "--frames",
                                   "0-" + std::to_string(bench::kSequenceFrames - 1)};
  if (exr) args.insert(args.end(), {"--depth", "32"});
  const Run run = RunCommand(command, args);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return run.seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  std::string command = NERILUNE_COMMAND_PATH;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) >= 1) {
      reps = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
      command = argv[++i];
    } else {
      std::fprintf(stderr, "usage: file_bench [--reps N] [--command PATH]\n");
      return 2;
    }
  }
  std::string error;
  emulated_host::Host host;
  if (!host.Open(emulated_host::DefaultModulePath(), &error)) {
    std::fprintf(stderr, "file_bench: %s\n", error.c_str());
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("nerilune_file_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("Nerilune file benchmark: %d frames of 1920x1080, %d rounds, %d host threads, command %s\n",
              bench::kSequenceFrames, reps, host.thread_count(), command.c_str());
  // Warm-up: the heap, the module and the command's libraries in the page cache.
  if (bench::HostSequenceSeconds(&host) < 0 || SequenceSeconds(command, dir, "w_##.png", false) < 0) return 1;

  const double frames = bench::kSequenceFrames;
  std::vector<double> render_fps, png_fps, exr_fps, efficiency;
  for (int round = 0; round < reps; ++round) {
    const double render = bench::HostSequenceSeconds(&host);
    const double png = SequenceSeconds(command, dir, "f_##.png", false);
    const double exr = SequenceSeconds(command, dir, "f_##.exr", true);
    if (render <= 0 || png <= 0 || exr <= 0) return 1;
    render_fps.push_back(frames / render);
    png_fps.push_back(frames / png);
    exr_fps.push_back(frames / exr);
    efficiency.push_back(render / png);
    std::printf("round %d: render %.2f fps, PNG sequence %.2f fps, EXR sequence %.2f fps\n", round + 1,
                frames / render, frames / png, frames / exr);
  }
  std::vector<double> peaks;
  for (int round = 0; round < std::min(reps, 3); ++round) {
    const Run run = RunCommand(command, {"render", "-q", "-o", (dir / "8k.png").string(), "--size", "7680x4320"});
    if (run.seconds < 0) return 1;
    peaks.push_back(run.peak_kib / 1024.0);
  }
  std::vector<double> still_ms, still_faults;
  for (int round = 0; round < reps; ++round) {
    const Run run = RunCommand(command, {"render", "-q", "-o", (dir / "still.png").string()});
    if (run.seconds < 0) return 1;
    still_ms.push_back(run.seconds * 1000.0);
    still_faults.push_back(static_cast<double>(run.page_faults));
  }
  fs::remove_all(dir);
  const double world_mib = 7680.0 * 4320.0 * 4.0 / (1024.0 * 1024.0);
  const double peak = bench::Median(peaks);
  const double eff = bench::Median(efficiency);
  std::printf("sequence_efficiency target >= 0.8: %s\n", eff >= 0.8 ? "met" : "NOT MET");
  std::printf("peak_8k_png_over_world target <= 1.3: %s (output world %.1f MiB)\n\n",
              peak / world_mib <= 1.3 ? "met" : "NOT MET", world_mib);
  std::printf("METRIC fps_render_1080p %.4g\n", bench::Median(render_fps));
  std::printf("METRIC fps_sequence_png_1080p %.4g\n", bench::Median(png_fps));
  std::printf("METRIC fps_sequence_exr_1080p %.4g\n", bench::Median(exr_fps));
  std::printf("METRIC sequence_efficiency %.4g\n", eff);
  std::printf("METRIC peak_mib_8k_png %.4g\n", peak);
  std::printf("METRIC peak_8k_png_over_world %.4g\n", peak / world_mib);
  std::printf("METRIC ms_still_png_1080p %.4g\n", bench::Median(still_ms));
  std::printf("METRIC page_faults_still_png_1080p %.4g\n", bench::Median(still_faults));
  return 0;
}
