// The render benchmark: every figure of the effect's speed and memory in one
// run, measured side by side. Timings go round-robin over all frames, one
// render of each per round, so a burst of load on this shared machine hits
// every frame alike; figures are medians over the rounds, and each ratio is
// the median of the ratios of one round's neighbouring renders (the shorter
// frame just before and just after the longer, averaged).
//
//   render_bench [--reps N] [--skip-16k]
//   render_bench --profile FRAME [--every-pixel] [--threads N] [--repeat N] [--scalar]
//
// Prints a table and one "METRIC <name> <value>" line per figure. --profile
// renders one frame (--repeat times) through the effect's libraries, with one worker
// unless told otherwise (for callgrind or perf): default, lines, height,
// float, uhd, dense, half; --scalar evaluates the field point by point even
// where the processor has wider vectors.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/host_frames.h"
#include "bench/internal_frames.h"
#include "effect/pattern/cell_field_lanes.h"

namespace {

using bench::HostFrame;
using bench::HostFrameConfig;
using bench::InternalFrame;
using bench::Median;

struct Options {
  int reps = 5;
  bool skip_16k = false;
  std::string profile;  // a frame name: profile only that frame
  bool every_pixel = false;
  int threads = 1;  // workers of the profiled frame
  int repeat = 1;   // renders of the profiled frame (more show the steady state)
  bool scalar = false;  // the field point by point in the profiled frame
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      o->reps = std::atoi(argv[++i]);
      if (o->reps < 1) return false;
    } else if (std::strcmp(argv[i], "--skip-16k") == 0) {
      o->skip_16k = true;
    } else if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
      o->profile = argv[++i];
    } else if (std::strcmp(argv[i], "--every-pixel") == 0) {
      o->every_pixel = true;
    } else if (std::strcmp(argv[i], "--scalar") == 0) {
      o->scalar = true;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      o->threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      o->repeat = std::atoi(argv[++i]);
      if (o->repeat < 1) return false;
    } else {
      return false;
    }
  }
  return true;
}

// One frame rendered by the host with all hardware threads and with one.
struct HostPair {
  HostFrameConfig config;
  std::string metric;  // base of the METRIC names
  HostFrame all, one;
  std::vector<double> all_ms, one_ms, ratio;
  uint64_t hash_all = 0, hash_one = 0;
};

std::vector<HostFrameConfig> HostConfigs() {
  std::vector<HostFrameConfig> c(7);
  c[0].name = "default 1920x1080 8-bit";
  c[1].name = "Lines Only";
  c[1].settings = {"Output=Lines Only"};
  c[2].name = "Height Map";
  c[2].settings = {"Output=Height Map"};
  c[3].name = "32-bit float";
  c[3].depth = 32;
  c[4].name = "3840x2160";
  c[4].width = 3840;
  c[4].height = 2160;
  c[5].name = "dense (Pattern Size 40)";
  c[5].settings = {"Pattern Size=40"};
  c[6].name = "half resolution";
  c[6].downsample = 2;
  return c;
}

const char* const kMetricNames[7] = {"default_1080p", "lines_1080p", "height_1080p", "float_1080p",
                                     "uhd", "dense_1080p", "half_1080p"};

void Metric(const char* name, double value) { std::printf("METRIC %s %.4g\n", name, value); }

void Row(const std::string& name, const char* threads, const std::vector<double>& ms, int64_t pixels,
         const std::string& note) {
  double lo = ms.empty() ? 0.0 : ms[0];
  for (double v : ms) lo = v < lo ? v : lo;
  const double med = Median(ms);
  std::printf("%-34s %-7s %10.2f %10.2f %9.1f  %s\n", name.c_str(), threads, med, lo,
              med > 0.0 ? pixels / (med * 1000.0) : 0.0, note.c_str());
}

std::string Hex(uint64_t h) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// One frame once, one worker, through the internal driver.
int Profile(const Options& opt) {
  const std::string& name = opt.profile;
  ParamValues p = bench::DefaultFrameParams(1920, 1080);
  int32_t width = 1920, height = 1080, format = kPixelFormat8Bit;
  double downsample = 1.0;
  if (name == "lines") {
    p.output_mode = kOutputLinesOnly;
  } else if (name == "height") {
    p.output_mode = kOutputHeightMap;
  } else if (name == "float") {
    format = kPixelFormatFloat;
  } else if (name == "uhd") {
    width = 3840;
    height = 2160;
    p = bench::DefaultFrameParams(width, height);
  } else if (name == "dense") {
    p.pattern_size = 40.0;
  } else if (name == "half") {
    width = 960;
    height = 540;
    downsample = 0.5;
  } else if (name != "default") {
    std::fprintf(stderr, "render_bench: unknown frame %s\n", name.c_str());
    return 2;
  }
  if (opt.scalar) UseFieldLanesTarget(FieldLanesTarget::kScalar);
  InternalFrame frame(p, width, height, format, opt.threads, downsample);
  for (int k = 0; k < opt.repeat; ++k) {
    const bench::InternalRender r = frame.Render(opt.every_pixel);
    std::printf("%s%s: %.2f ms, %llu pixels evaluated, pixels %s\n", name.c_str(),
                opt.every_pixel ? " (every pixel)" : "", r.ms,
                static_cast<unsigned long long>(r.evaluated), Hex(r.hash).c_str());
    if (r.ms < 0.0) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, &opt)) {
    std::fprintf(stderr,
                 "usage: render_bench [--reps N] [--skip-16k] | --profile FRAME [--every-pixel] "
                 "[--threads N] [--repeat N] [--scalar]\n");
    return 2;
  }
  if (!opt.profile.empty()) return Profile(opt);
  const unsigned hardware = std::thread::hardware_concurrency();
  std::printf("Nerilune render benchmark: %u hardware threads, %d rounds\n", hardware, opt.reps);

  // ---- set-up: every frame opened (and rendered once) before timing ----
  std::vector<std::unique_ptr<HostPair>> pairs;
  std::string error;
  for (const HostFrameConfig& c : HostConfigs()) {
    auto p = std::make_unique<HostPair>();
    p->config = c;
    if (!p->all.Open(c, 0, &error) || !p->one.Open(c, 1, &error)) {
      std::fprintf(stderr, "render_bench: %s\n", error.c_str());
      return 1;
    }
    p->hash_all = p->all.Hash();
    p->hash_one = p->one.Hash();
    pairs.push_back(std::move(p));
  }
  const ParamValues defaults = bench::DefaultFrameParams(1920, 1080);
  InternalFrame internal(defaults, 1920, 1080, kPixelFormat8Bit, 0);
  internal.Render(false);  // warm-up

  // ---- timed rounds ----
  const FieldLanesTarget best_target = CurrentFieldLanesTarget();
  std::vector<double> fill_ms, default_ms, every_ms, rect_ratio, scalar_ms, lanes_ratio;
  uint64_t internal_hash = 0, every_hash = 0, evaluated_default = 0, scalar_hash = 0;
  for (int round = 0; round < opt.reps; ++round) {
    // All threads before and after one thread, as for the rectangle test's
    // ratio below.
    for (auto& p : pairs) {
      const double a = p->all.Render(), o = p->one.Render(), a_after = p->all.Render();
      p->all_ms.push_back(a);
      p->all_ms.push_back(a_after);
      p->one_ms.push_back(o);
      if (a > 0.0 && o > 0.0 && a_after > 0.0) p->ratio.push_back(o / ((a + a_after) / 2.0));
    }
    fill_ms.push_back(pairs[0]->all.Fill());
    // The default frame on both sides of the every-pixel one: a drift in
    // the machine's speed cancels out of the ratio, and the short frame's
    // figure is less at the mercy of one scheduling hiccup.
    const bench::InternalRender d = internal.Render(false);
    const bench::InternalRender e = internal.Render(true);
    const bench::InternalRender d_after = internal.Render(false);
    default_ms.push_back(d.ms);
    default_ms.push_back(d_after.ms);
    every_ms.push_back(e.ms);
    if (d.ms > 0.0 && e.ms > 0.0 && d_after.ms > 0.0)
      rect_ratio.push_back(e.ms / ((d.ms + d_after.ms) / 2.0));
    internal_hash = d.hash == d_after.hash ? d.hash : 0;
    every_hash = e.hash;
    evaluated_default = d.evaluated;
    // The field point by point, between two renders with the processor's
    // widest vectors: what the lanes gain, and that they change nothing.
    UseFieldLanesTarget(FieldLanesTarget::kScalar);
    const bench::InternalRender scalar = internal.Render(false);
    UseFieldLanesTarget(best_target);
    const bench::InternalRender d_lanes = internal.Render(false);
    scalar_ms.push_back(scalar.ms);
    if (scalar.ms > 0.0 && d_after.ms > 0.0 && d_lanes.ms > 0.0)
      lanes_ratio.push_back(scalar.ms / ((d_after.ms + d_lanes.ms) / 2.0));
    scalar_hash = scalar.hash;
  }

  // ---- one-off figures ----
  // Pixels that need evaluating: non-zero line coverage in the default
  // frame, read as the alpha of "Lines Only" in float with every pixel
  // evaluated (the coverage does not depend on the output mode).
  ParamValues lines = defaults;
  lines.output_mode = kOutputLinesOnly;
  InternalFrame coverage(lines, 1920, 1080, kPixelFormatFloat, 0);
  coverage.Render(true);
  const int64_t needed = coverage.NonZeroAlphaPixels();

  uint64_t second_half = 0;
  {
    InternalFrame d(defaults, 1920, 1080, kPixelFormat8Bit, 1);
    second_half += d.AllocationsInSecondHalfOfTiles();
    ParamValues h = defaults;
    h.output_mode = kOutputHeightMap;
    InternalFrame hf(h, 1920, 1080, kPixelFormat8Bit, 1);
    second_half += hf.AllocationsInSecondHalfOfTiles();
    ParamValues dense = defaults;
    dense.pattern_size = 40.0;
    InternalFrame df(dense, 1920, 1080, kPixelFormat8Bit, 1);
    second_half += df.AllocationsInSecondHalfOfTiles();
  }

  double work_mib = -1.0, ms_16k = -1.0;
  if (!opt.skip_16k) {
    InternalFrame big(bench::DefaultFrameParams(16384, 16384), 16384, 16384, kPixelFormat8Bit, 0);
    const double start = bench::NowMs();
    work_mib = static_cast<double>(big.PeakHeapBytes()) / (1024.0 * 1024.0);
    ms_16k = bench::NowMs() - start;
  }

  // Hashes after the rounds must match the first render's.
  for (auto& p : pairs) {
    p->all.Render();
    p->one.Render();
  }

  // ---- table ----
  std::printf("\n%-34s %-7s %10s %10s %9s  %s\n", "frame", "threads", "median ms", "min ms", "Mpix/s",
              "pixels hash / check");
  bool all_same = true;
  for (auto& p : pairs) {
    const bool same = p->hash_all == p->hash_one && p->all.Hash() == p->hash_all && p->one.Hash() == p->hash_one;
    all_same = all_same && same;
    Row(p->config.name, "all", p->all_ms, p->all.Pixels(), Hex(p->hash_all));
    Row(p->config.name, "1", p->one_ms, p->one.Pixels(), same ? "same pixels" : "PIXELS DIFFER");
  }
  Row("plain fill (1920x1080 8-bit)", "1", fill_ms, pairs[0]->all.Pixels(), "the floor");
  const bool internal_matches = internal_hash == pairs[0]->hash_all && every_hash == internal_hash;
  all_same = all_same && internal_matches;
  Row("default, internal driver", "all", default_ms, 1920 * 1080,
      internal_matches ? "same pixels as the host" : "PIXELS DIFFER from the host");
  Row("default, every pixel evaluated", "all", every_ms, 1920 * 1080,
      every_hash == internal_hash ? "same pixels" : "PIXELS DIFFER");
  Row("default, field point by point", "all", scalar_ms, 1920 * 1080,
      scalar_hash == internal_hash ? "same pixels" : "PIXELS DIFFER");
  all_same = all_same && scalar_hash == internal_hash;
  if (ms_16k >= 0.0) Row("default 16384x16384 (memory run)", "all", {ms_16k}, int64_t{16384} * 16384, "");
  std::printf("\nevaluated pixels %llu, pixels with coverage %lld\n",
              static_cast<unsigned long long>(evaluated_default), static_cast<long long>(needed));
  std::printf("field lanes: %s\n", best_target == FieldLanesTarget::kAvx2 ? "AVX2, 4 points" : "none, point by point");
  std::printf("every frame bit-identical across thread counts, repeats and vector widths: %s\n\n",
              all_same ? "yes" : "NO");

  // ---- metrics ----
  for (size_t k = 0; k < pairs.size(); ++k) {
    const std::string base = std::string("ms_") + kMetricNames[k];
    Metric(base.c_str(), Median(pairs[k]->all_ms));
    Metric((base + "_1thread").c_str(), Median(pairs[k]->one_ms));
  }
  Metric("ms_fill_1080p", Median(fill_ms));
  Metric("ms_internal_default_1080p", Median(default_ms));
  Metric("ms_every_pixel_1080p", Median(every_ms));
  Metric("speedup_rect_test", Median(rect_ratio));
  Metric("speedup_field_lanes", Median(lanes_ratio));
  Metric("thread_scaling", Median(pairs[0]->ratio));
  Metric("evaluated_per_needed", needed > 0 ? static_cast<double>(evaluated_default) / needed : 0.0);
  if (work_mib >= 0.0) Metric("work_mib_16k", work_mib);
  Metric("allocations_second_half", static_cast<double>(second_half));
  Metric("pixels_identical", all_same ? 1.0 : 0.0);
  return all_same ? 0 : 1;
}
