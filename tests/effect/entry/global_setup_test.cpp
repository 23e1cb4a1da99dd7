// Global set-up through the module: the version and flag words, and the
// refusal of hosts other than After Effects.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/effect/entry/fake_host.h"
#include "tests/effect/entry/module_loader.h"

namespace {

using fake::FakeHost;
using fake::RunCommand;

TEST(GlobalSetup, AfterEffectsIsAccepted) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  std::memset(&host.out_data, 0, sizeof(host.out_data));
  host.out_data.out_flags = 0x7FFFFFFF;  // overwritten, not combined
  host.out_data.out_flags2 = 0x7FFFFFFF;

  EXPECT_EQ(RunCommand(PF_Cmd_GLOBAL_SETUP, &host.in_data, &host.out_data, nullptr), PF_Err_NONE);

  EXPECT_EQ(host.out_data.my_version, 0x00080606u);
  EXPECT_EQ(host.out_data.out_flags, 0x02008024);
  EXPECT_EQ(host.out_data.out_flags2, 0x08001409);
  EXPECT_EQ(host.out_data.return_msg[0], '\0');
  EXPECT_EQ(host.out_data.num_params, 0);
}

class OtherHost : public ::testing::TestWithParam<A_long> {};

TEST_P(OtherHost, IsRefusedWithMessageAndStillGetsTheWords) {
  ASSERT_NE(fake::Module().effect_main, nullptr);
  FakeHost host;
  std::memset(&host.out_data, 0, sizeof(host.out_data));
  host.in_data.appl_id = GetParam();

  EXPECT_EQ(RunCommand(PF_Cmd_GLOBAL_SETUP, &host.in_data, &host.out_data, nullptr),
            PF_Err_INTERNAL_STRUCT_DAMAGED);

  EXPECT_STREQ(host.out_data.return_msg,
               "Nerilune is an After Effects-only effect and cannot run in this application.");
  EXPECT_EQ(host.out_data.out_flags, 0x02008124);
  EXPECT_EQ(host.out_data.my_version, 0x00080606u);
  EXPECT_EQ(host.out_data.out_flags2, 0x08001409);
}

// Premiere Pro ('PrMr'), no id at all, and an id differing from 'FXTC' in
// its last character only.
INSTANTIATE_TEST_SUITE_P(Ids, OtherHost, ::testing::Values(0x50724D72, 0, 0x46585444, -1));

}  // namespace
