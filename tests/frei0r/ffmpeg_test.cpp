// The plugin in the real FFmpeg: frei0r_src renders frames through it, and
// each must equal the nerilune command's 8-bit frame of the same settings,
// byte for byte once FFmpeg's RGBA is read (alpha straight in both). Time
// comes from FFmpeg, which passes f0r_update milliseconds; the frame rates
// here put every frame on a whole millisecond, so both programs ask the
// effect for the same instant.
//
// FFmpeg takes frei0r values by position, separated by '|', in the order
// the effect declares its parameters:
//   Pattern Size | Position | Rotation | Random Seed | Cell Size | Cell Size Random |
//   Disperse | Edge Curve | Cell Color | Bubble Amount | Bubble Size | Line Width |
//   Line Width Random | Line Color | Evolution | Evolution Speed | Wave Amount |
//   Wave Size | Output
#include <cctype>
#include <ostream>

#include "tests/frei0r/program_frames.h"

namespace {

using frei0r_test::Frame;

struct FfmpegCase {
  const char* name;
  int width, height;
  const char* rate;  // frames per second; frame k is at k / rate seconds
  int frames;
  const char* frei0r_values;
  std::vector<std::string> settings;  // the same settings as the command takes them
};

// Sliders map 0..1 onto their slider range (value = at 0 + t x (at 1 - at 0)),
// angles onto 0..360 degrees, positions are fractions of the frame, colours
// fractions of 255. The t values are chosen so that the mapped values are
// exact and the command can be given the very same numbers.
const FfmpegCase kCases[] = {
    {"defaults", 256, 144, "2/5", 2, "", {}},
    {"defaults, second size", 416, 240, "2/5", 2, "", {}},
    // The defaults as the README's table writes them for FFmpeg.
    {"defaults written out", 256, 144, "25", 2,
     "0.387755102|0.5/0.5|0|0|0.2|0.5|1|0.55|#27C9C3|0.5|0.25|0.125|0.5|#FFFFFF|0|0.525|0.5|0.310344828|"
     "Full Pattern",
     {}},
    {"every kind of parameter", 320, 176, "4", 2,
     "0.25|0.25/0.75|0.125|0.007|0.5|0.25|0.75|0.375|#1E5AA8|1|0.375|0.25|0.75|#FFD080|0.25|0.625|0.75|"
     "0.5|Lines Only",
     {"Pattern Size=265", "Position=25%,75%", "Rotation=45", "Random Seed=7", "Cell Size=175",
      "Cell Size Random=50", "Disperse=75", "Edge Curve=37.5", "Cell Color=#1E5AA8", "Bubble Amount=100",
      "Bubble Size=75", "Line Width=10", "Line Width Random=75", "Line Color=#FFD080", "Evolution=90",
      "Evolution Speed=5", "Wave Amount=150", "Wave Size=155", "Output=Lines Only"}},
    // Past the ends of a slider reaches the rest of its valid range; the
    // output named by its number; colours as FFmpeg's fractions.
    {"past the slider ends, output by number", 256, 144, "2/5", 2,
     "1.5|0.5/0.5|-0.5|10|0|1|0|1|0.2/0.4/0.6|0|0|1.5|0|1/1/1|2|-1|2|1|3",
     {"Pattern Size=1490", "Rotation=-180", "Random Seed=10000", "Cell Size=50", "Cell Size Random=200",
      "Disperse=0", "Edge Curve=100", "Cell Color=51,102,153", "Bubble Amount=0", "Bubble Size=0",
      "Line Width=60", "Line Width Random=0", "Evolution=720", "Evolution Speed=-60", "Wave Amount=400",
      "Wave Size=300", "Output=Height Map"}},
    // What FFmpeg lets through unchecked: not-a-number is ignored, numbers
    // far out of range are clamped, text that names no output is ignored.
    {"malformed values", 256, 144, "2/5", 2,
     "nan|nan/0.5|1e300|1e300|-1e308|0.5|1|0.375|nan/2/-1|0.5|0.25|0.125|0.5|2/-1/0.5|0|0.75|0.5|0.5|"
     "No Such Output",
     {"Rotation=32767", "Random Seed=10000", "Cell Size=50", "Edge Curve=37.5", "Line Color=#FF0080",
      "Evolution Speed=10", "Wave Size=155"}},
};

void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << c.name; }

class Ffmpeg : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(Ffmpeg, FramesEqualTheCommands) {
  ASSERT_TRUE(frei0r_test::OnPath("ffmpeg")) << "ffmpeg is missing: scripts/setup.sh installs it";
  const FfmpegCase& c = GetParam();
  const auto dir = frei0r_test::WorkFolder("ffmpeg");
  // frei0r_src wants filter_params given, even empty.
  const std::string source = "frei0r_src=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                             ":framerate=" + c.rate + ":filter_name=nerilune:filter_params=" + c.frei0r_values;
  const std::string line = "FREI0R_PATH=" + frei0r_test::Quote(NERILUNE_FREI0R_PLUGIN_DIR) +
                           " ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " +
                           frei0r_test::Quote(source) + " -frames:v " + std::to_string(c.frames) +
                           " -f rawvideo -pix_fmt rgba " + frei0r_test::Quote((dir / "ffmpeg.rgba").string());
  ASSERT_TRUE(frei0r_test::Run(line, dir / "ffmpeg.log"));
  const std::vector<Frame> got = frei0r_test::ReadRawFrames(dir / "ffmpeg.rgba", c.width, c.height, c.frames);
  const std::vector<Frame> want =
      frei0r_test::CommandFrames(dir, c.width, c.height, c.rate, c.frames, c.settings);
  frei0r_test::ExpectSameFrames(got, want, c.name);
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ffmpeg, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FfmpegCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
