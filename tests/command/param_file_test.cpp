// Parameter files: comments, blank lines, keyframes, messages with the line,
// and `params --values` output that reads back to the same values.
#include "command/params/param_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "emulated_host/param_text.h"
#include "tests/emulated_host/param_defs.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on
namespace {

using namespace emulated_host::testing;
namespace fs = std::filesystem;

// Every test writes to a file in the temporary folder that carries the test's own name, so tests
// run side by side do not overwrite each other's text. TearDown removes it even after a failed
// assertion.
class ParamFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() /
            ("nerilune_param_file_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             ".txt");
  }
  void TearDown() override { fs::remove(path_); }
  // Binary mode keeps "\r\n" and "\n" as the test spells them on every platform. The stream is a
  // temporary that closes at the end of the statement, so the text is on disk before a reader
  // opens the path.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  fs::path path_;
};

// Exact comparison with no tolerance. A parameter with keys is compared by its key times and key
// values; its plain value is skipped, since the keys decide what it gives.
bool SameStore(const ParamStore& a, const ParamStore& b) {
  if (a.count() != b.count()) return false;
  for (int i = 0; i < a.count(); ++i) {
    const StoredParam &p = a.at(i), &q = b.at(i);
    if (p.keys.size() != q.keys.size()) return false;
    for (int c = 0; c < 4; ++c)
      if (p.keys.empty() && p.value.v[c] != q.value.v[c]) return false;
    for (size_t k = 0; k < p.keys.size(); ++k) {
      if (p.keys[k].seconds != q.keys[k].seconds) return false;
      for (int c = 0; c < 4; ++c)
        if (p.keys[k].value.v[c] != q.keys[k].value.v[c]) return false;
    }
  }
  return true;
}

TEST_F(ParamFile, ReadsSettingsAndKeysSkippingCommentsAndBlankLines) {
  // Starts with a UTF-8 byte order mark and mixes both line endings, so neither may end up in a
  // name or a value.
  Write("\xEF\xBB\xBF# a look\r\n"
        "\n"
        "Pattern Size=250\r\n"
        "   # indented comment\n"
        "Cell Color=#102030\n"
        "Position=25%,75%\n"
        "Rotation=10@0\n"
        "Rotation=30@2\n"
        "Output=Lines Only\n");
  ParamStore s = EffectLikeStore();
  std::string error;
  ASSERT_TRUE(ApplyParamFile(&s, path_.string(), 1920, 1080, &error)) << error;
  EXPECT_EQ(s.at(kSize).value.v[0], 250);
  // A colour keeps red, green and blue in v[1] to v[3], so #102030 puts 0x10 at index 1 and 0x30
  // at index 3.
  EXPECT_EQ(s.at(kCellColor).value.v[1], 0x10);
  EXPECT_EQ(s.at(kCellColor).value.v[3], 0x30);
  EXPECT_EQ(s.at(kPosition).value.v[0], 25);
  EXPECT_EQ(s.at(kPosition).value.v[1], 75);
  EXPECT_EQ(s.KeyframeCount(kRotation), 2);
  // Halfway between the keys 10 at 0 s and 30 at 2 s, linear interpolation gives 10 + 20 * 1/2 =
  // 20.
  EXPECT_DOUBLE_EQ(s.ValueAt(kRotation, 1).v[0], 20);
  EXPECT_EQ(s.at(kOutput).value.v[0], 2);
}

TEST_F(ParamFile, ABadLineNamesTheFileAndLine) {
  const struct {
    const char* text;
    const char* must_say;
  } cases[] = {
      {"Pattern Size=250\nPattern Size=1\n", ":2: \"Pattern Size\" takes a number from 10 to 5000"},
      {"# ok\nNope=3\n", "unknown parameter \"Nope\" in "},
      {"Pattern Size 250\n", ":1 \"Pattern Size 250\" is not NAME=VALUE"},
      {"Rotation=10@soon\n", "the time after @ must be seconds"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    // A fresh store for each case, since good lines before the bad one may already have changed
    // it.
    ParamStore s = EffectLikeStore();
    std::string error;
    EXPECT_FALSE(ApplyParamFile(&s, path_.string(), 1920, 1080, &error)) << c.text;
    EXPECT_NE(error.find(path_.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.must_say), std::string::npos) << error;
  }
  ParamStore s = EffectLikeStore();
  std::string error;
  EXPECT_FALSE(ApplyParamFile(&s, "/nonexistent/look.txt", 1920, 1080, &error));
  EXPECT_NE(error.find("--params cannot read /nonexistent/look.txt"), std::string::npos) << error;
}

TEST_F(ParamFile, ValuesReadBackToTheSameValues) {
  ParamStore s = EffectLikeStore();
  std::string error;
  // "Pattern Size" and "Output" are first set plainly and later given keys, so both kinds of
  // setting meet in one store. The order matters: the plain values come before the keys.
  for (const char* line : {"Pattern Size=123.456", "Position=400,300", "Rotation=-12.75", "Random Seed=77",
                           "Cell Color=1,2,254", "Evolution Speed=0.3", "Output=Height Map",
                           "Pattern Size=200@0.5", "Pattern Size=650@1.75", "Output=2@3"})
    ASSERT_TRUE(ApplyParamLine(&s, line, 1920, 1080, "--set", &error)) << line << ": " << error;
  std::ostringstream out;
  WriteParamValues(s, out);
  const std::string text = out.str();
  // Pixels were stored as percentages of 1920x1080: 400 / 1920 is 20.83...% and 300 / 1080 is
  // 27.77...%. The long decimals are needed for the exact comparison in SameStore.
  EXPECT_NE(text.find("Position=20.833333333333336%,27.77777777777778%\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Cell Color=#0102FE\n"), std::string::npos) << text;
  // The choice was given as the number 2 and comes out by its name.
  EXPECT_NE(text.find("Output=Lines Only@3\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Cells="), std::string::npos) << text;  // groups hold no value

  // Read back at another layer size: percent positions do not depend on it.
  Write(text);
  ParamStore back = EffectLikeStore();
  ASSERT_TRUE(ApplyParamFile(&back, path_.string(), 640, 360, &error)) << error;
  EXPECT_TRUE(SameStore(s, back)) << text;
  // Writing the store that was read back must give the same text, which also pins the order and
  // number format that SameStore does not look at.
  std::ostringstream again;
  WriteParamValues(back, again);
  EXPECT_EQ(again.str(), text);
}

}  // namespace
}  // namespace nerilune_command
