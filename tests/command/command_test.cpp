// The nerilune command as a user meets it: exit statuses, messages, and
// files that are written whole or not at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "command/output/image_encoder.h"
#include "command/output/image_reader.h"
#include "test_support/shell_line.h"
#include "tests/command/command_runner.h"

namespace {

namespace fs = std::filesystem;

#ifndef NERILUNE_COMMAND_PATH

TEST(Command, NeedsTheBuiltCommand) { GTEST_SKIP() << "the nerilune command is not part of this build"; }

#else

using command_test::Outcome;
using command_test::Slurp;
using Command = command_test::CommandRunner;

// What FFmpeg's ffprobe says of a file's first stream (the entries named,
// comma-separated), errors included.
std::string Ffprobe(const std::string& entries, const fs::path& file) {
  // The return value mixes ffprobe's answer with its complaints, because 2>&1 folds standard error
  // into the captured text. A test that compares the whole string therefore fails on a warning as
  // well as on a wrong value. With csv=p=0 the answer is bare: asking for "width,height" of a
  // 64x36 picture gives "64,36" and a newline.
  std::string said;
  shell_line::Capture("ffprobe -v error -show_entries stream=" + entries + " -of csv=p=0 " +
                          shell_line::Quote(file.string()) + " 2>&1",
                      &said);
  return said;
}

// The top-level help goes to standard output with status 0, since asking for help is not an error.
// The refusals tested below go to standard error with a non-zero status.
TEST_F(Command, HelpShowsExamples) {
  const Outcome r = Nerilune({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Examples:"), std::string::npos);
  EXPECT_NE(r.out.find("nerilune render -o caustics.png"), std::string::npos);
}

// Status 2 means the request itself was wrong, as opposed to status 1 for a sound request that
// failed while it was carried out. The cases cover a number below its range (1 where 10 is the
// least), an unknown name, an unknown choice, and a point with one coordinate instead of two.
TEST_F(Command, BadValuesExitTwoNamingTheParameterAndWriteNothing) {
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
    // The size is valid and small, so the --set value is the one thing left to refuse. If a bad
    // value were let through, a 64x36 picture would quickly appear and the empty-folder check
    // would catch it.
    const Outcome r = Nerilune({"render", "-o", "x.png", "--size", "64x36", "--set", c.set});
    EXPECT_EQ(r.status, 2) << c.set << ": " << r.err;
    EXPECT_NE(r.err.find(c.must_say), std::string::npos) << r.err;
    EXPECT_TRUE(Files().empty()) << c.set;
  }
}

// Each case pairs a full argument list with a fragment that standard error must contain. The
// fragments are part of the command's interface here: rewording a message or changing a limit
// means changing this table too.
TEST_F(Command, BadOptionsExitTwoNamingTheOptionAndItsRange) {
  // Many values sit one step past a limit. Region 300,0,21,10 ends at column 300 + 21 = 321 of a
  // 320-wide picture. At quarter resolution 320x180 becomes 80x45, so a region 81 wide is refused
  // and the message quotes the reduced size. An aspect of 1/100 has both numbers within 1 to
  // 10000, but its ratio of 0.01 is below 0.1. The region case with --size written last shows that
  // the order of options does not matter.
  const struct {
    std::vector<std::string> args;
    const char* must_say;
  } cases[] = {
      {{"render", "--size", "0x10"}, "--size takes WxH with W and H whole numbers from 1 to 30000"},
      {{"render", "--size", "wide"}, "--size"},
      {{"render", "--depth", "12"}, "--depth takes 8, 16 or 32"},
      {{"render", "--threads", "0"}, "--threads takes a whole number from 1 to 1024"},
      {{"render", "--time", "soon"}, "--time takes seconds"},
      {{"render", "-o", "x.gif"}, "-o takes a file name ending in the extension of an image format"},
      {{"render", "-o", "x.png", "--compression", "11"}, "--compression for PNG takes a level from 0 (fastest, largest) to 9"},
      {{"render", "-o", "x.png", "--half"}, "--half writes OpenEXR files with half floats; it needs an .exr output"},
      {{"render", "--bogus"}, "unknown option --bogus for \"render\""},
      {{"render", "--sizee", "10x10"}, "unknown option --sizee for \"render\"; did you mean --size?"},
      {{"render", "--thread", "2"}, "did you mean --threads?"},
      {{"params", "--value"}, "unknown option --value for \"params\"; did you mean --values?"},
      {{}, "a command is required: render, params or about"},
      {{"paint"}, "paint"},
      {{"render", "-o", "f_####.png", "--frames", "9-3"}, "--frames takes A-B (or a single frame A) with whole numbers 0 <= A <= B <= 9999999"},
      {{"render", "-o", "f_####.png", "--frames", "0-9", "--fps", "0"}, "--fps takes frames per second from 0.01 to 1000"},
      {{"render", "-o", "f_####.png", "--loop", "0"}, "--loop takes a whole number of frames from 1 to 100000"},
      {{"render", "-o", "f.png", "--frames", "0-9"}, "-o needs #### or %04d"},
      {{"render", "--resolution", "eighth"}, "--resolution takes full, half, third or quarter"},
      {{"render", "--pixel-aspect", "1/100"}, "--pixel-aspect takes N/D with whole numbers from 1 to 10000 and a ratio from 0.1 to 10"},
      {{"render", "--size", "320x180", "--region", "300,0,21,10"}, "--region takes X,Y,W,H in whole pixels inside the 320x180 output: X from 0 to 319"},
      {{"render", "--size", "320x180", "--resolution", "quarter", "--region", "0,0,81,10"}, "inside the 80x45 output"},
      {{"render", "--size", "320x180", "--region", "a,b,c,d"}, "--region takes"},
      {{"render", "--frames", "0-2", "--time", "1", "-o", "f_#.png"}, "--time sets the time of a single frame"},
      {{"render", "--size", "30001x10"}, "--size takes WxH with W and H whole numbers from 1 to 30000, not \"30001x10\""},
      {{"render", "--threads", "x"}, "--threads takes a whole number from 1 to 1024, not \"x\""},
      {{"render", "--time", "2e9"}, "--time takes seconds from -1000000 to 1000000, not \"2e9\""},
      {{"render", "-o", "x.exr", "--compression", "7"}, "--compression for OpenEXR takes one of none, rle, zips, zip, piz"},
      {{"render", "-o", "x.webp", "--compression", "5"}, "--compression applies to PNG, OpenEXR, TIFF and JPEG files, not WebP"},
      {{"render", "-o", "f.png", "--format", "exr"}, "--format exr does not match the extension of -o \"f.png\""},
      {{"render", "-o", "-", "--format", "bmp"}, "--format takes png, exr, tiff, jpeg, webp or dpx, not \"bmp\""},
      {{"render", "-o", "f.exr", "--exr-colors", "srgb"}, "--exr-colors takes linear (the default: linear light"},
      {{"render", "-o", "f.tif", "--exr-colors", "linear"}, "--exr-colors applies to OpenEXR files"},
      {{"render", "--background", "300,0,0"}, "--background takes a colour, #RRGGBB or r,g,b with each from 0 to 255, not \"300,0,0\""},
      {{"render", "-o", "f_####.png", "--frames", "0-9", "--fps", "abc"}, "--fps takes frames per second from 0.01 to 1000, as a number or a fraction"},
      {{"render", "-o", "f_####.png", "--loop", "100001"}, "--loop takes a whole number of frames from 1 to 100000, not \"100001\""},
      {{"render", "-o", "f_####.png", "--loop", "48", "--fps", "24"}, "--fps does not go with --loop"},
      {{"render", "--fps", "24"}, "--fps needs --frames A-B"},
      {{"render", "--size", "320x180", "--region", "1,2,3"}, "inside the 320x180 output"},
      {{"render", "--region", "300,0,21,10", "--size", "320x180"}, "inside the 320x180 output: X from 0 to 319"},
      {{"render", "-o", "f_%5d.png"}, "-o takes %d or %0Nd (N from 1 to 9)"},
      {{"params", "--size", "0x0"}, "--size takes WxH with W and H whole numbers from 1 to 30000, not \"0x0\""},
      // A word no option takes is named before any bad value.
      {{"render", "--size", "bad", "extra"}, "The following argument was not expected: extra"},
  };
  for (const auto& c : cases) {
    const Outcome r = Nerilune(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.must_say), std::string::npos) << r.err;
    // The folder must stay empty even for cases with a usable -o, such as a good file name with a
    // bad --compression, so options have to be checked before an output file is created.
    EXPECT_TRUE(Files().empty());
  }
}

// Help text is tested by fragments, so sentences around them can change freely. One fragment holds
// a line break, "36\ndegrees per second", and so fixes where that line wraps: rewrapping the help
// text breaks this test although the wording is the same.
TEST_F(Command, HelpOnEveryCommandShowsExamples) {
  const struct {
    std::vector<std::string> args;
    std::vector<const char*> must_say;
  } cases[] = {
      {{"--help"}, {"Examples:", "nerilune render -o caustics.png", "nerilune about"}},
      {{"render", "--help"},
       {"Examples:", "--loop 48", "--frames 0-119 --fps 24", "--key \"Pattern Size=200@0\"", "--region",
        "10 / |speed| seconds", "36\ndegrees per second", "premultiplied by alpha", "straight (not premultiplied) alpha",
        "130 interrupted by Ctrl-C"}},
      {{"params", "--help"}, {"Examples:", "nerilune params --values > look.txt", "--params FILE"}},
      {{"about", "--help"}, {"Example:", "nerilune about"}},
      // --help wins over a bad value, as it wins over everything else.
      {{"render", "--size", "bad", "--help"}, {"Examples:", "--loop 48"}},
  };
  for (const auto& c : cases) {
    const Outcome r = Nerilune(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    // A missing fragment does not stop the loop, so one run lists all the phrases that a help text
    // has lost.
    for (const char* text : c.must_say) EXPECT_NE(r.out.find(text), std::string::npos) << c.args[0] << ": " << text;
  }
}

#ifdef NERILUNE_MODULE_PATH

// A plain file named notes.txt stands where a folder is needed. In the first case notes.txt/sub
// would have to be created and the system refuses; in the second the parent exists but is not a
// folder. The two paths give different messages, both with status 1, because the arguments
// themselves are well formed.
TEST_F(Command, UnwritableFoldersAreRuntimeErrorsBeforeAnyRender) {
  std::ofstream(dir_ / "notes.txt") << "not a folder";
  const struct {
    const char* output;
    const char* must_say;
  } cases[] = {
      {"notes.txt/sub/f_##.png", "cannot create the folder notes.txt/sub (Not a directory)"},
      {"notes.txt/f.png", "notes.txt is not a folder"},
  };
  for (const auto& c : cases) {
    // A name with '#' stands for numbered frames and gets a --frames range; the other name is
    // rendered as a single picture.
    const bool sequence = std::string(c.output).find('#') != std::string::npos;
    const Outcome r = sequence ? Nerilune({"render", "-o", c.output, "--frames", "0-2", "--size", "64x36"})
                               : Nerilune({"render", "-o", c.output, "--size", "64x36"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.must_say), std::string::npos) << r.err;
    // Comparing the whole listing, rather than looking for the output file, also catches a folder
    // or a temporary file left behind by the failed run.
    EXPECT_EQ(Files(), std::vector<std::string>{"notes.txt"});
  }
  if (geteuid() != 0) {  // the superuser writes anywhere
    fs::create_directory(dir_ / "locked");
    // Read and execute without write lets the owner list and enter the folder but not create files
    // in it. Read permission is needed by the test itself, because is_empty below has to list the
    // folder.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome r = Nerilune({"render", "-o", "locked/a.png", "--size", "64x36"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not writable"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
  }
}

// Where the files go: folders made as needed, existing files replaced, kept
// or skipped as asked, and a '#' that is part of the name.
TEST_F(Command, OutputFoldersOverwritingAndLiteralHashes) {
  // Two hashes give two digits, so frames 0 to 2 become f_00.png to f_02.png. The steps that
  // follow build on these three files and depend on running in this order.
  Outcome r = Nerilune({"render", "-o", "new/deeper/f_##.png", "--frames", "0-2", "--size", "48x27"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("created the folder new/deeper"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir_ / "new/deeper/f_02.png"));

  // --no-overwrite refuses before rendering anything; the default replaces.
  fs::remove(dir_ / "new/deeper/f_01.png");
  // Frame 1 is removed and the bytes of frame 0 are kept for two later checks: the refused run
  // must not bring f_01.png back, and the --skip-existing run must leave f_00.png exactly as it
  // was.
  const std::string before = Slurp(dir_ / "new/deeper/f_00.png");
  r = Nerilune({"render", "-o", "new/deeper/f_##.png", "--frames", "0-2", "--size", "48x27", "--no-overwrite"});
  // Frame 0 exists, so the sequence is refused as a whole. Frame 1 was free to be written, and its
  // absence shows that the existing files are looked at before work starts and not frame by frame.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("new/deeper/f_00.png exists and --no-overwrite keeps it"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "new/deeper/f_01.png"));

  // --skip-existing renders only the missing frame and leaves the whole
  // ones alone (damaged ones: hostile_output_test.cpp).
  ASSERT_EQ(Nerilune({"render", "-o", "other.png", "--size", "48x27", "--set", "Random Seed=7"}).status, 0);
  const std::string other = Slurp(dir_ / "other.png");  // a whole picture, not this frame's
  // The picture put in place of frame 2 is valid but has another seed. It must survive
  // --skip-existing, which shows that wholeness decides and not a match with the current settings.
  // It also makes the later --overwrite check meaningful, since replacing a file with identical
  // bytes could not be seen.
  std::ofstream(dir_ / "new/deeper/f_02.png", std::ios::trunc | std::ios::binary) << other;
  r = Nerilune({"render", "-o", "new/deeper/f_##.png", "--frames", "0-2", "--size", "48x27", "--skip-existing"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Frames 0 and 2 are present and frame 1 is missing, which gives the counts of 2 left alone and
  // 1 written.
  EXPECT_NE(r.out.find("1 file was written and 2 whole existing files were left alone"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir_ / "new/deeper/f_01.png"));
  EXPECT_EQ(Slurp(dir_ / "new/deeper/f_00.png"), before);
  EXPECT_EQ(Slurp(dir_ / "new/deeper/f_02.png"), other);

  r = Nerilune({"render", "-o", "new/deeper/f_##.png", "--frames", "0-2", "--size", "48x27", "--overwrite"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Slurp(dir_ / "new/deeper/f_02.png"), other);

  // The C++ literal holds one backslash, so the command receives take\#1.png. The backslash makes
  // the '#' an ordinary character and is itself dropped from the name, giving take#1.png without
  // any --frames.
  r = Nerilune({"render", "-o", "take\\#1.png", "--size", "48x27"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "take#1.png")) << r.out;
}

// The name "-" after --params means standard input, which the fixture takes from the file in
// stdin_from_. The setting stays in force for later runs in the same test, so it is cleared once
// the input cases are done.
TEST_F(Command, ParametersFromStandardInputAndTheVersion) {
  std::ofstream(dir_ / ".look") << "Random Seed=7\nPattern Size=250\n";
  stdin_from_ = dir_ / ".look";
  Outcome r = Nerilune({"params", "--values", "--params", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The trailing newline in the expected text matters: without it "Random Seed=7" would also match
  // a value such as 70.
  EXPECT_NE(r.out.find("Random Seed=7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Pattern Size=250\n"), std::string::npos) << r.out;

  std::ofstream(dir_ / ".look") << "Random Seed=7\nNope=1\n";
  r = Nerilune({"render", "-o", "x.png", "--size", "48x27", "--params", "-"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown parameter \"Nope\" in standard input:2"), std::string::npos) << r.err;
  stdin_from_.clear();

  r = Nerilune({"--version"});
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind with a start position of 0 can match at the very beginning and nowhere else, so a result
  // of 0 means "starts with". Other tests in this file use the same idiom.
  EXPECT_EQ(r.out.rfind("nerilune 1.0.0\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("effect Nerilune 1.0.0 release, build 6"), std::string::npos) << r.out;
}

// A loop of 6 frames is closed when frame 6 would be frame 0 again. The first run writes frames 0
// to 5 and reports a period of 10 s, which agrees with the 10 / |speed| seconds of the help text
// at a speed of 1.
TEST_F(Command, ALoopClosesAndRefusesAStillPattern) {
  Outcome r = Nerilune({"render", "-o", "l_##.png", "--loop", "6", "--size", "96x54", "--set", "Pattern Size=30"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("wrote 6 frames l_00.png to l_05.png"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("loop of 6 frames over 10 s"), std::string::npos) << r.out;
  // Adding --frames 6 to the same loop asks for the frame just past its end, which the first run
  // did not write.
  r = Nerilune({"render", "-o", "l_##.png", "--loop", "6", "--frames", "6", "--size", "96x54", "--set",
                "Pattern Size=30"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The files are compared byte for byte, so the pattern has to return exactly and not just
  // closely. Frame 3, half way round, must differ from frame 0; otherwise a picture that never
  // moves would pass as a perfect loop.
  EXPECT_EQ(Slurp(dir_ / "l_06.png"), Slurp(dir_ / "l_00.png"));
  EXPECT_NE(Slurp(dir_ / "l_03.png"), Slurp(dir_ / "l_00.png"));

  // The folder is emptied so that the final check shows what the refused run did, and not what the
  // earlier loops left.
  for (const std::string& f : Files()) fs::remove(dir_ / f);
  r = Nerilune({"render", "-o", "l_##.png", "--loop", "6", "--size", "64x36", "--set", "Evolution Speed=0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--loop needs an evolving pattern, but \"Evolution Speed\" is 0"), std::string::npos) << r.err;
  EXPECT_TRUE(Files().empty());
}

// With an evolution speed of 0 the frames of the sequence are the same picture. The command has to
// notice this and render once, yet still write a file for each frame number: 3 to 5 with %02d
// gives s_03, s_04 and s_05.
TEST_F(Command, AStillSequenceIsRenderedOnce) {
  const Outcome r = Nerilune({"render", "-o", "s_%02d.png", "--frames", "3-5", "--size", "64x36", "--set",
                              "Evolution Speed=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("rendered once"), std::string::npos) << r.out;
  EXPECT_EQ(Files(), (std::vector<std::string>{"s_03.png", "s_04.png", "s_05.png"}));
  EXPECT_EQ(Slurp(dir_ / "s_05.png"), Slurp(dir_ / "s_03.png"));
}

// Several options that shape a picture are combined to show which takes effect first. Half
// resolution turns 320x180 into 160x90, and the region is then measured in those reduced pixels:
// it spans columns 10 to 59 and rows 20 to 49.
TEST_F(Command, RegionsResolutionAndKeysShapeTheFile) {
  Outcome r = Nerilune({"render", "-o", "r.png", "--size", "320x180", "--resolution", "half", "--region",
                        "10,20,50,30", "--pixel-aspect", "10/11", "--key", "Pattern Size=100@0", "--key",
                        "Pattern Size=300@1", "--time", "0.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("50x30 region at 10,20 of 160x90 at half resolution"), std::string::npos) << r.out;
  nerilune_command::PngImage png;
  std::string error;
  ASSERT_TRUE(nerilune_command::ReadPng((dir_ / "r.png").string(), &png, &error)) << error;
  // A PNG region is stored cropped, so the file is 50x30 and not 160x90.
  EXPECT_EQ(png.width, 50);
  EXPECT_EQ(png.height, 30);
}

// This is a round trip: settings given as options are printed, saved, read back, and printed
// again. The settings cover a number, a point, a colour, a choice and two keys, so that each of
// these notations has to survive the text form.
TEST_F(Command, ParameterFilesReadBackWhatParamsValuesPrints) {
  const std::vector<std::string> look = {"--set", "Pattern Size=250", "--set", "Position=100,50", "--set",
                                         "Cell Color=#102030", "--set", "Output=Height Map", "--key",
                                         "Rotation=0@0", "--key", "Rotation=45@2"};
  std::vector<std::string> args = {"params", "--values", "--size", "320x180"};
  args.insert(args.end(), look.begin(), look.end());
  Outcome r = Nerilune(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string values = r.out;
  EXPECT_NE(values.find("Pattern Size=250\n"), std::string::npos) << values;
  EXPECT_NE(values.find("Rotation=45@2\n"), std::string::npos) << values;
  // A blank line and a comment are added to the printed values. The reader has to pass over both
  // for the next comparison to hold.
  std::ofstream(dir_ / "look.txt") << values << "\n# a comment at the end\n";

  // This run has no --size, while the first had 320x180. Equal output therefore also requires that
  // the saved text means the same whatever the size of the picture.
  r = Nerilune({"params", "--values", "--params", "look.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, values);

  // Matching text could still hide a value that is read wrongly, so the two ways of giving the
  // look are also compared as rendered files. Time 1 lies between the rotation keys at 0 and 2
  // seconds, so both keys have a say in the picture.
  std::vector<std::string> direct = {"render", "-o", "direct.png", "--size", "320x180", "--time", "1"};
  direct.insert(direct.end(), look.begin(), look.end());
  ASSERT_EQ(Nerilune(direct).status, 0);
  ASSERT_EQ(Nerilune({"render", "-o", "file.png", "--size", "320x180", "--time", "1", "--params", "look.txt"}).status, 0);
  EXPECT_EQ(Slurp(dir_ / "file.png"), Slurp(dir_ / "direct.png"));

  // The bad value is on the third line, after a blank one. The expected "bad.txt:3" shows that
  // blank lines are counted, so the number agrees with what a text editor shows.
  std::ofstream(dir_ / "bad.txt") << "Pattern Size=250\n\nCell Size=5\n";
  r = Nerilune({"render", "-o", "bad.png", "--params", "bad.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("bad.txt:3: \"Cell Size\" takes a number from 50 to 300, not \"5\""), std::string::npos) << r.err;
  r = Nerilune({"render", "-o", "bad.png", "--params", "absent.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--params cannot read absent.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad.png"));
}

TEST_F(Command, AboutPrintsTheAboutTextOneLineEach) {
  const Outcome r = Nerilune({"about"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Nerilune\nmade by Tavoric\n", 0), 0u) << r.out;
  // Counting newlines gives the number of lines when the last one is ended as well. The carriage
  // return check below guards against line ends from another platform or from a dialog text
  // reaching the terminal.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
  EXPECT_NE(r.out.find("\nVersion 1.0.0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

// The same sequence is run three times: on a terminal, on a terminal with --quiet, and with
// standard error in a file. The bar belongs to the first alone, since redrawing with carriage
// returns would fill a log with fragments.
TEST_F(Command, AProgressBarOnlyOnATerminal) {
  const std::vector<std::string> sequence = {"render", "-o", "p_#.png", "--frames", "0-3", "--size", "64x36"};
  Outcome r = OnTerminal(sequence);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("4/4 frames"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" fps"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" left"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find('\r'), std::string::npos) << r.out;  // redrawn in place

  std::vector<std::string> quiet = sequence;
  quiet.push_back("--quiet");
  r = OnTerminal(quiet);
  ASSERT_EQ(r.status, 0) << r.out;
  // On a terminal --quiet suppresses the summary along with the bar, so the captured text must be
  // completely empty.
  EXPECT_EQ(r.out, "");

  r = Nerilune(sequence);  // standard error is a file here
  ASSERT_EQ(r.status, 0) << r.err;
  // Off the terminal standard error stays empty on success, so a script can treat text there as a
  // message worth reading. The summary still goes to standard output.
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("wrote 4 frames"), std::string::npos) << r.out;
}

// Waits until the folder holds a file of this name, at most a minute.
bool AppearsSoon(const fs::path& file) {
  // Up to 600 waits of 100 ms make the minute. The loop ends as soon as the file exists, and the
  // final check also counts a file that appeared during the last wait.
  for (int i = 0; i < 600 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return fs::exists(file);
}

TEST_F(Command, CtrlCDuringASequenceStopsWithStatus130AndWholeFilesOnly) {
  // The range of 100000 frames is far more than can be finished before the signal, so the
  // interruption lands inside the sequence. Waiting for frame 2 makes sure that there are whole
  // files to check, however slow the machine is.
  const pid_t pid = Start({"render", "-o", "f_#####.png", "--frames", "0-99999", "--size", "320x180", "--quiet"});
  ASSERT_GT(pid, 0);
  const bool started = AppearsSoon(dir_ / "f_00002.png");
  kill(pid, SIGINT);
  // The process is signalled and collected before the test looks at whether it ever started
  // writing. ASSERT_TRUE leaves the test at once, and doing it first would leave a very long
  // render running.
  const Outcome r = Finish(pid);
  ASSERT_TRUE(started);
  // By the shell's convention a process ended by a signal has status 128 plus the signal number;
  // SIGINT is 2, which gives 130.
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("nerilune: interrupted; frames 0 to "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("were written whole, nothing after them"), std::string::npos) << r.err;
  // Frames 0 to n-1, every one a complete picture, and nothing else.
  const std::vector<std::string> files = Files();
  ASSERT_GE(files.size(), 3u);
  for (size_t i = 0; i < files.size(); ++i) {
    char name[32];
    // Five hashes give five digits, so names sort in frame order and the file at position i must
    // be frame i. A gap in the sequence or a stray temporary file would shift or break this match.
    std::snprintf(name, sizeof name, "f_%05zu.png", i);
    EXPECT_EQ(files[i], name);
    nerilune_command::PngImage png;
    std::string error;
    EXPECT_TRUE(nerilune_command::ReadPng((dir_ / files[i]).string(), &png, &error)) << files[i] << ": " << error;
  }
}

TEST_F(Command, CtrlCDuringALongFrameLeavesNoFile) {
  // The old content is not a picture at all, just a known text. If the output were opened in place
  // at the start of the render, the text would be gone by the time of the signal.
  std::ofstream(dir_ / "big.png") << "the picture from yesterday";
  // A frame of some seconds: many small cells with bubbles.
  const pid_t pid = Start({"render", "-o", "big.png", "--size", "3000x2000", "--set", "Pattern Size=10"});
  ASSERT_GT(pid, 0);
  // There is no file to wait for here, since nothing may appear before the frame is done. The test
  // relies on 700 ms being long enough for the command to start and too short for it to finish 6
  // million pixels.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  kill(pid, SIGINT);
  const Outcome r = Finish(pid);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("interrupted; nothing was written"), std::string::npos) << r.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"big.png"});
  EXPECT_EQ(Slurp(dir_ / "big.png"), "the picture from yesterday");
}

// The files are decoded again, so size and bit depth are checked as stored in the picture and not
// as the command reports them. Without --depth a PNG gets 8 bits per channel.
TEST_F(Command, RendersPngAndExrOfTheRequestedSize) {
  Outcome r = Nerilune({"render", "-o", "a.png", "--size", "64x36", "--threads", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  nerilune_command::PngImage png;
  std::string error;
  ASSERT_TRUE(nerilune_command::ReadPng((dir_ / "a.png").string(), &png, &error)) << error;
  EXPECT_EQ(png.width, 64);
  EXPECT_EQ(png.height, 36);
  EXPECT_EQ(png.bit_depth, 8);

  r = Nerilune({"render", "-o", "b.png", "--size", "64x36", "--depth", "16", "--time", "1.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(nerilune_command::ReadPng((dir_ / "b.png").string(), &png, &error)) << error;
  EXPECT_EQ(png.bit_depth, 16);

  // Parameter name and choice are both written in lower case on purpose: they must be matched
  // without regard to case, since the listed names are "Output" and "Lines Only".
  r = Nerilune({"render", "-o", "c.exr", "--size", "40x30", "--depth", "32", "--set", "output=lines only"});
  ASSERT_EQ(r.status, 0) << r.err;
  nerilune_command::ExrImage exr;
  ASSERT_TRUE(nerilune_command::ReadExr((dir_ / "c.exr").string(), &exr, &error)) << error;
  EXPECT_EQ(exr.width, 40);
  EXPECT_EQ(exr.height, 30);
}

TEST_F(Command, AFailedWriteLeavesNoFileAndKeepsAnExistingOne) {
  // A 4 KiB file-size limit makes writing a 1920x1080 picture fail.
  Outcome r = Nerilune({"render", "-o", "new.png"}, 4096);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("new.png"), std::string::npos) << r.err;
  EXPECT_TRUE(Files().empty());

  std::ofstream(dir_ / "old.png") << "the picture from yesterday";
  r = Nerilune({"render", "-o", "old.png"}, 4096);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Slurp(dir_ / "old.png"), "the picture from yesterday");
  // The listing shows that the partly written data was removed, and the content check above shows
  // that it never went into old.png.
  EXPECT_EQ(Files(), std::vector<std::string>{"old.png"});
}

TEST_F(Command, ParamsListsEveryParameterInOrder) {
  const Outcome r = Nerilune({"params"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < r.out.size()) {
    const size_t end = r.out.find('\n', start);
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 29u);  // header and 28 rows
  EXPECT_EQ(lines[0].rfind("Index", 0), 0u);
  EXPECT_EQ(lines[2].rfind("2 ", 0), 0u);
  EXPECT_NE(lines[2].find("Pattern Size"), std::string::npos);
  // The range 10 to 5000 is the one that error messages quote for "Pattern Size", so table and
  // refusals have to agree. The row also shows a narrower range, 20 to 1000.
  EXPECT_NE(lines[2].find("10 to 5000"), std::string::npos);
  EXPECT_NE(lines[2].find("20 to 1000"), std::string::npos);
  EXPECT_NE(lines[28].find("Output"), std::string::npos);
  EXPECT_NE(lines[28].find("Full Pattern"), std::string::npos);
}

TEST_F(Command, AMissingModuleIsARuntimeError) {
  // The module path is well formed but leads nowhere, so this is a failure of the surroundings
  // with status 1 and not a usage error. The message must repeat the path so that the user can see
  // which module was tried.
  const Outcome r = Nerilune({"render", "-o", "a.png", "--module", "/nonexistent/Nerilune.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/nonexistent/Nerilune.so"), std::string::npos);
  EXPECT_TRUE(Files().empty());
}

// Hostile and unlucky surroundings: each case must give its exit status and
// message, leave no temporary file, and change no existing file.
TEST_F(Command, HostileInputsAndFullDevicesFailCleanly) {
  std::ofstream(dir_ / "keep.png") << "precious";
  fs::permissions(dir_ / "keep.png", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  {
    std::ifstream module(NERILUNE_MODULE_PATH, std::ios::binary);
    // The first 100000 bytes of the real module keep its valid beginning and lose the rest. The
    // size comes back in the expected message, so the module has to be at least that long; gcount
    // makes sure that no more is written than was read.
    std::vector<char> head(100000);
    module.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(dir_ / "t.so", std::ios::binary).write(head.data(), module.gcount());
  }
  // Writes to /dev/full fail with "No space left on device", which tests output that is lost after
  // the work has gone well. /dev/zero never ends and never contains a newline, so without a limit
  // on line length the reader would go on collecting one line until memory ran out.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* stdout_to;
    int status;
    const char* must_say;
  } cases[] = {
      {"read-only target", {"render", "-o", "keep.png", "--size", "48x27"}, nullptr, 1,
       "keep.png is read-only; it was kept and nothing was written"},
      {"params to a full device", {"params", "--values"}, "/dev/full", 1,
       "cannot write standard output: No space left on device"},
      {"about to a full device", {"about"}, "/dev/full", 1, "cannot write standard output: No space left on device"},
      {"render summary to a full device", {"render", "-o", "s.png", "--size", "48x27"}, "/dev/full", 1,
       "cannot write standard output: No space left on device"},
      {"endless parameter file", {"render", "-o", "z.png", "--size", "48x27", "--params", "/dev/zero"}, nullptr, 2,
       "--params /dev/zero: line 1 is too long (more than 65536 bytes)"},
      {"truncated module", {"render", "-o", "m.png", "--size", "48x27", "--module", "t.so"}, nullptr, 1,
       "cannot load ./t.so: the file is truncated (100000 bytes)"},
  };
  for (const auto& c : cases) {
    // A null entry becomes an empty path, which leaves standard output where it normally goes.
    // Assigning it for every case also undoes the redirection of the case before.
    stdout_to_ = c.stdout_to ? c.stdout_to : "";
    const Outcome r = Nerilune(c.args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.must_say), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(Slurp(dir_ / "keep.png"), "precious") << c.what;
    // (The render whose summary could not be printed still wrote its file.)
    fs::remove(dir_ / "s.png");
    EXPECT_EQ(Files(), (std::vector<std::string>{"keep.png", "t.so"})) << c.what;
  }
  stdout_to_.clear();
}

TEST_F(Command, EveryPrintedValueReadsBack) {
  // A position far outside a tiny layer is printed in percent of it.
  Outcome r = Nerilune({"params", "--values", "--size", "1x1", "--set", "Position=100,-3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Position=10000%,-300%\n"), std::string::npos) << r.out;
  std::ofstream(dir_ / ".look") << r.out;
  r = Nerilune({"params", "--values", "--size", "1x1", "--params", ".look"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Position=10000%,-300%\n"), std::string::npos) << r.out;
  // A value with a NUL and a long tail is shown escaped and cut.
  std::ofstream(dir_ / ".bad") << "Pattern Size=1" << '\0' << std::string(5000, 'x') << "\n";
  r = Nerilune({"params", "--params", ".bad"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not \"1\\x00xxx"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("... (5002 bytes)"), std::string::npos) << r.err;
  // The limit on the whole message shows that the long value was really shortened. It also keeps a
  // broken parameter file from flooding the terminal.
  EXPECT_LT(r.err.size(), 400u);
}

// A small file system that fills up: the message names the file and the
// reason, no temporary file is left, an existing file stays.
TEST_F(Command, AFullFileSystemKeepsWhatWasThere) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs the superuser";
  const fs::path mount_point = dir_ / "small";
  fs::create_directory(mount_point);
  // The file system holds 64 KiB, less than the 1920x1080 picture needs, so space runs out during
  // the write. Unlike the file-size limit used earlier, this is the ordinary full disk, with its
  // own reason in the message.
  const std::string mount = "mount -t tmpfs -o size=64k tmpfs '" + mount_point.string() + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  std::ofstream(mount_point / "old.png") << "the picture from yesterday";
  const Outcome r = Nerilune({"render", "-o", "small/old.png", "--size", "1920x1080"});
  // Names and contents are collected while the file system is still mounted, because they
  // disappear with it. The lambda also closes its directory iterator before the unmount, which an
  // open directory would block.
  const std::vector<std::string> left = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mount_point)) names.push_back(e.path().filename().string());
    return names;
  }();
  const std::string old = Slurp(mount_point / "old.png");
  // The unmount comes before the first expectation and no ASSERT stands between mount and unmount,
  // so a failing check cannot leave the file system mounted in the test folder.
  std::system(("umount '" + mount_point.string() + "'").c_str());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write small/old.png: No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(left, std::vector<std::string>{"old.png"});
  EXPECT_EQ(old, "the picture from yesterday");
}

// A signal that arrives while a big frame is rendered or written: the
// status says which signal, and the file is either absent or whole, never
// a temporary file left beside it.
TEST_F(Command, SignalsDuringTheWriteExitWithTheirStatus) {
  // The statuses are 128 plus the signal number: 2 for SIGINT, 15 for SIGTERM and 1 for SIGHUP
  // give 130, 143 and 129.
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    // The two delays aim at different stages of the same 25 million pixel frame. Which stage is
    // hit depends on the machine, so the checks below hold for a signal at any moment.
    for (int delay_ms : {900, 1800}) {
      const pid_t pid = Start({"render", "-o", "big.png", "--size", "5000x5000", "--threads", "2"});
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      kill(pid, c.signal);
      const Outcome r = Finish(pid);
      // Status 0 is accepted because a fast machine may finish before the signal arrives. The
      // message is then not required, but the rule about the file stays the same.
      EXPECT_TRUE(r.status == c.status || r.status == 0) << "signal " << c.signal << ": " << r.status << r.err;
      if (r.status == c.status) {
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
      }
      const std::vector<std::string> files = Files();
      EXPECT_TRUE(files.empty() || files == std::vector<std::string>{"big.png"}) << files.size();
      if (!files.empty()) {
        nerilune_command::PngImage png;
        std::string error;
        EXPECT_TRUE(nerilune_command::ReadPng((dir_ / "big.png").string(), &png, &error)) << error;
        // The finished picture is removed so that the next round starts empty and cannot mistake
        // it for its own.
        fs::remove(dir_ / "big.png");
      }
    }
  }
}

#endif  // NERILUNE_MODULE_PATH
// ---- files ---------------------------------------------------------------------

TEST_F(Command, StandardOutputCarriesTheFramesOneAfterTheOther) {
  // The same three pictures as the files a sequence writes, byte for byte.
  const std::vector<std::string> look = {"--size", "64x36", "--frames", "0-2", "--set", "Pattern Size=40"};
  std::vector<std::string> to_files = {"render", "-o", "f_#.png"};
  to_files.insert(to_files.end(), look.begin(), look.end());
  ASSERT_EQ(Nerilune(to_files).status, 0);
  std::vector<std::string> to_pipe = {"render", "-o", "-"};
  to_pipe.insert(to_pipe.end(), look.begin(), look.end());
  const Outcome r = Nerilune(to_pipe);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Slurp(dir_ / "f_0.png") + Slurp(dir_ / "f_1.png") + Slurp(dir_ / "f_2.png"));
  // The summary goes with the messages, not into the pictures.
  EXPECT_NE(r.err.find("wrote 3 frames"), std::string::npos) << r.err;

  // With "-" there is no extension to tell the format, so --format names it. The four bytes
  // compared below are the magic number that starts an OpenEXR file.
  const Outcome exr = Nerilune({"render", "-o", "-", "--format", "exr", "--size", "64x36"});
  ASSERT_EQ(exr.status, 0) << exr.err;
  EXPECT_EQ(exr.out.compare(0, 4, "\x76\x2f\x31\x01"), 0) << "an OpenEXR file";
}

// A picture can serve as its own parameter file: the second render takes its look from the first
// through --params. Size and time are passed again on the command line. Time 1.5 lies between the
// rotation keys at 0 and 3 seconds, so losing a key on the way would change the picture.
TEST_F(Command, SettingsReadBackFromTheWrittenPicture) {
  const std::vector<std::string> look = {"--size", "96x54", "--time", "1.5", "--set", "Pattern Size=55",
                                         "--set", "Cell Color=#305070", "--key", "Rotation=10@0",
                                         "--key", "Rotation=50@3"};
  for (const char* name : {"a.png", "a.exr", "a.tif"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> first = {"render", "-o", name};
    first.insert(first.end(), look.begin(), look.end());
    ASSERT_EQ(Nerilune(first).status, 0);
    const Outcome again = Nerilune({"render", "-o", std::string("again_") + name, "--params", name, "--size",
                                    "96x54", "--time", "1.5"});
    ASSERT_EQ(again.status, 0) << again.err;
    nerilune_command::ImageInfo info, info_again;
    std::vector<float> pixels, pixels_again;
    std::string error;
    ASSERT_TRUE(nerilune_command::ReadImageFloats((dir_ / name).string(), &info, &pixels, &error)) << error;
    ASSERT_TRUE(nerilune_command::ReadImageFloats((dir_ / (std::string("again_") + name)).string(), &info_again,
                                            &pixels_again, &error))
        << error;
    // The comparison is exact, with no tolerance. A colour or number that was rounded when the
    // settings were stored would therefore show up here, even if the eye could not see it.
    EXPECT_TRUE(pixels == pixels_again);
    EXPECT_EQ(info.software.rfind("Nerilune ", 0), 0u) << info.software;
    EXPECT_NE(info.description.find("Rotation=10@0"), std::string::npos) << info.description;
  }
  // A picture that holds no settings says so and renders nothing.
  ASSERT_EQ(Nerilune({"render", "-o", "plain.png", "--size", "8x8"}).status, 0);
  // Eight bytes are enough for the file to be taken for a PNG, but there is nothing behind them to
  // read. The command must report this as a bad --params and not fall back to default settings.
  std::ofstream(dir_ / "other.png") << Slurp(dir_ / "plain.png").substr(0, 8);  // a bare PNG signature
  const Outcome bad = Nerilune({"render", "-o", "x.png", "--params", "other.png"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--params cannot read"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

// FFmpeg (Debian 12's 5.1) refuses an OpenEXR file whose header has any
// attribute of 256 bytes or more, so the settings go in pieces: every kind
// of OpenEXR file the command writes must open there, with the settings
// still read back whole.
TEST_F(Command, FfmpegOpensEveryOpenExrFileWeWrite) {
  if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  // The cases vary what goes into the header: half floats, colour handling, a region with its own
  // window, and a compression method together with keys that make the settings longer.
  const std::vector<std::vector<std::string>> kCases = {
      {},
      {"--half"},
      {"--exr-colors", "as-rendered"},
      {"--region", "8,4,40,20"},
      {"--compression", "piz", "--key", "Rotation=10@0", "--key", "Rotation=50@3", "--set", "Cell Color=#305070"},
  };
  for (size_t i = 0; i < kCases.size(); ++i) {
    const std::string name = "f" + std::to_string(i) + ".exr";
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"render", "-o", name, "--size", "64x36"};
    args.insert(args.end(), kCases[i].begin(), kCases[i].end());
    // The options of a case follow the common ones, and the empty first case leaves the plain file
    // as the baseline.
    ASSERT_EQ(Nerilune(args).status, 0);
    // (ffprobe exits 0 even when it cannot read the file: what it says counts.)
    EXPECT_EQ(Ffprobe("width,height", dir_ / name), "64,36\n");  // a region shows in its whole frame
    std::string settings, error;
    ASSERT_TRUE(nerilune_command::ReadImageDescription((dir_ / name).string(), &settings, &error)) << error;
    // No case sets "Pattern Size", so the stored settings must include values left at their
    // default. A picture then keeps its look even if the defaults change later.
    EXPECT_NE(settings.find("Pattern Size=400"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Output=Full Pattern"), std::string::npos) << settings;  // the last line: whole
  }
}

// Texture maps are pictures the command wrote like any other: they record
// the software and the settings (so --params gives the look back), and the
// summary gives the size of the file, a preview sheet's included.
TEST_F(Command, TextureMapsAndSheetsAreDescribedLikeFrames) {
  for (const char* name : {"h.png", "n.exr"}) {
    SCOPED_TRACE(name);
    // The first letter of the file name selects the map: h.png is a height map and n.exr a normal
    // map.
    const bool height = name[0] == 'h';
    ASSERT_EQ(Nerilune({"render", "-o", name, "--map", height ? "height" : "normal", "--size", "64x48", "--set",
                        "Pattern Size=77"})
                  .status,
              0);
    std::string settings, error;
    ASSERT_TRUE(nerilune_command::ReadImageDescription((dir_ / name).string(), &settings, &error)) << error;
    EXPECT_NE(settings.find("Pattern Size=77"), std::string::npos) << settings;
    nerilune_command::ImageInfo info;
    std::vector<float> pixels;
    ASSERT_TRUE(nerilune_command::ReadImageFloats((dir_ / name).string(), &info, &pixels, &error)) << error;
    EXPECT_EQ(info.software.rfind("Nerilune ", 0), 0u) << info.software;
    const Outcome again = Nerilune({"params", "--values", "--params", name});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Pattern Size=77"), std::string::npos) << again.out;
  }
  const Outcome sheet =
      Nerilune({"render", "-o", "sheet.png", "--tile", "--preview-tiles", "2x3", "--size", "64x48"});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  // The sheet repeats the tile 2 times across and 3 times down: 2 x 64 = 128 and 3 x 48 = 144. The
  // summary must give the size of the file as well as that of the single tile.
  EXPECT_NE(sheet.out.find("wrote sheet.png (128x144 sheet of 64x48, 8-bit"), std::string::npos) << sheet.out;
}

// JFIF keeps the pixel aspect as two 16-bit densities: the aspect must
// arrive whole (OpenImageIO on its own stored 10/11 as 65:72).
TEST_F(Command, JpegKeepsThePixelAspectAsItsFraction) {
  if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  for (const char* aspect : {"10/11", "2/1", "1/1", "40/33"}) {
    SCOPED_TRACE(aspect);
    ASSERT_EQ(Nerilune({"render", "-o", "a.jpg", "--size", "64x36", "--pixel-aspect", aspect}).status, 0);
    // ffprobe writes the ratio with a colon where the option has a slash. The fractions are all in
    // lowest terms, so exchanging that one character is enough to compare them as text.
    std::string expected = aspect;
    expected[expected.find('/')] = ':';
    EXPECT_EQ(Ffprobe("sample_aspect_ratio", dir_ / "a.jpg"), expected + "\n");
  }
}

// "Lines Only" is lines over transparency. A format without alpha (JPEG),
// or any format with --background, gets the picture laid over a colour:
// black by default, said once on standard error. Before, a JPEG of it was
// solid white (the lines' colour everywhere, alpha dropped).
TEST_F(Command, PicturesWithoutAlphaAreLaidOverTheBackground) {
  const std::vector<std::string> lines = {"--size", "96x54", "--set", "Output=Lines Only"};
  const auto render = [&](const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> args = {"render", "-o", name};
    args.insert(args.end(), lines.begin(), lines.end());
    args.insert(args.end(), more.begin(), more.end());
    return Nerilune(args);
  };
  ASSERT_EQ(render("lines.png", {}).status, 0);
  const Outcome jpeg = render("black.jpg", {});
  ASSERT_EQ(jpeg.status, 0) << jpeg.err;
  EXPECT_NE(jpeg.err.find("JPEG has no alpha: the transparent parts of \"Lines Only\" are laid over black"),
            std::string::npos)
      << jpeg.err;
  // The same blue is given in both notations: hexadecimal 1E, 5A and A8 are 30, 90 and 168. Both
  // must lead to the colour in kBlue below.
  ASSERT_EQ(render("blue.jpg", {"--background", "#1E5AA8"}).status, 0);
  ASSERT_EQ(render("blue.png", {"--background", "30,90,168"}).status, 0);

  nerilune_command::ImageInfo info;
  std::vector<float> rgba, black, blue, blue_png;
  std::string error;
  ASSERT_TRUE(nerilune_command::ReadImageFloats((dir_ / "lines.png").string(), &info, &rgba, &error)) << error;
  // The loop below steps through this picture four floats at a time, so a file without alpha has
  // to stop the test here.
  ASSERT_EQ(info.channels, 4);
  ASSERT_TRUE(nerilune_command::ReadImageFloats((dir_ / "black.jpg").string(), &info, &black, &error)) << error;
  ASSERT_TRUE(nerilune_command::ReadImageFloats((dir_ / "blue.jpg").string(), &info, &blue, &error)) << error;
  ASSERT_TRUE(nerilune_command::ReadImageFloats((dir_ / "blue.png").string(), &info, &blue_png, &error)) << error;
  // info is reused by each read and now describes blue.png, the last one.
  EXPECT_EQ(info.channels, 3);  // a flattened PNG has no alpha either
  const float kBlue[3] = {30 / 255.0f, 90 / 255.0f, 168 / 255.0f};
  double black_error = 0, blue_error = 0, worst_png = 0;
  long transparent = 0;
  const size_t pixels = rgba.size() / 4;
  for (size_t i = 0; i < pixels; ++i) {
    const float a = rgba[i * 4 + 3];
    transparent += a == 0.0f;
    for (int c = 0; c < 3; ++c) {
      // PNG stores colour not multiplied by alpha, so the colour is multiplied here and the
      // background fills the rest. For a white pixel with alpha 0.5, red over black is 0.5, and
      // over the blue it is 0.5 + 30/255 x 0.5, about 0.559. The flattened pictures have three
      // channels, hence the different step in their index.
      const float over_black = rgba[i * 4 + c] * a, over_blue = over_black + kBlue[c] * (1 - a);
      black_error += std::fabs(black[i * 3 + c] - over_black);
      blue_error += std::fabs(blue[i * 3 + c] - over_blue);
      worst_png = std::max(worst_png, static_cast<double>(std::fabs(blue_png[i * 3 + c] - over_blue)));
    }
  }
  // Without enough transparent pixels the background would hardly count and the comparison would
  // prove little. The 96x54 picture has 5184 pixels, so more than 1296 must be fully transparent.
  EXPECT_GT(transparent, static_cast<long>(pixels / 4)) << "Lines Only should be mostly transparent";
  // JPEG is lossy: on average within a few steps; PNG holds the composite to
  // its rounding.
  EXPECT_LT(black_error / (pixels * 3), 4 / 255.0);
  EXPECT_LT(blue_error / (pixels * 3), 4 / 255.0);
  // Rounding to 8 bits moves a value by at most half a step of 1/255; the extra 1e-6 allows for
  // float arithmetic. The worst value is tested and not the average, so a single wrong pixel
  // fails.
  EXPECT_LE(worst_png, 0.5 / 255 + 1e-6);

  const Outcome bad = Nerilune({"render", "-o", "x.jpg", "--background", "teal"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--background takes a colour, #RRGGBB or r,g,b with each from 0 to 255, not \"teal\""),
            std::string::npos)
      << bad.err;
}

// A region must be a cut from the full picture, not a new picture of that size. OpenEXR can store
// the position and the full frame next to the data, so the part can be put back in its place by a
// program that reads it.
TEST_F(Command, ARegionSitsAtItsPlaceInTheWholeFrame) {
  ASSERT_EQ(Nerilune({"render", "-o", "whole.exr", "--size", "160x90"}).status, 0);
  ASSERT_EQ(Nerilune({"render", "-o", "part.exr", "--size", "160x90", "--region", "30,20,50,40"}).status, 0);
  nerilune_command::ImageInfo whole, part;
  std::vector<float> w, p;
  std::string error;
  ASSERT_TRUE(nerilune_command::ReadImageFloats((dir_ / "whole.exr").string(), &whole, &w, &error)) << error;
  ASSERT_TRUE(nerilune_command::ReadImageFloats((dir_ / "part.exr").string(), &part, &p, &error)) << error;
  EXPECT_EQ(whole.sample_type, "float");  // .exr renders in float without --depth
  EXPECT_EQ(part.x, 30);
  EXPECT_EQ(part.y, 20);
  EXPECT_EQ(part.width, 50);
  EXPECT_EQ(part.height, 40);
  EXPECT_EQ(part.full_width, 160);
  EXPECT_EQ(part.full_height, 90);
  long differ = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50 * 4; ++x)
      differ += p[static_cast<size_t>(y) * 200 + x] != w[static_cast<size_t>(y + 20) * 640 + 30 * 4 + x];
  EXPECT_EQ(differ, 0);
}

TEST_F(Command, AFrameTooBigForMemoryFailsBeforeRendering) {
  // The limit is 2 GiB. The braces give the 2 the type rlim_t before the shift; as a plain int, 2
  // << 30 would not fit.
  memory_limit_ = rlim_t{2} << 30;
  const Outcome r = Nerilune({"render", "-o", "huge.png", "--size", "30000x30000", "--depth", "16"});
  memory_limit_ = 0;
  EXPECT_EQ(r.status, 1) << r.err;
  // Both sides are at the largest size the option accepts, so this is not a usage error but a
  // failure with status 1. The figure is 30000 x 30000 pixels x 4 channels x 2 bytes = 7.2 billion
  // bytes, which is 6.7 GiB.
  EXPECT_NE(r.err.find("out of memory: a 30000x30000 16-bit frame needs 6.7 GiB"), std::string::npos) << r.err;
  EXPECT_TRUE(Files().empty());
}

#endif  // NERILUNE_COMMAND_PATH

}  // namespace
