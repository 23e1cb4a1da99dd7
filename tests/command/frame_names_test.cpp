// Sequence file names: #### and %04d, and the markers that are refused.
#include "command/output/frame_names.h"

#include <gtest/gtest.h>

namespace nerilune_command {
namespace {

TEST(FrameNames, MarkersGiveZeroPaddedNumbers) {
  // The marker sets a minimum width: ## turns 4 into 04 but leaves 1234 whole. An escaped # is
  // literal and does not count as a marker, so take\#1_##.png still has just one. A pattern
  // without a marker gives the same name for every frame.
  const struct {
    const char* pattern;
    long frame;
    const char* name;
  } cases[] = {
      {"caustics_####.png", 7, "caustics_0007.png"},
      {"caustics_%04d.png", 7, "caustics_0007.png"},
      {"c_%d.exr", 1234, "c_1234.exr"},
      {"c_##.png", 1234, "c_1234.png"},
      {"out/#.png", 3, "out/3.png"},
      {"100%%_%03d.png", 5, "100%_005.png"},
      {"still.png", 12, "still.png"},
      {"a%%b.png", 0, "a%b.png"},
      {"take\\#1.png", 4, "take#1.png"},
      {"take\\#1_##.png", 4, "take#1_04.png"},
      {"a\\b_#.png", 2, "a\\b_2.png"},  // a backslash before anything else stays
  };
  for (const auto& c : cases) {
    OutputName name;
    std::string error;
    ASSERT_TRUE(ParseOutputName(c.pattern, &name, &error)) << c.pattern << ": " << error;
    EXPECT_EQ(FrameFileName(name, c.frame), c.name) << c.pattern;
  }
}

TEST(FrameNames, RefusesDoubledAndMalformedMarkers) {
  // The two marker styles share one limit, so mixing %04d with #### is refused like repeating ##.
  // A width needs its leading zero, which is why %5d fails.
  const struct {
    const char* pattern;
    const char* must_say;
  } cases[] = {
      {"a_##_b_##.png", "only once"},
      {"a_%04d_####.png", "only once"},
      {"a_%5d.png", "%d or %0Nd"},
      {"a_%s.png", "%d or %0Nd"},
      {"a_%.png", "%d or %0Nd"},
      {"a_##########.png", "at most 9"},
  };
  for (const auto& c : cases) {
    OutputName name;
    std::string error;
    EXPECT_FALSE(ParseOutputName(c.pattern, &name, &error)) << c.pattern;
    // The message must name the option as well as the reason, so that a user can tell which
    // argument to change.
    EXPECT_NE(error.find("-o"), std::string::npos) << error;
    EXPECT_NE(error.find(c.must_say), std::string::npos) << c.pattern << ": " << error;
  }
}

}  // namespace
}  // namespace nerilune_command
