// The command against outputs and inputs that try to make it lose data,
// hang or load what it should not: names taken before or during a render,
// streams of every kind, damaged frames to resume over, crafted pictures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/command/command_runner.h"

namespace {

namespace fs = std::filesystem;

#ifndef NERILUNE_COMMAND_PATH

TEST(HostileOutput, NeedsTheBuiltCommand) { GTEST_SKIP() << "the nerilune command is not part of this build"; }

#else

using command_test::Outcome;
using command_test::Slurp;
using HostileOutput = command_test::CommandRunner;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- names that are taken: --no-overwrite ---------------------------------------------

// Two runs that race for the same names: whatever the timing, each name is
// written by one of them only, and the other says the name is kept.
TEST_F(HostileOutput, RacingNoOverwriteRunsNeverBothWriteAName) {
  for (int round = 0; round < 6; ++round) {
    const std::string name = "race_" + std::to_string(round) + "_#.png";
    const std::vector<std::string> args = {"render", "-o", name, "--size", "96x54", "--frames", "0-1",
                                           "--no-overwrite", "--quiet"};
    const pid_t a = Start(args);
    // The second run's output streams go to files of their own.
    const pid_t b = fork();
    if (b == 0) {
      const int out = open((dir_ / ".b_err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 2);
      if (chdir(dir_.c_str()) != 0) _exit(120);
      Exec(CommandLine(args));
    }
    int status_b = 0;
    waitpid(b, &status_b, 0);
    const Outcome first = Finish(a);
    const int second = WIFEXITED(status_b) ? WEXITSTATUS(status_b) : -1;
    const std::string second_err = Slurp(dir_ / ".b_err");
    // Exactly one run wrote (frame 0 at least); a refusal is status 1 with
    // the up-front check's words.
    EXPECT_TRUE((first.status == 0) != (second == 0)) << "round " << round << ": " << first.status << " "
                                                     << first.err << " / " << second << " " << second_err;
    const std::string& refusal = first.status == 0 ? second_err : first.err;
    EXPECT_EQ(first.status == 0 ? second : first.status, 1);
    EXPECT_TRUE(Contains(refusal, "exists and --no-overwrite keeps it")) << refusal;
  }
}

TEST_F(HostileOutput, NoOverwriteKeepsEveryKindOfExistingName) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a file", [](const fs::path& p) { std::ofstream(p) << "theirs"; }},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere.png", p); }},
      {"a link to a file", [](const fs::path& p) {
         std::ofstream(p.parent_path() / "target.txt") << "theirs";
         fs::create_symlink("target.txt", p);
       }},
  };
  for (const auto& c : cases) {
    const fs::path out = dir_ / "kept.png";
    fs::remove(out);
    c.make(out);
    const Outcome r = Nerilune({"render", "-o", "kept.png", "--size", "64x36", "--no-overwrite"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(Contains(r.err, "kept.png exists and --no-overwrite keeps it; nothing was rendered")) << c.what
                                                                                                     << ": " << r.err;
    EXPECT_TRUE(fs::exists(fs::symlink_status(out))) << c.what;
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(out)) && Slurp(out) != "theirs") << c.what;
  }
  EXPECT_EQ(fs::read_symlink(dir_ / "kept.png"), fs::path("target.txt"));
  EXPECT_EQ(Slurp(dir_ / "target.txt"), "theirs");
}

// ---- streams -------------------------------------------------------------------------

// Reads a FIFO to its end on a thread of its own, as a program would.
struct FifoReader {
  explicit FifoReader(const fs::path& fifo)
      : thread([this, fifo] {
          std::ifstream in(fifo, std::ios::binary);
          data.assign(std::istreambuf_iterator<char>(in), {});
        }) {}
  std::string Finish() {
    thread.join();
    return data;
  }
  std::string data;
  std::thread thread;
};

TEST_F(HostileOutput, AFifoIsWrittenIntoAndNeverReplaced) {
  ASSERT_EQ(Nerilune({"render", "-o", "file.png", "--size", "64x36", "--quiet"}).status, 0);
  ASSERT_EQ(mkfifo((dir_ / "fifo.png").c_str(), 0644), 0);

  FifoReader reader(dir_ / "fifo.png");
  const Outcome r = Nerilune({"render", "-o", "fifo.png", "--size", "64x36"});
  const std::string got = reader.Finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got, Slurp(dir_ / "file.png"));  // the same picture, through the FIFO
  struct stat st {};
  ASSERT_EQ(lstat((dir_ / "fifo.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";

  // With nobody reading: a clear refusal instead of a hang.
  const Outcome alone = Nerilune({"render", "-o", "fifo.png", "--size", "64x36"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_TRUE(Contains(alone.err, "cannot write fifo.png: it is a FIFO that no program is reading")) << alone.err;
  ASSERT_EQ(lstat((dir_ / "fifo.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // --no-overwrite writes into a FIFO too: it replaces nothing.
  FifoReader again(dir_ / "fifo.png");
  const Outcome kept = Nerilune({"render", "-o", "fifo.png", "--size", "64x36", "--no-overwrite"});
  EXPECT_EQ(again.Finish(), Slurp(dir_ / "file.png"));
  EXPECT_EQ(kept.status, 0) << kept.err;
}

TEST_F(HostileOutput, StandardOutputOfEveryKind) {
  ASSERT_EQ(Nerilune({"render", "-o", "f_#.png", "--size", "64x36", "--frames", "0-1", "--quiet"}).status, 0);
  const std::string frames = Slurp(dir_ / "f_0.png") + Slurp(dir_ / "f_1.png");

  // ">> file": appended after what the file held.
  std::ofstream(dir_ / "log.bin") << "before|";
  stdout_to_ = dir_ / "log.bin";
  stdout_appends_ = true;
  const Outcome appended = Nerilune({"render", "-o", "-", "--size", "64x36", "--frames", "0-1"});
  EXPECT_EQ(appended.status, 0) << appended.err;
  EXPECT_EQ(Slurp(dir_ / "log.bin"), "before|" + frames);
  EXPECT_TRUE(Contains(appended.err, "wrote 2 frames to standard output")) << appended.err;

  // A full device: its own reason, status 1.
  stdout_to_ = "/dev/full";
  stdout_appends_ = false;
  const Outcome full = Nerilune({"render", "-o", "-", "--size", "64x36", "--frames", "0-1"});
  EXPECT_EQ(full.status, 1);
  EXPECT_TRUE(Contains(full.err, "cannot write frame 0 to standard output: No space left on device")) << full.err;
  EXPECT_FALSE(Contains(full.err, "standard output to standard output")) << full.err;
}

// ---- resuming over damaged frames ------------------------------------------------------

TEST_F(HostileOutput, SkipExistingRendersDamagedFramesAgain) {
  const std::vector<std::string> sequence = {"--size", "64x36", "--frames", "0-4"};
  std::vector<std::string> whole = {"render", "-o", "whole_#.png", "--quiet"};
  whole.insert(whole.end(), sequence.begin(), sequence.end());
  ASSERT_EQ(Nerilune(whole).status, 0);

  // Frame 0 whole, 1 cut to 100 bytes, 2 empty, 3 missing, 4 a dangling link.
  for (int k : {0, 1}) fs::copy_file(dir_ / ("whole_" + std::to_string(k) + ".png"), dir_ / ("f_" + std::to_string(k) + ".png"));
  fs::resize_file(dir_ / "f_1.png", 100);
  std::ofstream(dir_ / "f_2.png").close();
  fs::create_symlink("nowhere.png", dir_ / "f_4.png");
  const auto kept_time = fs::last_write_time(dir_ / "f_0.png");

  std::vector<std::string> resume = {"render", "-o", "f_#.png", "--skip-existing"};
  resume.insert(resume.end(), sequence.begin(), sequence.end());
  const Outcome r = Nerilune(resume);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "4 files were written and 1 whole existing file was left alone; 3 existing files were "
                              "not a whole picture and rendered again"))
      << r.out;
  for (int k = 0; k < 5; ++k) {
    const std::string n = std::to_string(k);
    EXPECT_EQ(Slurp(dir_ / ("f_" + n + ".png")), Slurp(dir_ / ("whole_" + n + ".png"))) << "frame " << k;
  }
  EXPECT_EQ(fs::last_write_time(dir_ / "f_0.png"), kept_time);  // the whole one was left alone
}

// ---- crafted pictures as parameter files ---------------------------------------------------

std::string ExrAttribute(const std::string& name, const std::string& type, const std::string& value,
                         int32_t claimed_size) {
  std::string a = name + '\0' + type + '\0';
  a.append(reinterpret_cast<const char*>(&claimed_size), 4);
  return a + value;
}

// Pictures whose headers claim gigabytes in a few hundred bytes: an
// OpenEXR header of 42 bytes that claims a 2 GiB settings text, and a PNG
// whose text chunk before the pixels claims 1.5 GB. The reader must find
// out before it takes the memory, and say what is wrong with the file.
TEST_F(HostileOutput, ACraftedPictureHeaderCannotAskForGigabytes) {
  std::string exr("\x76\x2f\x31\x01\x02\x00\x00\x00", 8);
  exr += ExrAttribute("comments", "string", "Pattern Size=1", 0x7ffffff0);
  std::ofstream(dir_ / "crafted.exr", std::ios::binary) << exr;

  ASSERT_EQ(Nerilune({"render", "-o", "plain.png", "--size", "8x8"}).status, 0);
  std::string png = Slurp(dir_ / "plain.png");
  const size_t idat = png.find("IDAT") - 4;  // where a reader meets text before the pixels
  ASSERT_LT(idat, png.size());
  png.insert(idat, std::string("\x5F\x43\x00\x17", 4) + "tEXtDescription" + std::string(1, '\0') +
                       "Pattern Size=55\n");
  std::ofstream(dir_ / "crafted.png", std::ios::binary) << png;

  const struct {
    const char* file;
    const char* reason;  // nullptr: any message that names the file
  } kCases[] = {{"crafted.exr", nullptr}, {"crafted.png", "bytes, more than the file holds"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    memory_limit_ = rlim_t{1} << 30;  // far below what the header claims
    const Outcome r = Nerilune({"render", "-o", "out.png", "--size", "64x36", "--params", c.file});
    memory_limit_ = 0;
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, c.file)) << r.err;
    if (c.reason) {
      EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
    }
    EXPECT_FALSE(Contains(r.err, "bad_alloc")) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  }
}

// A map sheet past memory (16 x 16 copies of a 512x512 normal map is 805 MB
// in float, and its 16-bit samples 400 MB more) says so like a colour
// frame, wherever the memory runs out, and leaves no file.
TEST_F(HostileOutput, AMapSheetPastMemorySaysSo) {
  memory_limit_ = rlim_t{1} << 30;
  const Outcome r = Nerilune({"render", "-o", "sheet.png", "--tile", "--map", "normal", "--size", "512x512",
                              "--preview-tiles", "16x16"});
  memory_limit_ = 0;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "sheet.png")) << r.err;
  EXPECT_TRUE(Contains(r.err, "out of memory")) << r.err;
  EXPECT_FALSE(Contains(r.err, "bad_alloc")) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "sheet.png"));
}

// ---- inputs that are refused: status 2, the input named with the reason ------------------

TEST_F(HostileOutput, RefusedSettingsNameTheInputAndTheReason) {
  std::ofstream(dir_ / "keys.txt") << "Pattern Size=100@0\nPattern Size=200@1\n";
  fs::create_directory(dir_ / "looks");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"render", "--key", "Pattern Size=100@0", "--key", "Pattern Size=200@1", "--set", "pattern size=300"},
       "--set \"pattern size=300\": \"Pattern Size\" has keys (from --key), and keys decide its value at every time"},
      {{"render", "--params", "keys.txt", "--set", "Pattern Size=300"},
       "\"Pattern Size\" has keys (from --key or --params)"},
      {{"params", "--values", "--key", "Rotation=10@0", "--set", "Rotation=30"}, "\"Rotation\" has keys"},
      {{"render", "--params", "looks"}, "--params looks is a folder"},
      {{"params", "--values", "--params", "looks"}, "--params looks is a folder"},
      // Refused before the frame is rendered, not by the encoder after it.
      {{"render", "-o", "out.webp", "--size", "16384x64"},
       "out.webp: a 16384x64 picture is larger than a WebP file holds (at most 16383 pixels a side)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (args[0] == "render" && std::find(args.begin(), args.end(), "-o") == args.end())
      args.insert(args.end(), {"-o", "out.png", "--size", "64x36"});
    const Outcome r = Nerilune(args);
    EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.png")) << c.message;
    EXPECT_FALSE(fs::exists(dir_ / "out.webp")) << c.message;
  }
}

// ---- settings longer than 64 KiB -----------------------------------------------------------

// A 1x1 grey TIFF whose ImageDescription is the given text, as another
// program might write it.
std::string TiffWithDescription(const std::string& text) {
  std::string f("II*\0\x08\0\0\0", 8);
  const auto u16 = [&f](uint32_t v) { f.push_back(static_cast<char>(v & 255)); f.push_back(static_cast<char>(v >> 8)); };
  const auto u32 = [&](uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
  const uint32_t entries = 10, text_at = 8 + 2 + entries * 12 + 4;
  const uint32_t pixel_at = text_at + static_cast<uint32_t>(text.size()) + 1;
  u16(entries);
  const uint32_t fields[][4] = {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                {262, 3, 1, 1}, {270, 2, static_cast<uint32_t>(text.size()) + 1, text_at},
                                {273, 4, 1, pixel_at}, {277, 3, 1, 1}, {278, 3, 1, 1}, {279, 4, 1, 1}};
  for (const auto& e : fields) {
    u16(e[0]);
    u16(e[1]);
    u32(e[2]);
    u32(e[3]);
  }
  u32(0);  // no next directory
  f += text;
  f.push_back('\0');
  f.push_back('\x80');  // the pixel
  return f;
}

TEST_F(HostileOutput, LongSettingsAreKeptWholeOrRefused) {
  std::string keys;
  for (int k = 0; k < 6000; ++k) keys += "Pattern Size=" + std::to_string(100 + k % 500) + "@" + std::to_string(k) + "\n";
  std::ofstream(dir_ / "many.txt") << keys;
  const std::vector<std::string> look = {"--size", "32x18", "--params", "many.txt", "--quiet"};
  // PNG and OpenEXR keep every key; JPEG and TIFF cannot, and say so
  // before rendering.
  const struct {
    const char* file;
    bool kept;
  } cases[] = {{"many.png", true}, {"many.exr", true}, {"many.jpg", false}, {"many.tif", false}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render", "-o", c.file};
    args.insert(args.end(), look.begin(), look.end());
    const Outcome r = Nerilune(args);
    if (c.kept) {
      ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
      const Outcome back = Nerilune({"params", "--values", "--params", c.file});
      EXPECT_EQ(back.status, 0) << back.err;
      size_t lines = 0;
      for (char ch : back.out) lines += ch == '\n';
      EXPECT_GE(lines, 6000u) << c.file;
      EXPECT_TRUE(Contains(back.out, "Pattern Size=599@5999")) << c.file;
    } else {
      EXPECT_EQ(r.status, 2) << c.file;
      EXPECT_TRUE(Contains(r.err, std::string(c.file) + ": the settings take")) << r.err;
      EXPECT_FALSE(fs::exists(dir_ / c.file)) << c.file;
    }
  }
  // A TIFF from elsewhere whose settings run past what is read back whole:
  // refused, not read cut short ("Pattern Size=1234" straddles the cut).
  std::string text = "# Nerilune parameter values\n";
  while (text.size() < 65521) text += "# padding line\n";
  text.resize(65521);
  text += "\nPattern Size=1234\n";
  std::ofstream(dir_ / "long.tif", std::ios::binary) << TiffWithDescription(text);
  const Outcome r = Nerilune({"params", "--values", "--params", "long.tif"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(Contains(r.err, "long.tif: its settings text is longer than 65535 bytes")) << r.err;
}

// --tile, --map and --preview-tiles write to standard output as they write
// files: the same bytes, one picture after the other.
TEST_F(HostileOutput, TexturesGoToStandardOutputToo) {
  const struct {
    std::vector<std::string> options;
    const char* file;
  } cases[] = {{{"--tile"}, "t.png"},
               {{"--map", "height"}, "h.png"},
               {{"--preview-tiles", "2x2"}, "p.png"},
               {{"--map", "normal", "--format", "exr"}, "n.exr"}};
  for (const auto& c : cases) {
    std::vector<std::string> common = {"--size", "64x64", "--quiet"};
    common.insert(common.end(), c.options.begin(), c.options.end());
    std::vector<std::string> to_file = {"render", "-o", c.file};
    to_file.insert(to_file.end(), common.begin(), common.end());
    // --format must match the file's extension.
    if (std::string(c.file).find(".exr") != std::string::npos) to_file.resize(to_file.size() - 2);
    ASSERT_EQ(Nerilune(to_file).status, 0) << c.file;
    std::vector<std::string> to_stdout = {"render", "-o", "-"};
    to_stdout.insert(to_stdout.end(), common.begin(), common.end());
    const Outcome r = Nerilune(to_stdout);
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_TRUE(r.out == Slurp(dir_ / c.file)) << c.file;
  }
  // A map in a format that cannot hold it is refused before rendering.
  const Outcome tiff = Nerilune({"render", "-o", "-", "--size", "64x64", "--map", "height", "--format", "tiff"});
  EXPECT_EQ(tiff.status, 2);
  EXPECT_TRUE(Contains(tiff.err, "--map height writes PNG (16 bits) or OpenEXR (float) files, not TIFF")) << tiff.err;
}

#endif

}  // namespace
