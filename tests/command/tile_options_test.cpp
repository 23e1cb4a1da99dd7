// Texture tiles through the emulated host and the real effect module: a
// tiled frame has no seam where its edges meet (colour, height and normal
// maps, over many seeds and sizes), a frame two periods wide is the tile
// twice, a tiled loop closes, frames without --tile are the frames the
// effect gives a host without the tile suite, and bad options are refused
// with a message naming the option and what it takes.
#include "command/cli/tile_options.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emulated_host/host.h"
#include "command/params/param_file.h"
#include "command/output/texture_maps.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on
namespace {

namespace fs = std::filesystem;

#ifndef NERILUNE_MODULE_PATH

TEST(TileOptions, NeedsTheBuiltModule) { GTEST_SKIP() << "the effect module is not part of this build"; }

#else

using Settings = std::vector<std::string>;  // "NAME=VALUE"

std::unique_ptr<Host> OpenHost(const Settings& settings, long width, long height) {
  auto host = std::make_unique<Host>();
  std::string error;
  EXPECT_TRUE(host->Open(NERILUNE_MODULE_PATH, &error)) << error;
  host->SetThreadCount(2);
  for (const std::string& s : settings)
    EXPECT_TRUE(ApplyParamLine(&host->params(), s, static_cast<A_long>(width), static_cast<A_long>(height), "--set",
                               &error))
        << s << ": " << error;
  return host;
}

// One frame of a width x height layer; a period of tile_width x tile_height
// pixels when those are positive.
OutputWorld Render(Host* host, long width, long height, long tile_width, long tile_height, int depth,
                   FrameResult* result = nullptr) {
  FrameSpec frame;
  frame.width = static_cast<A_long>(width);
  frame.height = static_cast<A_long>(height);
  frame.depth = depth;
  frame.tile_width = static_cast<A_long>(tile_width);
  frame.tile_height = static_cast<A_long>(tile_height);
  OutputWorld world;
  FrameResult local;
  EXPECT_EQ(host->RenderFrame(frame, &world, result ? result : &local), PF_Err_NONE);
  return world;
}

MapImage ColourOf(const OutputWorld& world) {
  MapImage m;
  m.width = world.width();
  m.height = world.height();
  m.channels = 3;
  m.data.resize(static_cast<size_t>(m.width) * m.height * 3);
  float argb[4];
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      world.PixelAsFloat(x, y, argb);
      for (int c = 0; c < 3; ++c) m.data[(static_cast<size_t>(y) * m.width + x) * 3 + c] = argb[c + 1];
    }
  return m;
}

// ---- the seam measure ----------------------------------------------------------------------
// The jump between two columns is the mean over rows (and channels) of the
// absolute difference of their pixels; divided by the mean step between
// all neighbouring columns of the picture it is 1 for a typical pair. The
// seam is the pair that meets when the picture is repeated: last column
// and first. The interior's figure is the largest of its own pairs.
// Likewise for rows.
double PairJump(const MapImage& m, bool columns, int a, int b) {
  const int n = columns ? m.height : m.width;
  double sum = 0;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < m.channels; ++c)
      sum += columns ? std::fabs(m.At(a, i, c) - m.At(b, i, c)) : std::fabs(m.At(i, a, c) - m.At(i, b, c));
  return sum / (static_cast<double>(n) * m.channels);
}

struct SeamFigures {
  double seam_x, interior_x;  // left/right edges meeting; the interior's largest
  double seam_y, interior_y;  // top/bottom
};

SeamFigures Seams(const MapImage& m) {
  SeamFigures f{};
  for (int axis = 0; axis < 2; ++axis) {
    const bool columns = axis == 0;
    const int n = columns ? m.width : m.height;
    std::vector<double> jumps;
    for (int i = 0; i + 1 < n; ++i) jumps.push_back(PairJump(m, columns, i, i + 1));
    double mean = 0;
    for (double j : jumps) mean += j;
    mean /= static_cast<double>(jumps.size());
    const double seam = PairJump(m, columns, n - 1, 0) / mean;
    const double interior = *std::max_element(jumps.begin(), jumps.end()) / mean;
    (columns ? f.seam_x : f.seam_y) = seam;
    (columns ? f.interior_x : f.interior_y) = interior;
  }
  return f;
}

// The picture moved by half its size each way, wrapping: the edges that
// met at the repeat now meet in the middle.
MapImage WrapHalf(const MapImage& m) {
  MapImage r = m;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      for (int c = 0; c < m.channels; ++c)
        r.data[(static_cast<size_t>((y + m.height / 2) % m.height) * m.width + (x + m.width / 2) % m.width) *
                   m.channels + c] = m.At(x, y, c);
  return r;
}

// The middle pairs of a picture wrapped by half, against all its pairs.
SeamFigures MiddleSeams(const MapImage& m) {
  SeamFigures f = Seams(m);
  const SeamFigures all = f;
  for (int axis = 0; axis < 2; ++axis) {
    const bool columns = axis == 0;
    const int n = columns ? m.width : m.height;
    double mean = 0;
    for (int i = 0; i + 1 < n; ++i) mean += PairJump(m, columns, i, i + 1);
    mean /= n - 1;
    (columns ? f.seam_x : f.seam_y) = PairJump(m, columns, n / 2 - 1, n / 2) / mean;
  }
  f.interior_x = all.interior_x;
  f.interior_y = all.interior_y;
  return f;
}

struct TileCase {
  long width, height;
  Settings settings;
};

std::vector<TileCase> SeamCases() {
  std::vector<TileCase> cases;
  const long sizes[][2] = {{256, 256}, {320, 192}, {200, 288}, {288, 288}};
  const char* const looks[] = {"Pattern Size=70", "Pattern Size=110", "Pattern Size=90",
                               "Pattern Size=60"};
  const char* const extras[] = {"Wave Amount=100", "Wave Amount=300", "Bubble Amount=100", "Line Width Random=100"};
  for (int seed = 0; seed < 16; ++seed) {
    TileCase c;
    c.width = sizes[seed % 4][0];
    c.height = sizes[seed % 4][1];
    c.settings = {"Random Seed=" + std::to_string(seed * 37 + 1), looks[(seed / 4) % 4], extras[seed % 4]};
    cases.push_back(c);
  }
  return cases;
}

// The three maps of one frame, as the command makes them.
struct Maps {
  MapImage colour, height, normal;
};

Maps RenderMaps(const TileCase& c, bool tiled) {
  Maps maps;
  const long tw = tiled ? c.width : 0, th = tiled ? c.height : 0;
  {
    auto host = OpenHost(c.settings, c.width, c.height);
    maps.colour = ColourOf(Render(host.get(), c.width, c.height, tw, th, 16));
  }
  Settings height_settings = c.settings;
  height_settings.push_back("Output=Height Map");
  auto host = OpenHost(height_settings, c.width, c.height);
  FrameResult result;
  maps.height = HeightFromWorld(Render(host.get(), c.width, c.height, tw, th, 32, &result));
  NormalStyle style;
  style.strength = kDefaultNormalStrength;
  style.span_x = result.tile ? result.tile->pattern_size_x : 100.0;
  style.span_y = result.tile ? result.tile->pattern_size_y : 100.0;
  style.wrap = tiled;
  maps.normal = NormalsFromHeight(maps.height, style);
  return maps;
}

// Per map, the figures over all cases: [0] across (left/right), [1] down.
struct Tally {
  const char* name;
  double seam_sum[2] = {0, 0}, seam_max[2] = {0, 0}, interior_sum[2] = {0, 0}, middle_max[2] = {0, 0};
  double untiled_sum[2] = {0, 0};
  int n = 0;
  void Add(const SeamFigures& tiled, const SeamFigures& middle, const SeamFigures& untiled) {
    const double seams[2] = {tiled.seam_x, tiled.seam_y}, interiors[2] = {tiled.interior_x, tiled.interior_y};
    const double middles[2] = {middle.seam_x, middle.seam_y}, plain[2] = {untiled.seam_x, untiled.seam_y};
    for (int a = 0; a < 2; ++a) {
      seam_sum[a] += seams[a];
      seam_max[a] = std::max(seam_max[a], seams[a]);
      interior_sum[a] += interiors[a];
      middle_max[a] = std::max(middle_max[a], middles[a]);
      untiled_sum[a] += plain[a];
    }
    ++n;
  }
};

TEST(TileOptions, TiledMapsHaveNoSeamWhereTheirEdgesMeetOrWhenWrappedByHalf) {
  Tally tallies[3] = {{"colour"}, {"height"}, {"normal"}};
  for (const TileCase& c : SeamCases()) {
    const Maps tiled = RenderMaps(c, true), untiled = RenderMaps(c, false);
    const MapImage* t[3] = {&tiled.colour, &tiled.height, &tiled.normal};
    const MapImage* u[3] = {&untiled.colour, &untiled.height, &untiled.normal};
    for (int k = 0; k < 3; ++k) {
      const std::string what = std::string(tallies[k].name) + " " + std::to_string(c.width) + "x" +
                               std::to_string(c.height) + " " + c.settings[0] + " " + c.settings[1];
      const SeamFigures f = Seams(*t[k]);
      const SeamFigures middle = MiddleSeams(WrapHalf(*t[k]));
      // At or below the interior: the meeting edges are one more pair of
      // neighbours.
      EXPECT_LE(f.seam_x, f.interior_x) << what;
      EXPECT_LE(f.seam_y, f.interior_y) << what;
      EXPECT_LE(middle.seam_x, middle.interior_x) << what;
      EXPECT_LE(middle.seam_y, middle.interior_y) << what;
      tallies[k].Add(f, middle, Seams(*u[k]));
    }
  }
  for (const Tally& t : tallies) {
    for (int a = 0; a < 2; ++a) {
      const double seam = t.seam_sum[a] / t.n, untiled = t.untiled_sum[a] / t.n;
      std::printf("%-6s %s  seam (edge jump / mean neighbour step) over %d tiles: mean %.2f, largest %.2f; "
                  "wrapped by half, largest %.2f; the interior's largest pair, mean %.2f; untiled: mean %.2f\n",
                  t.name, a == 0 ? "left/right" : "top/bottom", t.n, seam, t.seam_max[a], t.middle_max[a],
                  t.interior_sum[a] / t.n, untiled);
      // Over all tiles the meeting edges are a typical pair of neighbours,
      // while the same frames untiled jump clearly (so the measure sees a
      // seam where there is one).
      EXPECT_LT(seam, 1.5) << t.name << " axis " << a;
      EXPECT_GT(untiled, 2.0 * seam) << t.name << " axis " << a;
    }
  }
}

// The pattern itself repeats: a layer two periods wide and high is the
// tile four times over, to rounding (a pixel and its copy a period away map
// to pattern points a period apart, computed in floating point).
TEST(TileOptions, AFrameTwoPeriodsWideIsTheTileFourTimes) {
  struct Case {
    long width, height;
    Settings settings;
  };
  const Case cases[] = {{160, 128, {"Pattern Size=60", "Random Seed=3"}},
                        {128, 160, {"Pattern Size=50", "Random Seed=8", "Output=Height Map"}},
                        {144, 144, {"Pattern Size=70", "Random Seed=21", "Bubble Amount=100", "Wave Amount=300"}}};
  for (const Case& c : cases) {
    // "Position" at the layer's corner in both (its default, the centre,
    // would move with the layer size).
    Settings settings = c.settings;
    settings.push_back("Position=0,0");
    auto host = OpenHost(settings, 2 * c.width, 2 * c.height);
    const OutputWorld tile = Render(host.get(), c.width, c.height, c.width, c.height, 32);
    const OutputWorld sheet = Render(host.get(), 2 * c.width, 2 * c.height, c.width, c.height, 32);
    double worst = 0;
    long off = 0;
    float a[4], b[4];
    for (long y = 0; y < 2 * c.height; ++y)
      for (long x = 0; x < 2 * c.width; ++x) {
        sheet.PixelAsFloat(x, y, a);
        tile.PixelAsFloat(x % c.width, y % c.height, b);
        double d = 0;
        for (int k = 0; k < 4; ++k) d = std::max(d, static_cast<double>(std::fabs(a[k] - b[k])));
        worst = std::max(worst, d);
        if (d > 1e-4) ++off;
      }
    std::printf("%ldx%ld %s: largest difference %.3g, %ld of %ld pixels beyond 1e-4\n", c.width, c.height,
                c.settings[0].c_str(), worst, off, 4 * c.width * c.height);
    // The height map interpolates inside cells from a grid of its own,
    // which does not repeat with the period: the copies may differ by that
    // interpolation, far below a grey level, and nowhere else.
    EXPECT_LT(worst, 0.01) << c.settings[0];
    EXPECT_LT(off, 4 * c.width * c.height / 100) << c.settings[0];
  }
}

// A tile, like every frame, does not depend on the number of threads.
TEST(TileOptions, ATileIsTheSameOnAnyNumberOfThreads) {
  for (const Settings& settings : {Settings{"Pattern Size=70", "Random Seed=5"},
                                   Settings{"Pattern Size=50", "Output=Height Map", "Wave Amount=300"}}) {
    auto host = OpenHost(settings, 200, 160);
    host->SetThreadCount(1);
    const OutputWorld one = Render(host.get(), 200, 160, 200, 160, 16);
    host->SetThreadCount(4);
    const OutputWorld four = Render(host.get(), 200, 160, 200, 160, 16);
    const size_t row = static_cast<size_t>(one.width()) * OutputWorld::BytesPerPixel(16);
    for (A_long y = 0; y < one.height(); ++y) ASSERT_EQ(std::memcmp(one.Row(y), four.Row(y), row), 0) << settings[0];
  }
}

// ---- frames without a tile ---------------------------------------------------------------------

// What the tile suite changes when no period is asked: nothing. The frames
// equal those of a host that has no such suite (After Effects), and every
// suite the effect took is given back within its command.
TEST(TileOptions, WithoutAPeriodFramesAreThoseOfAHostWithoutTheSuite) {
  const Settings cases[] = {{},
                            {"Output=Lines Only", "Line Width=8"},
                            {"Output=Height Map", "Pattern Size=150"},
                            {"Random Seed=7", "Rotation=30", "Bubble Amount=100", "Wave Amount=250"},
                            {"Disperse=0", "Line Width Random=0", "Pattern Size=60"}};
  for (const Settings& settings : cases) {
    for (int depth : {8, 16, 32}) {
      auto with_suite = OpenHost(settings, 320, 180);
      auto without = OpenHost(settings, 320, 180);
      without->faults().withheld_suites.insert(kNeriluneTileSuite);
      FrameResult result;
      const OutputWorld a = Render(with_suite.get(), 320, 180, 0, 0, depth, &result);
      const OutputWorld b = Render(without.get(), 320, 180, 0, 0, depth);
      const std::string what = (settings.empty() ? "defaults" : settings[0]) + " depth " + std::to_string(depth);
      EXPECT_FALSE(result.tile) << what;
      ASSERT_EQ(a.width(), b.width());
      ASSERT_EQ(a.height(), b.height());
      const size_t row = static_cast<size_t>(a.width()) * OutputWorld::BytesPerPixel(depth);
      for (A_long y = 0; y < a.height(); ++y) ASSERT_EQ(std::memcmp(a.Row(y), b.Row(y), row), 0) << what << " row " << y;
      const HostCounters c = with_suite->counters();
      EXPECT_TRUE(c.Balanced()) << what;
      EXPECT_EQ(c.acquires.count(std::string(kNeriluneTileSuite) + "/1"), 1u) << what;
    }
  }
}

// Asked for a period, the effect reports its fit and still gives back the
// suite; a turned pattern is not tiled (and not reported).
TEST(TileOptions, TheEffectReportsItsFitAndDeclinesATurnedPattern) {
  auto host = OpenHost({"Pattern Size=100"}, 512, 512);
  FrameResult result;
  Render(host.get(), 512, 512, 512, 512, 8, &result);
  ASSERT_TRUE(result.tile);
  EXPECT_GE(result.tile->columns, 2);
  EXPECT_EQ(result.tile->rows % 2, 0);
  EXPECT_NEAR(result.tile->pattern_size_x / 100.0, 1.0, 0.15);
  EXPECT_NEAR(result.tile->pattern_size_y / 100.0, 1.0, 0.15);
  EXPECT_TRUE(host->counters().Balanced());

  auto turned = OpenHost({"Pattern Size=100", "Rotation=30"}, 512, 512);
  Render(turned.get(), 512, 512, 512, 512, 8, &result);
  EXPECT_FALSE(result.tile);
  EXPECT_TRUE(turned->counters().Balanced());
}

// ---- the command ---------------------------------------------------------------------------

#ifdef NERILUNE_COMMAND_PATH

struct CommandRun {
  int status = -1;
  std::string err;
};

class TileCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("nerilune_tile_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `nerilune render ARGS --module <this build's> --quiet --threads 2`, in dir_.
  CommandRun Command(std::vector<std::string> args) {
    args.insert(args.begin(), "render");
    args.insert(args.begin(), NERILUNE_COMMAND_PATH);
    for (const char* a : {"--module", NERILUNE_MODULE_PATH, "--quiet", "--threads", "2"}) args.push_back(a);
    const fs::path err = dir_ / "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(121);
      if (!std::freopen(err.c_str(), "w", stderr)) _exit(121);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CommandRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
  }

  std::string Bytes(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

// A tile that also loops in time: frame N of an N-frame loop is frame 0,
// for every map.
TEST_F(TileCommand, ATiledLoopClosesForEveryMap) {
  for (const char* map : {"color", "height", "normal"}) {
    const std::string base = std::string(map) + "_####.png";
    const std::vector<std::string> common = {"--tile", "--map", map, "--size", "192x160", "--loop", "6",
                                             "--set", "Pattern Size=60", "--set", "Evolution Speed=4",
                                             "--set", "Wave Amount=300"};
    std::vector<std::string> first = common, last = common;
    for (const char* a : {"-o", base.c_str(), "--frames", "0"}) first.push_back(a);
    for (const char* a : {"-o", base.c_str(), "--frames", "6"}) last.push_back(a);
    ASSERT_EQ(Command(first).status, 0) << map;
    ASSERT_EQ(Command(last).status, 0) << map;
    const std::string a = Bytes(std::string(map) + "_0000.png"), b = Bytes(std::string(map) + "_0006.png");
    ASSERT_FALSE(a.empty()) << map;
    EXPECT_TRUE(a == b) << map << ": frame 6 of a 6-frame loop differs from frame 0";
  }
}

// The files: the height as one 16-bit grey channel (PNG) or float Y (EXR),
// the normals as 16-bit RGB or float R, G, B, and the preview sheet the
// picture repeated.
TEST_F(TileCommand, MapsAndPreviewsHaveTheirChannelsAndSizes) {
  ASSERT_EQ(Command({"--tile", "--map", "height", "--size", "96x64", "-o", "h.png"}).status, 0);
  ASSERT_EQ(Command({"--tile", "--map", "height", "--size", "96x64", "-o", "h.exr"}).status, 0);
  ASSERT_EQ(Command({"--tile", "--map", "normal", "--size", "96x64", "-o", "n.exr", "--preview-tiles", "3x2"}).status,
            0);
  MapImage h_png, h_exr, n_exr;
  std::string error;
  ASSERT_TRUE(ReadMapImage((dir_ / "h.png").string(), &h_png, &error)) << error;
  ASSERT_TRUE(ReadMapImage((dir_ / "h.exr").string(), &h_exr, &error)) << error;
  ASSERT_TRUE(ReadMapImage((dir_ / "n.exr").string(), &n_exr, &error)) << error;
  EXPECT_EQ(h_png.channels, 1);
  EXPECT_EQ(h_exr.channels, 1);
  EXPECT_EQ(n_exr.channels, 3);
  EXPECT_EQ(h_png.width, 96);
  EXPECT_EQ(h_png.height, 64);
  EXPECT_EQ(n_exr.width, 3 * 96);
  EXPECT_EQ(n_exr.height, 2 * 64);
  // The PNG is the float height to 16 bits.
  double worst = 0;
  for (size_t k = 0; k < h_png.data.size(); ++k)
    worst = std::max(worst, static_cast<double>(std::fabs(h_png.data[k] - h_exr.data[k])));
  EXPECT_LE(worst, 0.5 / 65535.0 + 1e-7);
  // Each repeat of the sheet is the first.
  for (int y = 0; y < n_exr.height; ++y)
    for (int x = 0; x < n_exr.width; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(n_exr.At(x, y, c), n_exr.At(x % 96, y % 64, c));
}

// A normal needs its neighbours: a region of a normal map is that part of
// the whole map, at the layer's edges and inside alike.
TEST_F(TileCommand, ARegionOfANormalMapIsThatPartOfTheWholeMap) {
  const std::vector<std::string> look = {"--map", "normal", "--size", "160x120", "--set", "Pattern Size=50"};
  std::vector<std::string> whole = look, corner = look, inside = look;
  whole.insert(whole.end(), {"-o", "whole.exr"});
  corner.insert(corner.end(), {"-o", "corner.exr", "--region", "0,0,40,30"});
  inside.insert(inside.end(), {"-o", "inside.exr", "--region", "70,50,33,21"});
  ASSERT_EQ(Command(whole).status, 0);
  ASSERT_EQ(Command(corner).status, 0);
  ASSERT_EQ(Command(inside).status, 0);
  MapImage w, c, i;
  std::string error;
  ASSERT_TRUE(ReadMapImage((dir_ / "whole.exr").string(), &w, &error)) << error;
  ASSERT_TRUE(ReadMapImage((dir_ / "corner.exr").string(), &c, &error)) << error;
  ASSERT_TRUE(ReadMapImage((dir_ / "inside.exr").string(), &i, &error)) << error;
  ASSERT_EQ(c.width, 40);
  ASSERT_EQ(i.height, 21);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(c.At(x, y, k), w.At(x, y, k));
  for (int y = 0; y < i.height; ++y)
    for (int x = 0; x < i.width; ++x)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(i.At(x, y, k), w.At(70 + x, 50 + y, k));
}

// Bad options stop the command before it renders, with a message that names
// the option and what it takes.
TEST_F(TileCommand, BadOptionsAreRefusedWithTheirRange) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--map", "bump"}, "--map takes color, height or normal, not \"bump\""},
      {{"--preview-tiles", "2"}, "--preview-tiles takes CxR"},
      {{"--preview-tiles", "0x2"}, "from 1 to 16"},
      {{"--preview-tiles", "17x1"}, "from 1 to 16"},
      {{"--map", "normal", "--normal-strength", "-1"}, "--normal-strength takes a number from 0 to 100"},
      {{"--map", "normal", "--normal-strength", "x"}, "--normal-strength takes a number from 0 to 100"},
      {{"--normal-strength", "1"}, "--normal-strength shapes the normal map; it needs --map normal"},
      {{"--map", "normal", "--normal-y", "left"}, "--normal-y takes up (OpenGL"},
      {{"--tile", "--set", "Rotation=30"}, "--tile refuses a turned pattern: \"Rotation\" must be 0"},
      {{"--tile", "--key", "Rotation=0@0", "--key", "Rotation=90@1"}, "not 90 at a key"},
      {{"--tile", "--resolution", "half", "--size", "101x64"}, "--tile at --resolution half needs a --size whose "
                                                             "sides divide by 2"},
      {{"--preview-tiles", "2x2", "--region", "0,0,8,8"}, "--preview-tiles repeats the whole picture"},
      {{"--tile", "--map", "normal", "--region", "0,0,8,8"}, "--map normal with --tile needs the whole tile"},
      {{"--map", "height", "--key", "Output=1@0", "--key", "Output=2@1"}, "\"Output\" cannot be keyframed"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "x.png"});
    if (std::find(args.begin(), args.end(), "--size") == args.end()) args.insert(args.end(), {"--size", "64x64"});
    const CommandRun r = Command(args);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "x.png"));
  }
}

#endif  // NERILUNE_COMMAND_PATH

#endif  // NERILUNE_MODULE_PATH

}  // namespace
}  // namespace nerilune_command
