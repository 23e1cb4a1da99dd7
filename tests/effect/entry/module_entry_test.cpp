// The module's exports and its command switch, driven through the built
// module exactly as the compositing host drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/effect/entry/fake_host.h"
#include "tests/effect/entry/module_loader.h"

namespace {

using fake::FakeHost;
using fake::Module;
using fake::RunCommand;

// ---- registration -----------------------------------------------------------------

struct Registration {
  // Goes back to 0 whenever the test assigns a fresh Registration, so a value of 1 means one
  // callback per call of the entry point.
  int calls = 0;
  void* data = nullptr;
  std::string name, match_name, category, entry_point, support_url;
  A_long kind = 0, api_major = 0, api_minor = 0, reserved_info = 0;
  // Set by the test rather than recorded: the callback hands this code back to the module.
  PF_Err result = PF_Err_NONE;
};
// Kept at file scope because the callback's own data pointer is itself under test and cannot carry
// the record.
Registration g_registration;

// Stands in for the host's registration callback. The strings are copied into std::string, so the
// checks do not depend on how long the module keeps its buffers. Each text must be non-null, since
// std::string is built straight from the pointer.
PF_Err RecordRegistration(void* data, const A_u_char* name, const A_u_char* match_name,
                          const A_u_char* category, const A_u_char* entry_point, A_long kind,
                          A_long api_major, A_long api_minor, A_long reserved_info,
                          const A_u_char* support_url) {
  Registration& r = g_registration;
  ++r.calls;
  r.data = data;
  r.name = reinterpret_cast<const char*>(name);
  r.match_name = reinterpret_cast<const char*>(match_name);
  r.category = reinterpret_cast<const char*>(category);
  r.entry_point = reinterpret_cast<const char*>(entry_point);
  r.kind = kind;
  r.api_major = api_major;
  r.api_minor = api_minor;
  r.reserved_info = reserved_info;
  r.support_url = reinterpret_cast<const char*>(support_url);
  return r.result;
}

// The handle is asserted first, because the lookups below mean nothing if the module did not load.
TEST(ModuleEntry, ExportsBothEntryPoints) {
  ASSERT_NE(Module().handle, nullptr);
  EXPECT_NE(Module().effect_main, nullptr);
  EXPECT_NE(Module().entry, nullptr);
  // Internals stay hidden: a function of the host side is not reachable.
  EXPECT_EQ(fake::FindExport(Module().handle, "_Z11GlobalSetupP9PF_InDataP10PF_OutData"), nullptr);
}

TEST(ModuleEntry, RegistrationPassesTheIdentityInOrderAndReturnsTheCallbacksResult) {
  ASSERT_NE(Module().entry, nullptr);
  int token = 0;
  // One success and one failure code: an entry point that returned a fixed value would fail one of
  // the two rounds.
  for (PF_Err result : {PF_Err_NONE, PF_Err_OUT_OF_MEMORY}) {
    // The reset comes before the result is set, since a fresh record puts PF_Err_NONE back.
    g_registration = Registration{};
    g_registration.result = result;
    EXPECT_EQ(Module().entry(&token, &RecordRegistration, nullptr, "host", "1.0"), result);
    const Registration& r = g_registration;
    EXPECT_EQ(r.calls, 1);
    // Only the address of the token matters; its value is not read.
    EXPECT_EQ(r.data, &token);
    EXPECT_EQ(r.name, "Nerilune");
    EXPECT_EQ(r.match_name, "Nerilune");
    EXPECT_EQ(r.category, "Tavoric");
    EXPECT_EQ(r.entry_point, "EffectMain");
    EXPECT_EQ(r.kind, 0x65464B54);
    EXPECT_EQ(r.api_major, 13);
    EXPECT_EQ(r.api_minor, 28);
    EXPECT_EQ(r.reserved_info, 8);
    EXPECT_EQ(r.support_url, NERILUNE_WEB_ADDRESS);
  }
}

// ---- the switch -------------------------------------------------------------------

// Selectors the effect does not handle, including the non-smart render (11)
// and everything above the smart render (24).
class UnhandledSelector : public ::testing::TestWithParam<PF_Cmd> {};

TEST_P(UnhandledSelector, ReturnsZeroAndTouchesNothing) {
  ASSERT_NE(Module().effect_main, nullptr);
  FakeHost host;
  // A non-zero fill makes a write of zero visible too, which a cleared block would hide.
  std::memset(&host.out_data, 0xA5, sizeof(host.out_data));
  PF_OutData out_before;
  std::memcpy(&out_before, &host.out_data, sizeof(out_before));
  PF_InData in_before;
  std::memcpy(&in_before, &host.in_data, sizeof(in_before));

  // A full render_extra is passed so that a selector wrongly routed to the render would leave
  // traces in the host's records below.
  EXPECT_EQ(RunCommand(GetParam(), &host.in_data, &host.out_data, &host.render_extra), PF_Err_NONE);

  EXPECT_EQ(std::memcmp(&out_before, &host.out_data, sizeof(out_before)), 0);
  EXPECT_EQ(std::memcmp(&in_before, &host.in_data, sizeof(in_before)), 0);
  // These records catch calls back into the host that leave both blocks unchanged.
  EXPECT_TRUE(host.checked_out.empty());
  EXPECT_TRUE(host.added.empty());
  EXPECT_TRUE(host.acquired.empty());
  EXPECT_EQ(host.checkout_output_calls, 0);
}

// 0x7FFFFFFF and -1 check that values far outside the usual selector range also end in the quiet
// default.
INSTANTIATE_TEST_SUITE_P(Selectors, UnhandledSelector,
                         ::testing::Values(2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17, 19, 20,
                                           21, 22, 25, 26, 27, 100, 0x7FFFFFFF, -1));

// Runs one command on a fresh host and returns out_data as raw bytes. The block is cleared first,
// so bytes the command leaves alone are equal from one call to the next.
std::vector<uint8_t> OutDataAfter(PF_Cmd cmd) {
  FakeHost host;
  std::memset(&host.out_data, 0, sizeof(host.out_data));
  EXPECT_EQ(RunCommand(cmd, &host.in_data, &host.out_data, nullptr), PF_Err_NONE);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&host.out_data);
  return std::vector<uint8_t>(bytes, bytes + sizeof(host.out_data));
}

// Comparing the whole block means a difference in flags or any other field fails as well, not just
// one in the text.
TEST(ModuleEntry, AboutAndOptionsButtonBehaveIdentically) {
  ASSERT_NE(Module().effect_main, nullptr);
  const std::vector<uint8_t> about = OutDataAfter(PF_Cmd_ABOUT);
  const std::vector<uint8_t> dialog = OutDataAfter(PF_Cmd_DO_DIALOG);
  EXPECT_EQ(about, dialog);
}

TEST(ModuleEntry, AboutTextComesFromTheIdentity) {
  ASSERT_NE(Module().effect_main, nullptr);
  FakeHost host;  // no main window: the host shows the text itself
  EXPECT_EQ(RunCommand(PF_Cmd_ABOUT, &host.in_data, &host.out_data, nullptr), PF_Err_NONE);
  // The web address is joined in by the preprocessor, so the expected text follows the build's
  // definition. Carriage returns separate the four lines.
  EXPECT_STREQ(host.out_data.return_msg,
               "Nerilune\rmade by Tavoric\r" NERILUNE_WEB_DISPLAY "\rVersion 1.0.0");
}

// A host may send the About command before it has any input block to give:
// the text must still arrive, and nothing is missing when there is nowhere
// to put it.
TEST(ModuleEntry, AboutWithoutInDataStillGivesTheText) {
  ASSERT_NE(Module().effect_main, nullptr);
  // Both selectors are tried, because either one could read the missing input block.
  for (PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_DO_DIALOG}) {
    PF_OutData out;
    std::memset(&out, 0, sizeof(out));
    EXPECT_EQ(RunCommand(cmd, nullptr, &out, nullptr), PF_Err_NONE) << "selector " << cmd;
    EXPECT_STREQ(out.return_msg, "Nerilune\rmade by Tavoric\r" NERILUNE_WEB_DISPLAY "\rVersion 1.0.0")
        << "selector " << cmd;
    // With no output block either, the command must still report success instead of writing
    // through null.
    EXPECT_EQ(RunCommand(cmd, nullptr, nullptr, nullptr), PF_Err_NONE) << "selector " << cmd;
  }
}

// A drawing event for the banner's control.
PF_EventExtra BannerDrawEvent() {
  // Clearing first leaves every field not set below at zero. Index 1 is the "About" row of the
  // parameter table, and the area selects its control rather than its title.
  PF_EventExtra event;
  std::memset(&event, 0, sizeof(event));
  event.e_type = PF_Event_DRAW;
  event.effect_win.index = 1;
  event.effect_win.area = PF_EA_CONTROL;
  event.effect_win.current_frame = PF_Rect{0, 0, 200, 40};
  return event;
}

TEST(ModuleEntry, EventWithoutDrawingSuitesReturnsZero) {
  ASSERT_NE(Module().effect_main, nullptr);
  FakeHost host;
  PF_EventExtra event = BannerDrawEvent();
  EXPECT_EQ(RunCommand(PF_Cmd_EVENT, &host.in_data, &host.out_data, &event), PF_Err_NONE);
  EXPECT_EQ(host.Outstanding(), 0);
  // Whatever suites were acquired before the drawing was given up must have been released again.
  EXPECT_EQ(host.acquired.size(), host.released.size());
}

// The event handler's contract: it always returns 0, also without in_data
// or out_data (it then draws nothing).
TEST(ModuleEntry, TheEventHandlerAlwaysReturnsZero) {
  ASSERT_NE(Module().effect_main, nullptr);
  FakeHost host;
  PF_EventExtra event = BannerDrawEvent();
  // Each row drops one or more pointers. The last one also drops the event itself, so the handler
  // has to check that before reading the event type.
  const struct {
    const char* what;
    PF_InData* in;
    PF_OutData* out;
    PF_EventExtra* extra;
  } cases[] = {{"no in_data", nullptr, &host.out_data, &event},
               {"no out_data", &host.in_data, nullptr, &event},
               {"neither", nullptr, nullptr, &event},
               {"nothing at all", nullptr, nullptr, nullptr}};
  for (const auto& c : cases) {
    // Cleared in each round so that a flag set in an earlier case cannot be blamed on this one.
    event.evt_out_flags = 0;
    EXPECT_EQ(RunCommand(PF_Cmd_EVENT, c.in, c.out, c.extra), PF_Err_NONE) << c.what;
    EXPECT_EQ(event.evt_out_flags, 0) << c.what << ": nothing can be drawn";
  }
  EXPECT_EQ(host.Outstanding(), 0);
}

TEST(ModuleEntry, SmartRenderIsRoutedToTheRender) {
  ASSERT_NE(Module().effect_main, nullptr);
  FakeHost host;
  EXPECT_EQ(RunCommand(PF_Cmd_SMART_RENDER, &host.in_data, &host.out_data, &host.render_extra),
            PF_Err_NONE);
  EXPECT_EQ(host.checkout_output_calls, 1);
  // 19 equals the number of table rows that carry a value: 28 less the banner row, four group
  // starts and four group ends.
  EXPECT_EQ(host.checked_out.size(), 19u);
  EXPECT_EQ(host.Outstanding(), 0);
}

}  // namespace
