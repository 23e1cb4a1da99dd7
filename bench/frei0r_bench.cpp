// FFmpeg writing frames through the frei0r plugin, against the host's own
// frames, side by side in one run:
//   fps_host_1080p           a 48-frame 1920x1080 8-bit sequence (frame k at
//                            k / 30 s) rendered by the emulated host and
//                            the built module on all threads, with no file
//                            (bench/host_sequence.h; file_bench reports the
//                            same figure as fps_render_1080p)
//   fps_ffmpeg_frei0r_1080p  FFmpeg's frei0r_src making the same 48 frames
//                            through the built plugin and writing them raw
//                            to /dev/null, FFmpeg's start-up included
//   ffmpeg_frei0r_ratio      the second over the first; target >= 0.8
//   load_1min_during_frei0r  the one-minute load average at the end, since
//                            the frame rates hold only on a quiet machine
// Rounds alternate the two, so a burst of load on the shared machine slows
// both alike; each round's ratio takes the host's runs just before and just
// after FFmpeg's, and every figure is a median over the rounds.
//
//   frei0r_bench [--reps N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/host_sequence.h"
#include "emulated_host/host.h"
#include "emulated_host/module_loader.h"

namespace {

constexpr int kFrames = bench::kSequenceFrames;
constexpr int kRate = bench::kSequenceRate;

double HostSequence(emulated_host::Host* host) { return bench::HostSequenceSeconds(host); }

// Seconds for FFmpeg to write `frames` frames, or a negative value on failure.
double FfmpegSequence(int frames) {
  const std::string line = std::string("FREI0R_PATH='") + NERILUNE_FREI0R_PLUGIN_DIR +
                           "' ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                           "'frei0r_src=size=1920x1080:framerate=" + std::to_string(kRate) +
                           ":filter_name=nerilune:filter_params=' -frames:v " + std::to_string(frames) +
                           " -f rawvideo -pix_fmt rgba -y /dev/null";
  const double start = bench::NowMs();
  const int status = std::system(line.c_str());
  const double seconds = (bench::NowMs() - start) / 1000.0;
  if (status != 0) {
    std::fprintf(stderr, "frei0r_bench: exit status %d from: %s\n", status, line.c_str());
    return -1.0;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) >= 1) {
      reps = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: frei0r_bench [--reps N]\n");
      return 2;
    }
  }
  std::string error;
  emulated_host::Host host;
  if (!host.Open(emulated_host::DefaultModulePath(), &error)) {
    std::fprintf(stderr, "frei0r_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("Nerilune frei0r benchmark: %d frames of 1920x1080 at %d fps, %d rounds, %d host threads\n",
              kFrames, kRate, reps, host.thread_count());
  // Warm-up: the host's heap and FFmpeg's files in the page cache.
  if (HostSequence(&host) < 0 || FfmpegSequence(2) < 0) return 1;

  std::vector<double> host_fps, ffmpeg_fps, ratios;
  double before = HostSequence(&host);
  for (int round = 0; round < reps; ++round) {
    const double ffmpeg = FfmpegSequence(kFrames);
    const double after = HostSequence(&host);
    if (before <= 0 || ffmpeg <= 0 || after <= 0) return 1;
    host_fps.push_back(kFrames / before);
    ffmpeg_fps.push_back(kFrames / ffmpeg);
    ratios.push_back((kFrames / ffmpeg) / (kFrames / ((before + after) / 2.0)));
    std::printf("round %d: host %.2f fps, FFmpeg through the plugin %.2f fps\n", round + 1, kFrames / before,
                kFrames / ffmpeg);
    before = after;
  }
  host_fps.push_back(kFrames / before);

  const double ratio = bench::Median(ratios);
  std::printf("ffmpeg_frei0r_ratio target >= 0.8: %s\n\n", ratio >= 0.8 ? "met" : "NOT MET");
  std::printf("METRIC fps_host_1080p %.4g\n", bench::Median(host_fps));
  std::printf("METRIC fps_ffmpeg_frei0r_1080p %.4g\n", bench::Median(ffmpeg_fps));
  std::printf("METRIC ffmpeg_frei0r_ratio %.4g\n", ratio);
  // fps_ffmpeg_frei0r_1080p is a goal for a quiet machine (25 fps on two
  // cores); the load says how quiet this one was.
  std::printf("METRIC load_1min_during_frei0r %.3g\n", bench::LoadAverage1Min());
  return 0;
}
