// The About command as this build runs it: the text for the host, the
// render-engine check, the question for the host's main window, and the App
// suite released whatever happens. (The dialog itself exists only in the
// Windows build and is tested under Wine.)
#include "effect/ui/about_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs AboutCommand against a fake host and compares the text left in return_msg with kText, along
// with counts of the calls the host received. A test sets switches on FakeAboutHost, calls Run,
// then reads the counters back. The callbacks reach the host object through one static pointer, so
// a single host may be alive at a time. The parameterised suite repeats the same checks over hosts
// that lack one piece or fail at one step.
const AboutInfo kInfo{"Nerilune", "made by Tavoric", "https://tavoric.example", "tavoric.example",
                      "Version 1.0.0"};
const char kText[] = "Nerilune\rmade by Tavoric\rtavoric.example\rVersion 1.0.0";

// The host side the command talks to: the basic suite with the App suite,
// and get_platform_data.
struct FakeAboutHost {
  // The callbacks are captureless lambdas stored as plain function pointers, so they cannot carry
  // the host object and find it here.
  static inline FakeAboutHost* current = nullptr;

  bool withhold_app = false;       // AcquireSuite fails
  bool app_without_table = false;  // AcquireSuite succeeds with no table
  bool render_engine = false;
  // Returned after the flag has been written, so a case can combine a set flag with an error.
  PF_Err render_engine_error = PF_Err_NONE;
  // Takes effect in Run, so a direct call to AboutCommand ignores it.
  bool has_render_engine_function = true;
  PF_Err platform_data_error = PF_Err_NONE;
  void* main_window = nullptr;

  int acquires = 0, releases = 0, bad_releases = 0;
  int render_engine_calls = 0, platform_data_calls = 0, color_calls = 0;
  PF_PlatDataID platform_data_asked = -1;

  // Value-initialised, so a callback the constructor does not fill in stays null.
  SPBasicSuite basic{};
  PF_AppSuite1 app{};
  PF_UtilCallbacks utils{};
  PF_InData in_data{};
  PF_OutData out_data{};

  FakeAboutHost() {
    current = this;
    basic.AcquireSuite = [](const char* name, int32_t version, const void** suite) -> SPErr {
      FakeAboutHost* h = current;
      *suite = nullptr;
      if (std::strcmp(name, kPFAppSuite) != 0 || version != 1 || h->withhold_app) return 1;
      // Counted before the table is handed out: a success without a table still has to be
      // released.
      ++h->acquires;
      if (!h->app_without_table) *suite = &h->app;
      return 0;
    };
    basic.ReleaseSuite = [](const char* name, int32_t version) -> SPErr {
      FakeAboutHost* h = current;
      // Also catches a second release of the same suite: after one acquire and one release, 1 >= 1
      // counts as bad.
      if (std::strcmp(name, kPFAppSuite) != 0 || version != 1 || h->releases >= h->acquires) {
        ++h->bad_releases;
        return 1;
      }
      ++h->releases;
      return 0;
    };
    app.PF_IsRenderEngine = [](PF_Boolean* flag) -> PF_Err {
      FakeAboutHost* h = current;
      ++h->render_engine_calls;
      if (*flag != 0) return 99;  // the effect hands in a cleared flag
      *flag = h->render_engine ? 1 : 0;
      return h->render_engine_error;
    };
    app.PF_AppGetColor = [](PF_App_ColorType, PF_App_Color* color) -> PF_Err {
      ++current->color_calls;
      *color = PF_App_Color{0x2020, 0x2020, 0x2020};
      return PF_Err_NONE;
    };
    utils.get_platform_data = [](PF_ProgPtr, PF_PlatDataID which, void* data) -> PF_Err {
      FakeAboutHost* h = current;
      ++h->platform_data_calls;
      h->platform_data_asked = which;
      if (*static_cast<void**>(data) != nullptr) return 98;  // handed in null
      *static_cast<void**>(data) = h->main_window;
      return h->platform_data_error;
    };
    // These pointers lead into this same object, so the host must not be copied or moved once
    // built.
    in_data.pica_basicP = &basic;
    in_data.utils = &utils;
    // Filler without a zero byte: Message reads up to the first zero, so the command has to write
    // its own terminator for the comparison with kText to hold.
    std::memset(out_data.return_msg, 'x', sizeof(out_data.return_msg));
  }
  ~FakeAboutHost() { current = nullptr; }

  PF_Err Run() {
    // Done here because the constructor has already set the pointer by the time a test changes the
    // switch.
    if (!has_render_engine_function) app.PF_IsRenderEngine = nullptr;
    return AboutCommand(&in_data, &out_data, kInfo);
  }
  std::string Message() const { return std::string(out_data.return_msg); }
};

TEST(AboutBox, WritesTheFourLinesJoinedByCarriageReturns) {
  FakeAboutHost host;
  EXPECT_EQ(host.Run(), PF_Err_NONE);
  EXPECT_EQ(host.Message(), kText);
  EXPECT_EQ(host.Message().find('\n'), std::string::npos);
}

TEST(AboutBox, WithoutInDataOnlyTheTextIsWritten) {
  FakeAboutHost host;
  // Called directly, since Run passes the host's in_data every time.
  EXPECT_EQ(AboutCommand(nullptr, &host.out_data, kInfo), PF_Err_NONE);
  EXPECT_EQ(host.Message(), kText);
  EXPECT_EQ(host.acquires, 0);
  EXPECT_EQ(host.platform_data_calls, 0);
}

TEST(AboutBox, RenderEngineGetsTheTextAndIsNotAskedForAWindow) {
  FakeAboutHost host;
  host.render_engine = true;
  EXPECT_EQ(host.Run(), PF_Err_NONE);
  EXPECT_EQ(host.Message(), kText);
  EXPECT_EQ(host.render_engine_calls, 1);
  EXPECT_EQ(host.platform_data_calls, 0);
  EXPECT_EQ(host.color_calls, 0);
  EXPECT_EQ(host.releases, 1);
  EXPECT_EQ(host.bad_releases, 0);
}

TEST(AboutBox, InteractiveHostIsAskedForItsMainWindowAndKeepsTheTextHere) {
  FakeAboutHost host;
  int window_token = 0;
  host.main_window = &window_token;  // not a window this build can show a dialog on
  EXPECT_EQ(host.Run(), PF_Err_NONE);
  EXPECT_EQ(host.platform_data_calls, 1);
  EXPECT_EQ(host.platform_data_asked, PF_PlatData_MAIN_WND);
  EXPECT_EQ(host.Message(), kText);
  EXPECT_EQ(host.acquires, 1);
  EXPECT_EQ(host.releases, 1);
}

struct HostVariant {
  const char* name;
  void (*set_up)(FakeAboutHost&);
  int expected_acquires;
  int expected_platform_calls;
};

class AboutBoxHosts : public testing::TestWithParam<HostVariant> {};

TEST_P(AboutBoxHosts, TextStaysAndTheAppSuiteIsBalanced) {
  const HostVariant& v = GetParam();
  FakeAboutHost host;
  // Runs after the constructor, so a variant can take away pointers that were already wired up,
  // such as pica_basicP.
  v.set_up(host);
  EXPECT_EQ(host.Run(), PF_Err_NONE);
  EXPECT_EQ(host.Message(), kText);
  EXPECT_EQ(host.acquires, v.expected_acquires);
  // Compared with the actual acquires; the line before pins down how many there should be.
  EXPECT_EQ(host.releases, host.acquires);
  EXPECT_EQ(host.bad_releases, 0);
  EXPECT_EQ(host.platform_data_calls, v.expected_platform_calls);
}

// The two numbers are the expected acquires and window queries. NoUtils has 1 and 0: the App suite
// is still acquired and released although there is no callback to ask for a window.
INSTANTIATE_TEST_SUITE_P(
    Variants, AboutBoxHosts,
    testing::Values(
        HostVariant{"NoAppSuite", [](FakeAboutHost& h) { h.withhold_app = true; }, 0, 1},
        HostVariant{"AppSuiteWithoutTable", [](FakeAboutHost& h) { h.app_without_table = true; }, 1, 1},
        HostVariant{"NoRenderEngineFunction",
                    [](FakeAboutHost& h) { h.has_render_engine_function = false; }, 1, 1},
        // A failing query is not an answer: the host is taken as interactive.
        HostVariant{"RenderEngineQueryFails",
                    [](FakeAboutHost& h) {
                      // The flag alone would say render engine. The one expected window query
                      // shows that the error overrules it.
                      h.render_engine = true;
                      h.render_engine_error = PF_Err_BAD_CALLBACK_PARAM;
                    },
                    1, 1},
        HostVariant{"NoBasicSuite", [](FakeAboutHost& h) { h.in_data.pica_basicP = nullptr; }, 0, 1},
        HostVariant{"NoAcquireFunction", [](FakeAboutHost& h) { h.basic.AcquireSuite = nullptr; }, 0, 1},
        HostVariant{"NoUtils", [](FakeAboutHost& h) { h.in_data.utils = nullptr; }, 1, 0},
        HostVariant{"NoPlatformDataCallback",
                    [](FakeAboutHost& h) { h.utils.get_platform_data = nullptr; }, 1, 0},
        HostVariant{"PlatformDataFails",
                    [](FakeAboutHost& h) { h.platform_data_error = PF_Err_BAD_CALLBACK_PARAM; }, 1, 1}),
    [](const testing::TestParamInfo<HostVariant>& info) { return std::string(info.param.name); });

TEST(AboutBox, OverlongLinesAreCutToFitReturnMsg) {
  FakeAboutHost host;
  // The joined text would be 8 + 1 + 400 + 1 + 15 + 1 + 13 = 439 characters, too long for
  // return_msg.
  const std::string long_line(400, 'a');
  AboutInfo info = kInfo;
  info.maker_line = long_line.c_str();
  EXPECT_EQ(AboutCommand(nullptr, &host.out_data, info), PF_Err_NONE);
  const std::string message = host.Message();
  // The last byte is left for the terminator.
  EXPECT_EQ(message.size(), sizeof(host.out_data.return_msg) - 1);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test:
  // the cut falls at the end of the text.
  EXPECT_EQ(message.rfind("Nerilune\raaaa", 0), 0u);
}

}  // namespace
