// Sequences through the emulated host and the real effect module, on the
// command's own path (options, plan, job, RenderSequence, files): regions
// equal the same pixels of the whole frame, loops close, frames are reused
// exactly when the effect allows it, half resolution is the same pattern,
// and files hold the rendered values.
#include "command/output/sequence_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "command/output/image_reader.h"
#include "command/output/image_writer.h"
#include "emulated_host/sample_conversion.h"
#include "emulated_host/layer_image.h"
#include "command/params/param_file.h"
#include "command/cli/render_command.h"
#include "tests/command/render_args.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on
namespace {

namespace fs = std::filesystem;

#ifndef NERILUNE_MODULE_PATH

// Without the module path the tests below are not compiled; this one shows up as skipped, so the
// gap is visible in the results.
TEST(SequenceRender, NeedsTheBuiltModule) { GTEST_SKIP() << "the effect module is not part of this build"; }

#else

using Settings = std::vector<std::string>;  // "NAME=VALUE" or "NAME=VALUE@SECONDS"

// Render options as a user writes them; empty ones are left out.
struct OptionWords {
  // The output is a bare file name, since Args puts the test's folder in front of it.
  std::string output, size, resolution, depth, region, loop, frames, exr_colors;

  // The command line, with -o in the folder given.
  std::vector<std::string> Args(const fs::path& dir) const {
    std::vector<std::string> args{"-o", (dir / output).string()};
    const std::pair<const char*, const std::string*> words[] = {
        {"--size", &size},     {"--resolution", &resolution}, {"--depth", &depth},          {"--region", &region},
        {"--loop", &loop},     {"--frames", &frames},         {"--exr-colors", &exr_colors}};
    // An empty word adds neither the option nor its value, so the command's own default applies.
    for (const auto& [name, word] : words)
      if (!word->empty()) args.insert(args.end(), {name, *word});
    return args;
  }
};

class SequenceRender : public ::testing::Test {
 protected:
  // The folder is named after the test, so tests run side by side stay apart. It is emptied first
  // because an interrupted run may have left files there, and Files() lists whatever the folder
  // holds.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("nerilune_sequence_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A host with the module loaded and the settings applied.
  std::unique_ptr<Host> OpenHost(const Settings& settings, long width, long height) {
    // The helpers use EXPECT and not ASSERT, because a googletest ASSERT returns without a value
    // and cannot stand in a function that returns one. A failed step is reported and the helper
    // goes on.
    auto host = std::make_unique<Host>();
    std::string error;
    EXPECT_TRUE(host->Open(NERILUNE_MODULE_PATH, &error)) << error;
    host->SetThreadCount(2);
    // Settings go in one after the other through the same function as --set, so several
    // "NAME=VALUE@SECONDS" entries for one parameter build up its keys. The width and height
    // matter for positions given in pixels.
    for (const std::string& s : settings)
      EXPECT_TRUE(ApplyParamLine(&host->params(), s, static_cast<A_long>(width), static_cast<A_long>(height),
                                 "--set", &error))
          << s << ": " << error;
    return host;
  }

  // The job the render command would make from these options.
  SequenceJob Job(const Host& host, const OptionWords& options) {
    // Goes through the option readers and both checking steps, so a test cannot build a job the
    // command would refuse. The host's parameters must be set before this call, since
    // MakeSequenceJob reads them.
    RenderPlan plan;
    std::string error;
    EXPECT_TRUE(PlanFromArgs(options.Args(dir_), &plan, &error)) << error;
    SequenceJob job;
    std::vector<std::string> notes;
    EXPECT_TRUE(MakeSequenceJob(plan, host.params(), &job, &notes, &error)) << error;
    // A note to the user counts as a failure here: the options in these tests are meant to be
    // taken as they stand.
    EXPECT_TRUE(notes.empty());
    return job;
  }

  // Frame k of the job, as RenderSequence renders it, cut to the job's picture.
  static OutputWorld RenderAt(Host* host, const SequenceJob& job, long k) {
    // The time comes from the job's clock, so k may lie past the job's last frame; the loop test
    // uses that to render frame N. The job's own frame is copied and stays unchanged.
    FrameSpec frame = job.frame;
    frame.current_time = job.clock.CurrentTime(k);
    frame.time_step = job.clock.time_step();
    frame.time_scale = job.clock.time_scale();
    OutputWorld world, picture;
    FrameResult result;
    EXPECT_EQ(host->RenderFrame(frame, &world, &result), PF_Err_NONE);
    // The rendered world need not have the bounds of the picture, so PictureRect picks out the
    // same pixels that a file would hold.
    EXPECT_TRUE(ComposeRegionImage(world, PictureRect(job.frame), &picture));
    return picture;
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // A directory is listed in no particular order, so the names are sorted before tests compare
    // them with a fixed list.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Bytes(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

OptionWords Opt(const std::string& output, const std::string& size) {
  OptionWords o;
  o.output = output;
  o.size = size;
  return o;
}

// Byte for byte, so float pixels must match to the last bit. Size and depth are checked first,
// because the row length taken from one world is used to read both.
bool SamePixels(const OutputWorld& a, const OutputWorld& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
  // Compares the pixels of a row alone; any padding behind them is left out.
  const size_t row = static_cast<size_t>(a.width()) * OutputWorld::BytesPerPixel(a.depth());
  for (A_long y = 0; y < a.height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), row) != 0) return false;
  return true;
}

// Largest difference of any channel, in units of full intensity.
double MaxDifference(const OutputWorld& a, const OutputWorld& b) {
  // Reads through PixelAsFloat, so one limit fits all depths: one step of 8 bits is about 0.004. b
  // must cover the size of a, since a's coordinates are used for both.
  double worst = 0;
  for (A_long y = 0; y < a.height(); ++y)
    for (A_long x = 0; x < a.width(); ++x) {
      float p[4], q[4];
      a.PixelAsFloat(x, y, p);
      b.PixelAsFloat(x, y, q);
      for (int c = 0; c < 4; ++c) worst = std::max(worst, static_cast<double>(std::fabs(p[c] - q[c])));
    }
  return worst;
}

// ---- regions ----------------------------------------------------------------

struct RegionCase {
  const char* name;
  Settings settings;
  const char* size;
  const char* resolution;
  // Counted in pixels of the rendered picture, not of the full-size layer. At half resolution
  // 600x300 becomes 300x150, and the region starting at 223 with width 20 crosses the block edge
  // at 224. At full resolution the one from 440 to 469 crosses 448.
  std::vector<const char*> regions;  // X,Y,W,H
};

TEST_F(SequenceRender, ARegionEqualsTheSamePixelsOfTheWholeFrame) {
  // Default "Pattern Size": tiles of 128 pixels, one block. "Pattern Size"
  // 10: tiles of 16 pixels in blocks of 448 (224 at half resolution), so
  // these regions start mid-tile and mid-block and straddle block edges.
  const RegionCase cases[] = {
      {"large tiles", {}, "320x180", "full", {"100,60,50,40", "127,0,2,180", "0,0,320,180", "319,179,1,1"}},
      {"small tiles, several blocks",
       {"Pattern Size=10"},
       "470x200",
       "full",
       {"7,5,41,33", "440,100,30,60", "447,0,2,200", "200,50,255,101"}},
      {"half resolution", {"Pattern Size=10"}, "600x300", "half", {"215,9,30,40", "223,120,20,20", "3,3,290,140"}},
  };
  // Float pixels compare exactly; the 8-bit file is checked where the tiles are large.
  for (const RegionCase& c : cases) {
    for (int depth : {8, 32}) {
      // Cases with settings are the small-tile ones, so they run at 32 bits alone.
      if (depth == 8 && c.settings.size() > 0) continue;
      // None of these settings is a position, so no layer size is needed to read them.
      auto host = OpenHost(c.settings, 0, 0);
      OptionWords whole_options = Opt("whole.png", c.size);
      whole_options.resolution = c.resolution;
      whole_options.depth = std::to_string(depth);
      const SequenceJob whole_job = Job(*host, whole_options);
      const OutputWorld whole = RenderAt(host.get(), whole_job, 0);
      for (const char* region : c.regions) {
        // Copied from the whole-frame options, so the region and the file name are the sole
        // differences between the two jobs.
        OptionWords options = whole_options;
        options.region = region;
        options.output = "region.png";
        const SequenceJob job = Job(*host, options);
        const OutputWorld part = RenderAt(host.get(), job, 0);
        OutputWorld crop;
        // The cut uses the region job's own rectangle, the same one RenderAt used for the part, so
        // both pictures cover the same pixels.
        ASSERT_TRUE(ComposeRegionImage(whole, PictureRect(job.frame), &crop));
        EXPECT_TRUE(SamePixels(part, crop)) << c.name << ", region " << region << ", depth " << depth
                                            << ": largest difference " << MaxDifference(part, crop);
        // Reading back the file is done for 8 bits, where its samples can be compared with Pixel8
        // values without conversion.
        if (depth != 8) continue;
        // The file the command writes holds exactly the region.
        const SequenceReport report = RenderSequence(host.get(), job, nullptr, nullptr);
        ASSERT_EQ(report.outcome, SequenceOutcome::kDone) << report.error;
        PngImage png;
        std::string error;
        ASSERT_TRUE(ReadPng((dir_ / "region.png").string(), &png, &error)) << error;
        ASSERT_EQ(png.width, part.width());
        ASSERT_EQ(png.height, part.height());
        // Gathers the result in one flag, so a wrong region gives one failure and not one for
        // every pixel.
        bool same = true;
        for (A_long y = 0; y < crop.height(); ++y)
          for (A_long x = 0; x < crop.width(); ++x) {
            const PF_Pixel8& p = crop.Pixel8(x, y);
            // Four samples a pixel, in the order red, green, blue, alpha. The cast comes before
            // the multiplication so the index is worked out in size_t.
            const uint16_t* s = &png.samples[(static_cast<size_t>(y) * png.width + x) * 4];
            same = same && s[0] == p.red && s[1] == p.green && s[2] == p.blue && s[3] == p.alpha;
          }
        EXPECT_TRUE(same) << c.name << ", region " << region;
      }
    }
  }
}

// ---- loops ------------------------------------------------------------------

TEST_F(SequenceRender, FrameNOfALoopEqualsFrameZero) {
  // At speed 1 the angle moves 36 degrees a second, as speed 3 takes 10/3 s for a turn. The keyed
  // cases also come to whole turns: 390 - 30 = 360 degrees, and in the last one 216 degrees from
  // the keys plus 4 s * 36 = 144 from the speed make 360.
  const struct {
    const char* name;
    Settings settings;
  } cases[] = {
      {"speed 1", {}},
      {"speed -2.5", {"Evolution Speed=-2.5"}},
      {"speed 3 (a turn of 10/3 s)", {"Evolution Speed=3", "Evolution=40"}},
      {"speed 0.7, lines only", {"Evolution Speed=0.7", "Output=Lines Only"}},
      {"keyed evolution", {"Evolution Speed=0", "Evolution=30@1.5", "Evolution=390@3.5"}},
      {"keys and speed", {"Evolution Speed=1", "Evolution=0@0", "Evolution=216@4"}},
  };
  for (const auto& c : cases) {
    auto host = OpenHost(c.settings, 320, 180);
    for (int depth : {8, 32}) {
      OptionWords options = Opt("loop_##.png", "320x180");
      options.loop = "48";
      options.depth = std::to_string(depth);
      const SequenceJob job = Job(*host, options);
      const OutputWorld first = RenderAt(host.get(), job, 0);
      // A loop of 48 frames runs from 0 to 47, so frame 48 is where playback starts again. It is
      // rendered for the comparison alone.
      const OutputWorld past_end = RenderAt(host.get(), job, 48);
      const OutputWorld middle = RenderAt(host.get(), job, 24);
      const double difference = MaxDifference(first, past_end);
      if (depth == 8) {
        EXPECT_TRUE(SamePixels(first, past_end)) << c.name << ": largest difference " << difference;
      } else {
        // Frame N differs from frame 0 only by the rounding of a full turn
        // of the evolution angle.
        EXPECT_LT(difference, 1e-4) << c.name;
        std::cout << "[ figure ] loop " << c.name << ": largest float difference of frame 48 and frame 0 = "
                  << difference << "\n";
        RecordProperty(std::string("float_difference ") + c.name, std::to_string(difference));
      }
      // Without this a still picture would pass, because its first and last frames are equal as
      // well. Frame 24 is the middle of the loop.
      EXPECT_GT(MaxDifference(first, middle), 0.1) << c.name << ": the loop does not move";
    }
  }
}

// ---- frame reuse ------------------------------------------------------------

TEST_F(SequenceRender, OneRenderServesEveryFrameExactlyWhenTheEffectClearsTheFlag) {
  // Reuse must depend on keyframes being there, not on what they hold: two cases have keys with
  // equal values, which change nothing in the picture, and still expect four renders. The last two
  // replace the key count the effect is told, where -1 still allows reuse and 3 does not.
  const struct {
    const char* name;
    Settings settings;
    std::optional<PF_KeyIndex> injected_key_count;
    bool expect_reuse;
  } cases[] = {
      {"speed 0", {"Evolution Speed=0"}, {}, true},
      {"speed 0.01", {"Evolution Speed=0.01"}, {}, false},
      {"default speed", {}, {}, false},
      {"speed 0, another parameter keyframed", {"Evolution Speed=0", "Pattern Size=300@0", "Pattern Size=300@9"}, {}, false},
      {"speed 0, speed keyframed at 0", {"Evolution Speed=0@0", "Evolution Speed=0@1"}, {}, false},
      {"speed 0, host reports -1 keys", {"Evolution Speed=0"}, PF_KeyIndex{-1}, true},
      {"speed 0, host reports 3 keys", {"Evolution Speed=0"}, PF_KeyIndex{3}, false},
  };
  for (const auto& c : cases) {
    auto host = OpenHost(c.settings, 64, 36);
    // An empty optional injects nothing, so those cases run with the host's own count.
    host->faults().reported_key_count = c.injected_key_count;
    OptionWords options = Opt("f_##.png", "64x36");
    options.frames = "0-3";
    const SequenceJob job = Job(*host, options);

    // What the effect says, asked separately.
    FrameSpec frame = job.frame;
    frame.current_time = job.clock.CurrentTime(0);
    frame.time_scale = job.clock.time_scale();
    A_long flags = 0;
    ASSERT_EQ(host->QueryDynamicFlags(frame, &flags), PF_Err_NONE);
    // PF_OutFlag_NON_PARAM_VARY set means the picture may change over time even with constant
    // parameters, so reuse needs it cleared.
    const bool cleared = !(flags & PF_OutFlag_NON_PARAM_VARY);

    const SequenceReport report = RenderSequence(host.get(), job, nullptr, nullptr);
    ASSERT_EQ(report.outcome, SequenceOutcome::kDone) << c.name;
    // Two conditions together: the effect has cleared the flag and no parameter has keyframes. The
    // next line compares with a fixed answer, so a wrong flag from the effect is caught too.
    EXPECT_EQ(report.reused, cleared && !AnyKeyframes(host->params())) << c.name;
    EXPECT_EQ(report.reused, c.expect_reuse) << c.name;
    // Frames 0-3 take one render when reused and four otherwise, but four files are written either
    // way.
    EXPECT_EQ(report.renders, c.expect_reuse ? 1 : 4) << c.name;
    EXPECT_EQ(report.written, 4) << c.name;
    EXPECT_EQ(Files(), (std::vector<std::string>{"f_00.png", "f_01.png", "f_02.png", "f_03.png"})) << c.name;
    if (c.expect_reuse) {
      // Equal to the byte, not just in their pixels, as they come from one render.
      for (const char* other : {"f_01.png", "f_02.png", "f_03.png"}) EXPECT_EQ(Bytes(other), Bytes("f_00.png"));
    }
    // The next case uses the same names in the same folder, and files left here would hide one it
    // failed to write.
    for (const std::string& f : Files()) fs::remove(dir_ / f);
  }
}

// ---- resolution ---------------------------------------------------------------

TEST_F(SequenceRender, HalfResolutionIsTheWholeFrameDownscaled) {
  auto host = OpenHost({}, 640, 360);
  OptionWords full_options = Opt("full.exr", "640x360");
  full_options.depth = "32";
  OptionWords half_options = full_options;
  half_options.resolution = "half";
  const OutputWorld full = RenderAt(host.get(), Job(*host, full_options), 0);
  const OutputWorld half = RenderAt(host.get(), Job(*host, half_options), 0);
  ASSERT_EQ(half.width(), 320);
  ASSERT_EQ(half.height(), 180);

  // Each half-resolution pixel against the mean of its 2x2 full pixels, and
  // against the same mean one pixel off (a different place of the pattern).
  auto compare = [&](int shift, double* mean, double* worst) {
    // Gathers the mean and the largest difference over colour channels 1 to 3. The shift moves the
    // full-resolution box right and down by that many pixels.
    double sum = 0;
    *worst = 0;
    long n = 0;
    // Stops one short of 320x180, because the shifted box must stay inside the full frame: at x =
    // 318 it reaches 2 * 318 + 1 + 1 = 638, while x = 319 would reach 640, one past the last
    // column. Both shifts use the same pixels, so their means can be compared.
    for (A_long y = 0; y < 179; ++y)
      for (A_long x = 0; x < 319; ++x) {
        float h[4], box[4] = {0, 0, 0, 0};
        half.PixelAsFloat(x, y, h);
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            float p[4];
            full.PixelAsFloat(2 * x + dx + shift, 2 * y + dy + shift, p);
            for (int c = 0; c < 4; ++c) box[c] += p[c] / 4;
          }
        // n grows by three for each pixel, so the mean is over channels: 179 * 319 * 3 = 171303
        // values.
        for (int c = 1; c < 4; ++c) {
          const double d = std::fabs(h[c] - box[c]);
          sum += d;
          *worst = std::max(*worst, d);
          ++n;
        }
      }
    *mean = sum / n;
  };
  double mean = 0, worst = 0, mean_off = 0, worst_off = 0;
  compare(0, &mean, &worst);
  compare(1, &mean_off, &worst_off);
  std::cout << "[ figure ] half resolution against the 2x2-averaged full frame: mean channel difference "
            << mean << ", largest " << worst << "; one full pixel off: mean " << mean_off << "\n";
  RecordProperty("half_mean_difference", std::to_string(mean));
  RecordProperty("half_largest_difference", std::to_string(worst));
  EXPECT_LT(mean, 0.01);
  // The fixed limit alone could be met by a pattern with little contrast. The ratio shows that the
  // match depends on the place, so a half frame moved by one full pixel would not pass.
  EXPECT_LT(mean, mean_off / 3);  // much closer than the pattern one pixel away
}

// ---- files --------------------------------------------------------------------

TEST_F(SequenceRender, SixteenBitPngAndExrHoldTheRenderedValues) {
  // These settings give line edges with partial alpha, which the test needs to tell straight from
  // premultiplied colour.
  auto host = OpenHost({"Output=Lines Only", "Line Width=30"}, 160, 90);

  OptionWords png_options = Opt("deep.png", "160x90");
  png_options.depth = "16";
  const SequenceJob png_job = Job(*host, png_options);
  ASSERT_EQ(RenderSequence(host.get(), png_job, nullptr, nullptr).outcome, SequenceOutcome::kDone);
  // A second render of the same frame serves as the reference for the file, so the test relies on
  // equal input giving equal pixels.
  const OutputWorld deep = RenderAt(host.get(), png_job, 0);
  PngImage png;
  std::string error;
  ASSERT_TRUE(ReadPng((dir_ / "deep.png").string(), &png, &error)) << error;
  ASSERT_EQ(png.bit_depth, 16);
  long mismatches = 0, partial_alpha = 0;
  for (A_long y = 0; y < deep.height(); ++y)
    for (A_long x = 0; x < deep.width(); ++x) {
      const PF_Pixel16& p = deep.Pixel16(x, y);
      const uint16_t* s = &png.samples[(static_cast<size_t>(y) * png.width + x) * 4];
      // In the file's channel order. Inside this loop the array's name hides the Host pointer of
      // the same name.
      const uint16_t host[4] = {p.red, p.green, p.blue, p.alpha};
      // The way back rounds to the nearest value: a sample of 2 gives (2 * 32768 + 32767) / 65535
      // = 1 in whole numbers. The largest sample, 65535, gives a sum of 2147483647, which still
      // fits in 32 bits.
      for (int c = 0; c < 4; ++c) {
        // Straight alpha; 0..32768 widened to 0..65535 and back, losslessly.
        const auto back = static_cast<uint16_t>((uint32_t{s[c]} * 32768u + 32767u) / 65535u);
        // Two checks on each channel: the host value can be recovered from the file, and the file
        // holds exactly what Png16FromHost16 makes of it. A channel that fails both counts once.
        mismatches += back != host[c] || s[c] != Png16FromHost16(host[c]);
      }
      partial_alpha += p.alpha > 0 && p.alpha < 32768;
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(partial_alpha, 0) << "the test needs edge pixels";

  OptionWords exr_options = Opt("float.exr", "160x90");
  exr_options.depth = "32";
  exr_options.exr_colors = "as-rendered";  // the effect's values, as a host without colour management sees them
  const SequenceJob exr_job = Job(*host, exr_options);
  ASSERT_EQ(RenderSequence(host.get(), exr_job, nullptr, nullptr).outcome, SequenceOutcome::kDone);
  const OutputWorld flt = RenderAt(host.get(), exr_job, 0);
  ExrImage exr;
  ASSERT_TRUE(ReadExr((dir_ / "float.exr").string(), &exr, &error)) << error;
  ASSERT_EQ(exr.width, flt.width());
  // Both counters are used again for the float file and must start from zero.
  mismatches = 0;
  partial_alpha = 0;
  for (A_long y = 0; y < flt.height(); ++y)
    for (A_long x = 0; x < flt.width(); ++x) {
      const PF_PixelFloat& p = flt.PixelFloat(x, y);
      // Compared exactly, since the file keeps the products as floats: red 0.5 at alpha 0.5 must
      // be stored as 0.25.
      const float* s = &exr.rgba[(static_cast<size_t>(y) * exr.width + x) * 4];
      // Colour premultiplied by alpha, alpha as it is.
      mismatches += s[0] != p.red * p.alpha || s[1] != p.green * p.alpha || s[2] != p.blue * p.alpha ||
                    s[3] != p.alpha;
      partial_alpha += p.alpha > 0 && p.alpha < 1;
    }
  EXPECT_EQ(mismatches, 0);
  // With alpha at 0 or 1 everywhere, a wrong order of premultiplying could go unseen.
  EXPECT_GT(partial_alpha, 0);
}

// ---- interrupts ---------------------------------------------------------------

TEST_F(SequenceRender, AnInterruptStopsBeforeTheNextFrameLeavingOnlyWholeFiles) {
  auto host = OpenHost({}, 64, 36);
  OptionWords options = Opt("f_###.png", "64x36");
  options.frames = "5-20";
  const SequenceJob job = Job(*host, options);
  std::atomic<bool> interrupt{false};
  // The callback is told how many frames are done, and 5-20 counts both ends, so the total is 16.
  // Raising the flag at the second call lets frames 5 and 6 finish and keeps frame 7 from
  // starting.
  const SequenceReport report = RenderSequence(host.get(), job, &interrupt, [&](long done, long total) {
    EXPECT_EQ(total, 16);
    if (done == 2) interrupt = true;
  });
  EXPECT_EQ(report.outcome, SequenceOutcome::kInterrupted);
  EXPECT_EQ(report.written, 2);
  // File numbers follow the frame numbers, not the count from zero, and no partly written third
  // file may remain.
  EXPECT_EQ(Files(), (std::vector<std::string>{"f_005.png", "f_006.png"}));

  // Raised before a render starts, the host's abort callback stops it.
  interrupt = true;
  // Earlier renders have already called back, so the count is taken here and only the increase is
  // checked.
  const long aborts = host->counters().abort_calls;
  FrameSpec frame = job.frame;
  OutputWorld world;
  // The flag is not passed in this call: the host still watches the one given to RenderSequence,
  // so that variable must live as long as the host is rendering.
  EXPECT_EQ(host->RenderFrame(frame, &world, nullptr), PF_Interrupt_CANCEL);
  EXPECT_GT(host->counters().abort_calls, aborts);
}

#endif  // NERILUNE_MODULE_PATH

}  // namespace
}  // namespace nerilune_command
