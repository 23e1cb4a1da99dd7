// The plugin in MLT's melt, as editors built on MLT (Kdenlive, Shotcut) run
// it: a short clip rendered by two render threads at once (so two instances
// work side by side), parameters set by name, each frame equal to the
// nerilune command's 8-bit frame of the same settings. MLT passes
// f0r_update seconds and hands the plugin's RGBA through untouched, alpha
// included.
#include "tests/frei0r/program_frames.h"

namespace {

using frei0r_test::Frame;

TEST(Melt, ClipEqualsTheCommandsFrames) {
  ASSERT_TRUE(frei0r_test::OnPath("melt")) << "melt is missing: scripts/setup.sh installs it";
  const auto dir = frei0r_test::WorkFolder("melt");
  constexpr int kWidth = 320, kHeight = 240, kFrames = 6;
  {
    std::ofstream profile(dir / "profile");
    profile << "description=frei0r test\nframe_rate_num=25\nframe_rate_den=1\nwidth=" << kWidth
            << "\nheight=" << kHeight
            << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=4\n"
               "display_aspect_den=3\ncolorspace=709\n";
  }
  // MLT 7 passes frei0r doubles, colours and strings, but no positions.
  const std::vector<std::string> frei0r_values = {"Pattern Size=0.25", "Rotation=0.125",  "Cell Color=#1E5AA8",
                                                  "Line Width=0.25",   "Evolution Speed=0.625",
                                                  "Output=lines only"};
  const std::vector<std::string> settings = {"Pattern Size=265", "Rotation=45",        "Cell Color=#1E5AA8",
                                             "Line Width=10",    "Evolution Speed=5", "Output=Lines Only"};
  std::string line = "FREI0R_PATH=" + frei0r_test::Quote(NERILUNE_FREI0R_PLUGIN_DIR) + " melt -quiet -profile " +
                     frei0r_test::Quote((dir / "profile").string()) + " frei0r.nerilune";
  for (const std::string& v : frei0r_values) line += " " + frei0r_test::Quote(v);
  line += " out=" + std::to_string(kFrames - 1) + " -consumer " +
          frei0r_test::Quote("avformat:" + (dir / "melt.rgba").string()) +
          " f=rawvideo pix_fmt=rgba real_time=-2";
  ASSERT_TRUE(frei0r_test::Run(line, dir / "melt.log"));
  const std::vector<Frame> got = frei0r_test::ReadRawFrames(dir / "melt.rgba", kWidth, kHeight, kFrames);
  const std::vector<Frame> want = frei0r_test::CommandFrames(dir, kWidth, kHeight, "25", kFrames, settings);
  frei0r_test::ExpectSameFrames(got, want, "melt clip");
  if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
