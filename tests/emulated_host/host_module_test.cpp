// The emulated host driving the real effect module through its two
// exports: registration, set-up, and frames whose check-outs, suites and
// heap blocks all balance.
#include "emulated_host/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "effect/platform/win_services.h"
#include "emulated_host/module_loader.h"
#include "emulated_host/property_list_reader.h"

namespace emulated_host {
namespace {

// Both failures have to leave m.handle null and put their cause in error. The second is the harder
// case, because the library does open and has to be given up again once the exports turn out to be
// absent.
TEST(ModuleLoader, ReportsMissingFilesAndMissingExports) {
  LoadedModule m;
  std::string error;
  EXPECT_FALSE(LoadModule("/nonexistent/Nerilune.so", &m, &error));
  EXPECT_NE(error.find("/nonexistent/Nerilune.so"), std::string::npos);
  EXPECT_EQ(m.handle, nullptr);
  // Emptied so that the next search can't be satisfied by text left over from the first failure.
  error.clear();
  EXPECT_FALSE(LoadModule("libm.so.6", &m, &error));  // loads, but is no effect
  EXPECT_NE(error.find("does not export"), std::string::npos) << error;
  EXPECT_EQ(m.handle, nullptr);
}

// Builds the bytes by hand, so the parser is checked against a known layout and not against
// another writer of the same format.
TEST(PropertyList, ParsesRecordsAndRejectsTruncatedBytes) {
  // Version 1, reserved 0, two properties: 'kind' = "TKFe" and 'eINF' = 0.
  std::vector<uint8_t> b = {1, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  // Appends a value low byte first, so put32(4) adds the bytes 4, 0, 0, 0.
  auto put32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(FourCharCode("8BIM"));
  put32(FourCharCode("kind"));
  put32(0);
  put32(4);
  // FourCharCode puts the first letter in the highest byte and put32 writes the lowest byte first,
  // so the value lies in memory as T, K, F, e. That is why the expected value below reads
  // backwards.
  put32(FourCharCode("eFKT"));
  put32(FourCharCode("8BIM"));
  put32(FourCharCode("eINF"));
  put32(0);
  put32(4);
  put32(0);
  std::vector<PiplProperty> props;
  ASSERT_TRUE(ParsePropertyList(b, &props));
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].key, FourCharCode("kind"));
  EXPECT_EQ(props[0].value, (std::vector<uint8_t>{'T', 'K', 'F', 'e'}));
  EXPECT_EQ(props[1].key, FourCharCode("eINF"));
  // The last record still announces four bytes of value but only three remain. The parser has to
  // refuse the whole list, even though the first record is intact.
  b.pop_back();
  EXPECT_FALSE(ParsePropertyList(b, &props));
}

#ifndef NERILUNE_MODULE_PATH

// Stands in for the whole fixture when no module path is defined, so a test run shows a skip and
// not simply fewer tests.
TEST(HostWithModule, NeedsTheBuiltModule) { GTEST_SKIP() << "the effect module is not part of this build"; }

#else

// GoogleTest builds a new fixture for each test, so values, keyframes, faults and thread counts
// set on one host never reach the next test.
class HostWithModule : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The tests read the registration, global
  // set-up and parameter records without asking for them, so they depend on Open having gone
  // through those steps.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.Open(NERILUNE_MODULE_PATH, &error)) << error;
  }
  // Sets only the size and depth. What a test needs beyond that, such as padding or a partial
  // request, it changes on the returned copy.
  static FrameSpec SmallFrame(int depth = 8) {
    FrameSpec f;
    f.width = 320;
    f.height = 180;
    f.depth = depth;
    return f;
  }
  Host host_;
};

TEST_F(HostWithModule, RegistersWithItsIdentity) {
  const RegistrationRecord& r = host_.registration();
  EXPECT_EQ(r.calls, 1);
  // Compares addresses, so r has to stay a reference to the host's own record; a copy would live
  // elsewhere and fail.
  EXPECT_EQ(r.data_pointer, &r);
  EXPECT_EQ(r.name, "Nerilune");
  EXPECT_EQ(r.match_name, "Nerilune");
  EXPECT_EQ(r.category, "Tavoric");
  EXPECT_EQ(r.entry_point, "EffectMain");
  EXPECT_EQ(r.kind, 0x65464B54);  // 'eFKT'
  EXPECT_EQ(r.api_version_major, 13);
  EXPECT_EQ(r.api_version_minor, 28);
  EXPECT_EQ(r.reserved_info, 8);
  // rfind with start position 0 can match only at the very beginning, which makes this a prefix
  // test.
  EXPECT_EQ(r.support_url.rfind("http", 0), 0u) << r.support_url;
}

TEST_F(HostWithModule, GlobalSetUpWritesVersionAndFlags) {
  const GlobalSetupRecord& g = host_.global_setup();
  EXPECT_EQ(g.result, PF_Err_NONE);
  EXPECT_EQ(g.my_version, 0x00080606u);
  EXPECT_EQ(g.out_flags, 0x02008024);
  EXPECT_EQ(g.out_flags2, 0x08001409);
}

// Uses a host of its own and not the fixture, because the application id has to change after
// Register and before GlobalSetup, and the fixture's host is already past that point.
TEST(HostWithModuleElsewhere, RefusesAnotherApplication) {
  Host host;
  std::string error;
  ASSERT_TRUE(host.Load(NERILUNE_MODULE_PATH, &error)) << error;
  ASSERT_EQ(host.Register(), PF_Err_NONE);
  host.SetApplicationId(0x50724D72);  // 'PrMr'
  EXPECT_EQ(host.GlobalSetup(), PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_NE(host.global_setup().return_msg.find("After Effects-only"), std::string::npos)
      << host.global_setup().return_msg;
  // The version is expected even though set-up was refused, so the effect has to write it before
  // it turns the application away.
  EXPECT_EQ(host.global_setup().my_version, 0x00080606u);
}

// One expected parameter. The index is its place in the host's list and the id is the number the
// effect gave it; the two are independent, as with "Position" at index 3 with id 25.
struct Declared {
  int index;
  A_long id;
  const char* name;
  PF_ParamType type;
};

// Listed in index order, starting at 1 because index 0 is the input layer. Ids don't follow that
// order: "Bubbles" has id 15 at index 13, while "Lines" has id 10 at index 17. Moving a parameter
// therefore changes indices here but must leave its id alone.
const Declared kDeclared[] = {
    {1, 1, "About", PF_Param_NO_DATA},
    {2, 2, "Pattern Size", PF_Param_FLOAT_SLIDER},
    {3, 25, "Position", PF_Param_POINT},
    {4, 26, "Rotation", PF_Param_ANGLE},
    {5, 27, "Random Seed", PF_Param_SLIDER},
    {6, 3, "Cells", PF_Param_GROUP_START},
    {7, 4, "Cell Size", PF_Param_FLOAT_SLIDER},
    {8, 5, "Cell Size Random", PF_Param_FLOAT_SLIDER},
    {9, 6, "Disperse", PF_Param_FLOAT_SLIDER},
    {10, 7, "Edge Curve", PF_Param_FLOAT_SLIDER},
    {11, 8, "Cell Color", PF_Param_COLOR},
    {12, 9, "", PF_Param_GROUP_END},
    {13, 15, "Bubbles", PF_Param_GROUP_START},
    {14, 16, "Bubble Amount", PF_Param_FLOAT_SLIDER},
    {15, 17, "Bubble Size", PF_Param_FLOAT_SLIDER},
    {16, 18, "", PF_Param_GROUP_END},
    {17, 10, "Lines", PF_Param_GROUP_START},
    {18, 11, "Line Width", PF_Param_FLOAT_SLIDER},
    {19, 12, "Line Width Random", PF_Param_FLOAT_SLIDER},
    {20, 13, "Line Color", PF_Param_COLOR},
    {21, 14, "", PF_Param_GROUP_END},
    {22, 19, "Animation", PF_Param_GROUP_START},
    {23, 20, "Evolution", PF_Param_ANGLE},
    {24, 100, "Evolution Speed", PF_Param_FLOAT_SLIDER},
    {25, 101, "Wave Amount", PF_Param_FLOAT_SLIDER},
    {26, 23, "Wave Size", PF_Param_FLOAT_SLIDER},
    {27, 24, "", PF_Param_GROUP_END},
    {28, 28, "Output", PF_Param_POPUP},
};

TEST_F(HostWithModule, RecordsTwentyEightParameterDefinitions) {
  const ParamStore& p = host_.params();
  // The 28 declared parameters plus the input layer. A fatal check, since the loop below indexes
  // up to 28.
  ASSERT_EQ(p.count(), 29);
  EXPECT_EQ(host_.counters().add_param_calls, 28);
  for (const Declared& d : kDeclared) {
    const PF_ParamDef& def = p.at(d.index).def;
    EXPECT_EQ(def.uu.id, d.id) << d.index;
    EXPECT_STREQ(def.name_do_not_use_directly, d.name) << d.index;
    EXPECT_EQ(def.param_type, d.type) << d.index;
  }
  const ParamsSetupRecord& s = host_.params_setup();
  EXPECT_EQ(s.result, PF_Err_NONE);
  EXPECT_EQ(s.num_params, 29);
  EXPECT_EQ(s.options_button_name, "About...");
  EXPECT_TRUE(s.registered_ui);
  EXPECT_EQ(s.ui_info.events, PF_CustomEFlag_EFFECT);
  EXPECT_TRUE(host_.counters().Balanced());
}

TEST_F(HostWithModule, DefaultRenderBalancesCheckoutsSuitesAndHeap) {
  // Drops what set-up counted, so the command and check-out numbers below belong to this one
  // frame.
  host_.ResetCounters();
  // Compared as a difference, because blocks that live as long as the loaded module may already
  // exist before the frame.
  const PlatformHeapStats before = PlatformHeapGetStats();
  OutputWorld world;
  FrameResult result;
  ASSERT_EQ(host_.RenderFrame(SmallFrame(), &world, &result), PF_Err_NONE);
  const PlatformHeapStats after = PlatformHeapGetStats();
  EXPECT_EQ(after.live_blocks, before.live_blocks);
  EXPECT_EQ(after.live_bytes, before.live_bytes);
  EXPECT_EQ(world.width(), 320);
  EXPECT_EQ(world.height(), 180);
  const HostCounters c = host_.counters();
  EXPECT_TRUE(c.Balanced());
  EXPECT_EQ(c.commands, 3);
  EXPECT_GE(c.checkouts, 19);
  EXPECT_EQ(c.output_checkouts, 1);
  EXPECT_EQ(c.acquires.count("PF World Suite/2"), 1u);
}

TEST_F(HostWithModule, EveryDepthAndPaddedRowsRenderBalanced) {
  for (int depth : {8, 16, 32}) {
    host_.ResetCounters();
    FrameSpec frame = SmallFrame(depth);
    // 24 bytes are six 8-bit pixels or three 16-bit ones, but only one and a half float pixels. At
    // depth 32 a row is 184 * 16 + 24 = 2968 bytes, so stepping between rows by a count of pixels
    // would land in the wrong place.
    frame.row_padding_bytes = 24;
    // Left, top, right, bottom: the world starts at x = 16 and is 200 - 16 = 184 pixels wide.
    frame.request = PF_LRect{16, 8, 200, 100};
    OutputWorld world;
    FrameResult result;
    EXPECT_EQ(host_.RenderFrame(frame, &world, &result), PF_Err_NONE) << depth;
    EXPECT_EQ(world.world()->origin_x, 16);
    EXPECT_EQ(world.width(), 184);
    EXPECT_TRUE(host_.counters().Balanced()) << depth;
  }
}

TEST_F(HostWithModule, SameFrameOnOneAndTwoWorkerThreads) {
  auto render = [this](int threads) {
    host_.SetThreadCount(threads);
    OutputWorld world;
    FrameResult result;
    // ASSERT_EQ can't be used here, because it returns without a value and this lambda returns a
    // string.
    EXPECT_EQ(host_.RenderFrame(SmallFrame(), &world, &result), PF_Err_NONE);
    // Counts whole rows, padding included, from row 0 onwards. The bytes are copied into the
    // string because the world is destroyed when the lambda returns.
    const size_t bytes = static_cast<size_t>(world.world()->rowbytes) * static_cast<size_t>(world.height());
    const uint8_t* p = world.Row(0);
    return std::string(reinterpret_cast<const char*>(p), bytes);
  };
  const std::string one = render(1);
  const std::string two = render(2);
  // Not EXPECT_EQ, which would print both images on a mismatch, each at least 320 * 180 * 4 =
  // 230400 bytes.
  EXPECT_TRUE(one == two);
}

TEST_F(HostWithModule, FaultsComeBackAsTheRendersResult) {
  struct Case {
    const char* what;
    std::function<void(HostFaults&)> arm;
    PF_Err expected;
  };
  // Index 20 is "Line Color" in kDeclared and has to follow it if parameters move. The codes 61
  // and 62 differ so that the result tells which check-out failed.
  const Case cases[] = {
      {"first heap allocation fails", [](HostFaults& f) { f.heap_fail_nth = 1; }, PF_Err_OUT_OF_MEMORY},
      {"abort at once", [](HostFaults& f) { f.abort_after_calls = 0; }, PF_Interrupt_CANCEL},
      {"Line Color check-out fails", [](HostFaults& f) { f.fail_checkout_index = 20; f.checkout_error = 61; }, 61},
      {"output check-out fails", [](HostFaults& f) { f.checkout_output_error = 62; }, 62},
  };
  for (const Case& c : cases) {
    // Clears the previous case's fault first; otherwise the failing heap allocation would still be
    // armed and would hide the later cases.
    host_.faults() = HostFaults{};
    c.arm(host_.faults());
    host_.ResetCounters();
    const PlatformHeapStats before = PlatformHeapGetStats();
    OutputWorld world;
    FrameResult result;
    // The return value is left aside because the case is judged by the render step's own result.
    // The balance checks after it matter most here, since an early exit is where a check-in or a
    // free is easily missed.
    host_.RenderFrame(SmallFrame(), &world, &result);
    EXPECT_EQ(result.render_result, c.expected) << c.what;
    EXPECT_TRUE(host_.counters().Balanced()) << c.what;
    EXPECT_EQ(PlatformHeapGetStats().live_blocks, before.live_blocks) << c.what;
  }
}

TEST_F(HostWithModule, DynamicFlagsFollowEvolutionSpeedAndItsKeyframes) {
  const int speed = host_.params().FindByName("Evolution Speed");
  ASSERT_EQ(speed, 24);
  A_long flags = 0;
  ASSERT_EQ(host_.QueryDynamicFlags(SmallFrame(), &flags), PF_Err_NONE);
  EXPECT_NE(flags & PF_OutFlag_NON_PARAM_VARY, 0);  // default speed 1
  ParamValue zero;
  // A constant 0 without keyframes is the one state in this test where the flag has to be off.
  host_.params().SetValue(speed, zero);
  ASSERT_EQ(host_.QueryDynamicFlags(SmallFrame(), &flags), PF_Err_NONE);
  EXPECT_EQ(flags & PF_OutFlag_NON_PARAM_VARY, 0);
  host_.params().SetKeyframe(speed, 5.0, zero);  // a key, even at 0, means change over time
  ASSERT_EQ(host_.QueryDynamicFlags(SmallFrame(), &flags), PF_Err_NONE);
  EXPECT_NE(flags & PF_OutFlag_NON_PARAM_VARY, 0);
  EXPECT_TRUE(host_.counters().Balanced());
}

TEST_F(HostWithModule, PropertyListWhenTheBuildProvidesIt) {
  // An absent list is a property of the build and not a failure, so it skips.
  if (host_.property_list().empty()) GTEST_SKIP() << "this build leaves no property list beside the module";
  std::vector<PiplProperty> props;
  ASSERT_TRUE(ParsePropertyList(host_.property_list(), &props));
  ASSERT_EQ(props.size(), 13u);
  EXPECT_EQ(props[0].key, FourCharCode("kind"));
  EXPECT_EQ(props[12].key, FourCharCode("eURL"));
}

#endif  // NERILUNE_MODULE_PATH

}  // namespace
}  // namespace emulated_host
