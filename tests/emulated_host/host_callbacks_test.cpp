// The host's callbacks, suites and fault injection, driven by a small
// stand-in effect in this process, so each host behaviour is seen exactly.
#include "emulated_host/host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "effect/platform/win_services.h"
#include "emulated_host/trap_slots.h"
#include "tests/emulated_host/param_defs.h"

namespace emulated_host {
namespace {

using namespace emulated_host::testing;

// ---- the stand-in effect ----------------------------------------------------

using Script = std::function<PF_Err(PF_Cmd, PF_InData*, PF_OutData*, void*)>;
// Shared by the whole test program, because the host calls plain function pointers, which can't
// carry captures. A test swaps the script between commands and not while one is running. Commands
// on several threads all call this one object, so a script used that way must keep its state in
// locals.
Script g_script;

// Passes each command to the current script. With no script installed, a command succeeds and
// leaves its output untouched.
PF_Err StandInMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef*[], PF_LayerDef*, void* extra) {
  return g_script ? g_script(cmd, in, out, extra) : PF_Err_NONE;
}

// Hands in_ptr back to the callback unchanged, which is how the host finds the record to fill.
// RecordsRegistrationAndSetUp checks these values one by one, so change both together.
PF_Err StandInRegister(void* in_ptr, PF_PluginDataCB2 cb, const SPBasicSuite*, const char*, const char*) {
  return cb(in_ptr, reinterpret_cast<const A_u_char*>("Stand-in"), reinterpret_cast<const A_u_char*>("Match"),
            reinterpret_cast<const A_u_char*>("Tests"), reinterpret_cast<const A_u_char*>("EffectMain"),
            0x65464B54, 13, 28, 8, reinterpret_cast<const A_u_char*>("https://example.test"));
}

// Declares the effect-like parameter set through add_param.
PF_Err DeclareParams(PF_InData* in) {
  // Index 0 is the layer, which the effect doesn't declare, so the loop starts at 1. With a store
  // of 10 entries that makes nine add_param calls.
  const ParamStore defs = EffectLikeStore();
  for (int i = 1; i < defs.count(); ++i) {
    // A local copy, because add_param is given a pointer it may write through and the store here
    // is const.
    PF_ParamDef d = defs.at(i).def;
    // Stops at the first refusal and passes the host's error on unchanged.
    // AddParamFaultStopsAtTheChosenIndex relies on both.
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &d)) return err;
  }
  return PF_Err_NONE;
}

class HostCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = [](PF_Cmd cmd, PF_InData* in, PF_OutData* out, void*) -> PF_Err {
      if (cmd == PF_Cmd_GLOBAL_SETUP) {
        // The tests compare out_flags with the same number later, both directly and as the
        // starting point of the dynamic flags.
        out->my_version = 0x00080606;
        out->out_flags = 0x02008024;
        out->out_flags2 = 0x08001409;
      }
      if (cmd == PF_Cmd_PARAMS_SETUP) {
        if (PF_Err err = DeclareParams(in)) return err;
        // The total includes the layer at index 0, so it is one more than the number of add_param
        // calls.
        out->num_params = EffectLikeStore().count();
      }
      return PF_Err_NONE;
    };
    host_.SetThreadCount(2);
    host_.AttachEntryPoints(StandInRegister, StandInMain);
    // ASSERT rather than EXPECT: if one stage fails, the later ones and the test body would only
    // report errors that follow from it.
    ASSERT_EQ(host_.Register(), PF_Err_NONE);
    ASSERT_EQ(host_.GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host_.ParamsSetup(), PF_Err_NONE);
    // Set-up has itself made add_param calls. Without this reset, a test that expects 3 such calls
    // would see the nine from here as well.
    host_.ResetCounters();
  }
  // Scripts often capture locals of the test body by reference. Those are gone by now, so the
  // script is dropped before anything else can call it.
  void TearDown() override { g_script = nullptr; }

  // Runs body as the effect's answer to one command.
  PF_Err During(PF_Cmd cmd, const std::function<PF_Err(PF_InData*, void*)>& body,
                const FrameSpec& frame = FrameSpec{}) {
    // cmd and body are captured by reference, so this script is good only until During returns. A
    // test that sends another command afterwards has to go through During again or install its own
    // script first.
    g_script = [&](PF_Cmd c, PF_InData* in, PF_OutData*, void* extra) {
      return c == cmd ? body(in, extra) : PF_Err_NONE;
    };
    // A smart render needs an output world to draw into, so one is allocated here with the frame's
    // depth and the same 4 by 4 size as the rectangle passed below. Other commands are sent
    // without a world.
    if (cmd == PF_Cmd_SMART_RENDER) {
      OutputWorld world;
      WorldLayout layout;
      layout.width = 4;
      layout.height = 4;
      layout.depth = frame.depth;
      world.Allocate(layout);
      return host_.SmartRender(frame, PF_LRect{0, 0, 4, 4}, &world);
    }
    // Output written by the effect is dropped here. A test that needs to see it has to call the
    // host directly, as DynamicFlagsStartFromTheGlobalFlags does.
    PF_OutData out{};
    return host_.SendCommand(cmd, frame, &out, nullptr, nullptr);
  }

  // Googletest builds a new fixture object for each test, so faults, keyframes and counters set in
  // one test don't reach the next.
  Host host_;
};

TEST_F(HostCallbacks, RecordsRegistrationAndSetUp) {
  const RegistrationRecord& r = host_.registration();
  EXPECT_EQ(r.calls, 1);
  // Shows that the pointer the host gave to the register function is the address of its own
  // record, and that it came back through the callback.
  EXPECT_EQ(r.data_pointer, &r);
  EXPECT_EQ(r.name, "Stand-in");
  EXPECT_EQ(r.match_name, "Match");
  EXPECT_EQ(r.category, "Tests");
  EXPECT_EQ(r.entry_point, "EffectMain");
  EXPECT_EQ(r.kind, 0x65464B54);
  EXPECT_EQ(r.api_version_major, 13);
  EXPECT_EQ(r.api_version_minor, 28);
  EXPECT_EQ(r.reserved_info, 8);
  EXPECT_EQ(r.support_url, "https://example.test");
  EXPECT_EQ(host_.global_setup().out_flags, 0x02008024);
  // The layer plus the nine parameters added by DeclareParams.
  EXPECT_EQ(host_.params().count(), 10);
  EXPECT_EQ(host_.params_setup().num_params, 10);
  EXPECT_STREQ(host_.params().at(kOutput).name(), "Output");
}

// Parameter indices start at 1, so calls 1 and 2 succeed and call 3 gets error 77. DeclareParams
// then stops, and the refused call is still counted. A count of 3 instead of 12 also shows that
// ParamsSetup begins a new list rather than adding to the one from SetUp.
TEST_F(HostCallbacks, AddParamFaultStopsAtTheChosenIndex) {
  host_.faults().fail_add_param_index = 3;
  host_.faults().add_param_error = 77;
  EXPECT_EQ(host_.ParamsSetup(), 77);
  EXPECT_EQ(host_.params().count(), 3);  // the layer and two parameters
  EXPECT_EQ(host_.counters().add_param_calls, 3);
}

// Rotation runs from 0 degrees at 0 s to 90 degrees at 2 s. Time is passed as a value over a
// scale: 300/600 is 0.5 s and gives 90 * 0.5 / 2 = 22.5, while 1/1 is 1 s and gives 45. The two
// calls use different scales on purpose, so the host must divide and can't compare raw times.
TEST_F(HostCallbacks, CheckoutDeliversKeyframedValuesAtTheGivenTime) {
  ParamValue a, b;
  b.v[0] = 90;
  host_.params().SetKeyframe(kRotation, 0, a);
  host_.params().SetKeyframe(kRotation, 2, b);
  PF_ParamDef at_half{}, at_one{}, position{};
  FrameSpec frame;
  frame.downsample_x = {1, 2};
  frame.downsample_y = {1, 2};
  const PF_Err err = During(PF_Cmd_SMART_RENDER, [&](PF_InData* in, void*) {
    // Errors are joined with |= so that each checkout and checkin runs even after a failure. The
    // combined number has no meaning beyond zero or not zero.
    PF_Err e = in->inter.checkout_param(in->effect_ref, kRotation, 300, 20, 600, &at_half);
    e |= in->inter.checkout_param(in->effect_ref, kRotation, 1, 20, 1, &at_one);
    e |= in->inter.checkout_param(in->effect_ref, kPosition, 0, 20, 600, &position);
    e |= in->inter.checkin_param(in->effect_ref, &at_half);
    e |= in->inter.checkin_param(in->effect_ref, &at_one);
    e |= in->inter.checkin_param(in->effect_ref, &position);
    return e;
  }, frame);
  EXPECT_EQ(err, PF_Err_NONE);
  // Angles are 16.16 fixed point, so the half degree is 32768.
  EXPECT_EQ(at_half.u.ad.value, 22 * 65536 + 32768);  // 0.5 s: 22.5 degrees
  EXPECT_EQ(at_one.u.ad.value, 45 * 65536);
  EXPECT_EQ(position.u.td.x_value, 480 << 16);  // centre of a half-scale 1920-wide layer
  // Half of a 1080-high layer is 540, and its centre is at 270.
  EXPECT_EQ(position.u.td.y_value, 270 << 16);
  const HostCounters c = host_.counters();
  EXPECT_EQ(c.checkouts, 3);
  EXPECT_EQ(c.checkins, 3);
  EXPECT_EQ(c.checkouts_by_index.at(kRotation), 2);
  EXPECT_TRUE(c.Balanced());
}

// Two separate mistakes: kept is checked out and not returned, and stranger is returned without
// having been checked out. The first is found when the command ends and the second at once, and
// each has its own counter.
TEST_F(HostCallbacks, UnbalancedCheckoutsAreCounted) {
  During(PF_Cmd_SMART_RENDER, [](PF_InData* in, void*) {
    PF_ParamDef kept{}, stranger{};
    in->inter.checkout_param(in->effect_ref, kSize, 0, 1, 1, &kept);
    EXPECT_EQ(in->inter.checkin_param(in->effect_ref, &stranger), PF_Err_BAD_CALLBACK_PARAM);
    return PF_Err_NONE;
  });
  const HostCounters c = host_.counters();
  EXPECT_EQ(c.leaked_checkouts, 1);
  EXPECT_EQ(c.bad_checkins, 1);
  EXPECT_FALSE(c.Balanced());
}

// The injected error and the index past the last parameter both count as failed checkouts. Neither
// owes a checkin, so the one successful pair is enough for the totals to balance.
TEST_F(HostCallbacks, CheckoutFaultsAndBadIndices) {
  host_.faults().fail_checkout_index = kSeed;
  host_.faults().checkout_error = 99;
  During(PF_Cmd_SMART_RENDER, [](PF_InData* in, void*) {
    PF_ParamDef d{};
    EXPECT_EQ(in->inter.checkout_param(in->effect_ref, kSeed, 0, 1, 1, &d), 99);
    EXPECT_EQ(in->inter.checkout_param(in->effect_ref, 50, 0, 1, 1, &d), PF_Err_INVALID_INDEX);
    EXPECT_EQ(in->inter.checkout_param(in->effect_ref, kSize, 0, 1, 1, &d), PF_Err_NONE);
    EXPECT_EQ(in->inter.checkin_param(in->effect_ref, &d), PF_Err_NONE);
    return PF_Err_NONE;
  });
  const HostCounters c = host_.counters();
  EXPECT_EQ(c.failed_checkouts, 2);
  EXPECT_TRUE(c.Balanced());
}

// Three ways to deny a suite: a withheld suite fails to acquire, a null suite acquires
// successfully but delivers a null table, and a withheld function leaves a null entry in a table
// that is otherwise delivered.
TEST_F(HostCallbacks, SuitesAreCountedAndCanBeWithheld) {
  host_.faults().withheld_suites.insert(kPFAppSuite);
  host_.faults().null_suites.insert(kPFWorldSuite);
  host_.faults().withheld_functions.insert("PF_SetOptionsButtonName");
  During(PF_Cmd_SMART_RENDER, [](PF_InData* in, void*) {
    SPBasicSuite* b = in->pica_basicP;
    const void* t = nullptr;
    EXPECT_NE(b->AcquireSuite(kPFAppSuite, 1, &t), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(b->AcquireSuite("No Such Suite", 1, &t), 0);
    EXPECT_NE(b->AcquireSuite(kPFParamUtilsSuite, 2, &t), 0);  // only version 3 exists
    EXPECT_EQ(b->AcquireSuite(kPFWorldSuite, 2, &t), 0);
    EXPECT_EQ(t, nullptr);
    // The acquire counted as a success although the table was null, so it must be paired with a
    // release like any other.
    EXPECT_EQ(b->ReleaseSuite(kPFWorldSuite, 2), 0);
    EXPECT_EQ(b->AcquireSuite(kPFEffectUISuite, 1, &t), 0);
    EXPECT_NE(t, nullptr);
    // A failed EXPECT doesn't stop the test, so this check keeps a null table from being
    // dereferenced.
    if (t) {
      EXPECT_EQ(static_cast<const PF_EffectUISuite1*>(t)->PF_SetOptionsButtonName, nullptr);
    }
    EXPECT_EQ(b->ReleaseSuite(kPFEffectUISuite, 1), 0);
    EXPECT_NE(b->ReleaseSuite(kPFEffectUISuite, 1), 0);  // once too often
    EXPECT_EQ(b->AcquireSuite(kPFParamUtilsSuite, 3, &t), 0);  // never released
    return PF_Err_NONE;
  });
  const HostCounters c = host_.counters();
  EXPECT_EQ(c.acquires.at("PF World Suite/2"), 1);
  EXPECT_EQ(c.releases.at("PF World Suite/2"), 1);
  EXPECT_EQ(c.acquires.at("PF Effect UI Suite/1"), 1);
  EXPECT_EQ(c.bad_releases, 1);
  EXPECT_EQ(c.leaked_suites, 1);
  // World, Effect UI and Param Utils. The three refused acquires aren't counted, and the surplus
  // release goes to bad_releases instead of the release total.
  EXPECT_EQ(c.TotalAcquires(), 3);
  EXPECT_EQ(c.TotalReleases(), 2);
  EXPECT_FALSE(c.Balanced());
}

// The first mask removes one callback and two whole tables, leaving add_param in place. The second
// mask replaces the first, so utils and pica_basicP are back and only single entries inside the
// tables are null.
TEST_F(HostCallbacks, WithheldCallbacksArriveAsNull) {
  host_.faults().withheld_callbacks = kCallbackRegisterUi | kCallbackUtils | kCallbackBasicSuite;
  During(PF_Cmd_PARAMS_SETUP, [](PF_InData* in, void*) {
    EXPECT_EQ(in->inter.register_ui, nullptr);
    EXPECT_NE(in->inter.add_param, nullptr);
    EXPECT_EQ(in->utils, nullptr);
    EXPECT_EQ(in->pica_basicP, nullptr);
    return PF_Err_NONE;
  });
  host_.faults().withheld_callbacks = kCallbackAcquireSuite | kCallbackIterateGeneric | kCallbackCheckoutOutput;
  During(PF_Cmd_SMART_RENDER, [](PF_InData* in, void* extra) {
    EXPECT_EQ(in->pica_basicP->AcquireSuite, nullptr);
    EXPECT_EQ(in->utils->iterate_generic, nullptr);
    EXPECT_NE(in->utils->get_platform_data, nullptr);
    EXPECT_EQ(static_cast<PF_SmartRenderExtra*>(extra)->cb->checkout_output, nullptr);
    return PF_Err_NONE;
  });
}

TEST_F(HostCallbacks, KeyframeCountIsRealOrInjected) {
  ParamValue v;
  host_.params().SetKeyframe(kSpeed, 0, v);
  host_.params().SetKeyframe(kSpeed, 1, v);
  auto count_of = [this](int index) {
    // A start value no case expects, so a host that leaves the output unwritten is noticed.
    PF_KeyIndex n = 12345;
    During(PF_Cmd_QUERY_DYNAMIC_FLAGS, [&](PF_InData* in, void*) {
      const void* t = nullptr;
      in->pica_basicP->AcquireSuite(kPFParamUtilsSuite, 3, &t);
      const PF_Err err = static_cast<const PF_ParamUtilsSuite3*>(t)->PF_GetKeyframeCount(in->effect_ref, index, &n);
      in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, 3);
      return err;
    });
    return n;
  };
  EXPECT_EQ(count_of(kSpeed), 2);
  EXPECT_EQ(count_of(kSize), 0);
  // The injected count takes the place of the real one, even for a parameter with no keyframes.
  // The call still goes into keyframe_count_calls.
  host_.faults().reported_key_count = -1;
  EXPECT_EQ(count_of(kSize), -1);
  EXPECT_EQ(host_.counters().keyframe_count_calls, 3);
  EXPECT_TRUE(host_.counters().Balanced());
}

// Renders one 8 by 8 frame and returns the pixel format the effect is told, or the negated error
// if the query failed. The query's error is kept apart from the script's result, so the render
// itself must succeed in both cases.
PF_PixelFormat FormatSeenAt(Host& host, int depth, bool ask_about_another_world = false) {
  PF_PixelFormat format = 0;
  PF_Err query = PF_Err_NONE;
  g_script = [&](PF_Cmd cmd, PF_InData* in, PF_OutData*, void* extra) -> PF_Err {
    if (cmd != PF_Cmd_SMART_RENDER) return PF_Err_NONE;
    PF_EffectWorld* out = nullptr;
    // A zeroed world that the host didn't hand out, used to show that the suite refuses to answer
    // for it.
    PF_EffectWorld other{};
    if (PF_Err e = static_cast<PF_SmartRenderExtra*>(extra)->cb->checkout_output(in->effect_ref, &out)) return e;
    const void* t = nullptr;
    in->pica_basicP->AcquireSuite(kPFWorldSuite, 2, &t);
    query = static_cast<const PF_WorldSuite2*>(t)->PF_GetPixelFormat(ask_about_another_world ? &other : out, &format);
    in->pica_basicP->ReleaseSuite(kPFWorldSuite, 2);
    return PF_Err_NONE;
  };
  FrameSpec frame;
  frame.width = 8;
  frame.height = 8;
  frame.depth = depth;
  OutputWorld world;
  FrameResult result;
  EXPECT_EQ(host.RenderFrame(frame, &world, &result), PF_Err_NONE);
  return query == PF_Err_NONE ? format : -query;
}

TEST_F(HostCallbacks, PixelFormatIsTheWorldsOwnOrInjected) {
  EXPECT_EQ(FormatSeenAt(host_, 8), PF_PixelFormat_ARGB32);
  EXPECT_EQ(FormatSeenAt(host_, 16), PF_PixelFormat_ARGB64);
  EXPECT_EQ(FormatSeenAt(host_, 32), PF_PixelFormat_ARGB128);
  EXPECT_EQ(FormatSeenAt(host_, 8, true), -PF_Err_BAD_CALLBACK_PARAM);
  // The injected format now contradicts the 16-bit world that is really rendered, so an effect can
  // be tested against a host that misreports it.
  host_.faults().reported_pixel_format = PF_PixelFormat_ARGB32;
  EXPECT_EQ(FormatSeenAt(host_, 16), PF_PixelFormat_ARGB32);
  // The refused query and the injected answer are counted too.
  EXPECT_EQ(host_.counters().pixel_format_calls, 5);
}

// With a limit of 2, the first two calls return 0 and later ones return the chosen code. The total
// of 10 is 4 + 4 from the counted runs and 2 from the flag run.
TEST_F(HostCallbacks, AbortAfterNCallsAndOnAFlag) {
  host_.faults().abort_after_calls = 2;
  host_.faults().abort_code = 55;
  std::vector<PF_Err> seen;
  auto body = [&](PF_InData* in, void*) {
    for (int i = 0; i < 4; ++i) seen.push_back(in->inter.abort(in->effect_ref));
    return PF_Err_NONE;
  };
  During(PF_Cmd_SMART_RENDER, body);
  EXPECT_EQ(seen, (std::vector<PF_Err>{0, 0, 55, 55}));
  seen.clear();
  During(PF_Cmd_SMART_RENDER, body);  // the count starts again with each command
  EXPECT_EQ(seen, (std::vector<PF_Err>{0, 0, 55, 55}));

  // Turns the call limit off, leaving the flag as the one possible cause of an abort.
  host_.faults().abort_after_calls = -1;
  std::atomic<bool> flag{false};
  // The host keeps this pointer and reads the flag at each abort call, which is why a change in
  // mid-command is seen. The flag must outlive the commands that may read it.
  host_.SetAbortFlag(&flag);
  seen.clear();
  During(PF_Cmd_SMART_RENDER, [&](PF_InData* in, void*) {
    seen.push_back(in->inter.abort(in->effect_ref));
    flag = true;
    seen.push_back(in->inter.abort(in->effect_ref));
    return PF_Err_NONE;
  });
  EXPECT_EQ(seen, (std::vector<PF_Err>{0, PF_Interrupt_CANCEL}));
  EXPECT_EQ(host_.counters().abort_calls, 10);
}

// refcon is the array of marks, one per iteration. The marks are atomic because the host may call
// this from several worker threads. Index 6 fails with 31, so a run of 6 succeeds and a run of 10
// doesn't.
PF_Err MarkIteration(void* refcon, A_long, A_long i, A_long) {
  static_cast<std::atomic<int>*>(refcon)[i].fetch_add(1);
  return i == 6 ? 31 : PF_Err_NONE;
}

TEST_F(HostCallbacks, IterateGenericRunsOnTheWorkers) {
  std::atomic<int> marks[10] = {};
  const PF_Err err = During(PF_Cmd_SMART_RENDER, [&](PF_InData* in, void*) {
    return in->utils->iterate_generic(6, marks, MarkIteration);
  });
  EXPECT_EQ(err, PF_Err_NONE);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(marks[i].load(), 1);
  // The count is exclusive: 6 iterations cover indices 0 to 5.
  EXPECT_EQ(marks[6].load(), 0);
  const PF_Err failing = During(PF_Cmd_SMART_RENDER, [&](PF_InData* in, void*) {
    return in->utils->iterate_generic(10, marks, MarkIteration);
  });
  EXPECT_EQ(failing, 31);
  const HostCounters c = host_.counters();
  EXPECT_EQ(c.iterate_calls, 2);
  // 6 + 10: the failure at index 6 sets the result of the second run but doesn't cut it short.
  EXPECT_EQ(c.iterations, 16);
}

TEST_F(HostCallbacks, PlatformDataHasNoMainWindow) {
  During(PF_Cmd_ABOUT, [](PF_InData* in, void*) {
    // Starts as a non-null value, so the null checked below must have been written by the host.
    void* window = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(in->utils->get_platform_data(in->effect_ref, PF_PlatData_MAIN_WND, &window), PF_Err_NONE);
    EXPECT_EQ(window, nullptr);
    EXPECT_NE(in->utils->get_platform_data(in->effect_ref, PF_PlatData_EXE_FILE_PATH_DEPRECATED, &window), 0);
    return PF_Err_NONE;
  });
}

TEST_F(HostCallbacks, AppSuiteColoursAndRenderEngine) {
  host_.SetAppColor(PF_App_Color_TEXT, PF_App_Color{2, 3, 4});
  host_.SetRenderEngine(true);
  During(PF_Cmd_ABOUT, [](PF_InData* in, void*) {
    const void* t = nullptr;
    EXPECT_EQ(in->pica_basicP->AcquireSuite(kPFAppSuite, 1, &t), 0);
    const PF_AppSuite1* app = static_cast<const PF_AppSuite1*>(t);
    PF_App_Color c{};
    EXPECT_EQ(app->PF_AppGetColor(PF_App_Color_TEXT, &c), PF_Err_NONE);
    EXPECT_EQ(c.red, 2);
    EXPECT_EQ(c.blue, 4);
    // This colour was not set by the test, so the host's default comes back. c still held green 3
    // from the call before, which shows that it was overwritten.
    EXPECT_EQ(app->PF_AppGetColor(PF_App_Color_PANEL_BACKGROUND, &c), PF_Err_NONE);
    EXPECT_EQ(c.green, 0x2626);
    PF_Boolean engine = 0;
    EXPECT_EQ(app->PF_IsRenderEngine(&engine), PF_Err_NONE);
    EXPECT_EQ(engine, 1);
    in->pica_basicP->ReleaseSuite(kPFAppSuite, 1);
    return PF_Err_NONE;
  });
}

// ---- entries the host does not serve ------------------------------------------

// One character per 8-byte slot of a table: 'S' an entry the host serves,
// 'T' a trap, '0' a reserved or data slot that must stay zero.
void ExpectSlots(const void* table, const std::string& layout, const char* what) {
  // The tables mix function pointers of many types with plain data, so each slot is copied out as
  // raw bytes. The layout's length decides how far the table is read and must not exceed its real
  // size.
  const auto* bytes = static_cast<const unsigned char*>(table);
  for (size_t i = 0; i < layout.size(); ++i) {
    const void* entry = nullptr;
    std::memcpy(&entry, bytes + i * 8, sizeof entry);
    switch (layout[i]) {
      case 'S': EXPECT_TRUE(entry && !IsTrap(entry)) << what << " slot " << i << " is not served"; break;
      case 'T': EXPECT_TRUE(IsTrap(entry)) << what << " slot " << i << " is not a trap"; break;
      default: EXPECT_EQ(entry, nullptr) << what << " slot " << i << " is not zero"; break;
    }
  }
}

// A failed acquire is reported but doesn't stop the caller, which then gets null. After a success
// the caller owes the release.
const void* Acquired(PF_InData* in, const char* name, int32_t version) {
  const void* table = nullptr;
  EXPECT_EQ(in->pica_basicP->AcquireSuite(name, version, &table), 0) << name;
  return table;
}

TEST_F(HostCallbacks, EveryUnservedEntryIsATrapAndReservedSlotsAreZero) {
  During(PF_Cmd_ABOUT, [](PF_InData* in, void*) {
    auto suite = [in](const char* name, int32_t version, const std::string& layout) {
      ExpectSlots(Acquired(in, name, version), layout, name);
      in->pica_basicP->ReleaseSuite(name, version);
    };
    // Slots count from 0, so the first trap is slot 6, the number the trap test below expects for
    // checkout_layer_audio.
    ExpectSlots(&in->inter, "SSSSSS" "TTT" + std::string(13, '0'), "interaction callbacks");
    // The C-library block ends in an int32 (slot 45), the table in another (68).
    ExpectSlots(in->utils,
                std::string(45, 'T') + "0" + std::string(8, 'T') + "S" "TT" "S" + std::string(10, 'T') + "0",
                "utility callbacks");
    // The served entry standing alone at slot 6 is PF_IsRenderEngine.
    suite(kPFAppSuite, kPFAppSuiteVersion1, "SSSTTTSTTTTTTTT");
    suite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, "TTTTTSTTT");
    suite(kPFWorldSuite, kPFWorldSuiteVersion2, "TTS");
    suite(kPFEffectUISuite, kPFEffectUISuiteVersion1, "S");
    return PF_Err_NONE;
  });
  EXPECT_TRUE(host_.counters().Balanced());

  // The pre-render callbacks are reached through that command's own extra data, so they need a
  // separate script and a real PreRender call.
  g_script = [](PF_Cmd cmd, PF_InData*, PF_OutData*, void* extra) {
    if (cmd == PF_Cmd_SMART_PRE_RENDER) ExpectSlots(static_cast<PF_PreRenderExtra*>(extra)->cb, "TT", "pre-render callbacks");
    return PF_Err_NONE;
  };
  PF_PreRenderOutput out{};
  EXPECT_EQ(host_.PreRender(FrameSpec{}, PF_LRect{0, 0, 4, 4}, &out), PF_Err_NONE);
}

// Calling an entry the host does not serve fails the command, whatever the
// effect returns, and says which table and slot it was.
TEST_F(HostCallbacks, CallingATrapFailsTheCommandAndNamesTheSlot) {
  using Untyped = PF_Err (*)();
  // expect is the exact text the host must record in first_trap, and it must also appear in what
  // is printed to stderr.
  struct Case {
    const char* expect;
    std::function<void(PF_InData*)> call;
  };
  const Case cases[] = {
      {"the interaction callbacks slot 6",
       [](PF_InData* in) {
         PF_LayerAudio audio = nullptr;
         EXPECT_EQ(in->inter.checkout_layer_audio(in->effect_ref, 0, 0, 1, 30, 48000 << 16, 2, 2, 1, &audio),
                   PF_Err_INVALID_CALLBACK);
       }},
      {"the utility callbacks slot 16", [](PF_InData* in) { reinterpret_cast<Untyped>(in->utils->iterate_origin)(); }},
      {"the utility callbacks slot 26", [](PF_InData* in) { reinterpret_cast<Untyped>(in->utils->ansi.atan)(); }},
      {"\"PF AE App Suite\" 1 slot 3",
       [](PF_InData* in) {
         const auto* app = static_cast<const PF_AppSuite1*>(Acquired(in, kPFAppSuite, kPFAppSuiteVersion1));
         // Called through a type without arguments, since reaching the trap is all that matters
         // here and its error comes back through the command.
         reinterpret_cast<Untyped>(app->PF_GetPersonalInfo)();
         // Released so that the trap call is the one thing left that can make the counters
         // unbalanced.
         in->pica_basicP->ReleaseSuite(kPFAppSuite, kPFAppSuiteVersion1);
       }},
      {"\"PF World Suite\" 2 slot 0",
       [](PF_InData* in) {
         const auto* w = static_cast<const PF_WorldSuite2*>(Acquired(in, kPFWorldSuite, kPFWorldSuiteVersion2));
         PF_EffectWorld world{};
         EXPECT_EQ(w->PF_NewWorld(in->effect_ref, 4, 4, 1, PF_PixelFormat_ARGB32, &world), PF_Err_INVALID_CALLBACK);
         in->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
       }},
  };
  for (const Case& c : cases) {
    // Only the first trap is recorded by name, so each case needs fresh counters to see its own
    // slot.
    host_.ResetCounters();
    ::testing::internal::CaptureStderr();
    const PF_Err err = During(PF_Cmd_ABOUT, [&](PF_InData* in, void*) {
      c.call(in);
      // The effect claims success, so the error checked below must come from the host.
      return PF_Err_NONE;
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, PF_Err_INVALID_CALLBACK) << c.expect;
    const HostCounters counters = host_.counters();
    EXPECT_EQ(counters.trap_calls, 1) << c.expect;
    EXPECT_EQ(counters.first_trap, c.expect);
    EXPECT_NE(said.find(c.expect), std::string::npos) << said;
    EXPECT_FALSE(counters.Balanced()) << c.expect;
  }
}

// With heap_fail_nth at 2, the second allocation fails and the third works again, so the fault
// strikes once. The same fault is still set for the About command, where all three allocations
// succeed.
TEST_F(HostCallbacks, HeapFaultIsArmedOnlyDuringTheSmartRender) {
  host_.faults().heap_fail_nth = 2;
  std::vector<bool> got;
  auto body = [&](PF_InData*, void*) {
    for (int i = 0; i < 3; ++i) {
      void* p = HeapAlloc(GetProcessHeap(), 0, 64);
      got.push_back(p != nullptr);
      HeapFree(GetProcessHeap(), 0, p);
    }
    return PF_Err_NONE;
  };
  During(PF_Cmd_SMART_RENDER, body);
  EXPECT_EQ(got, (std::vector<bool>{true, false, true}));
  got.clear();
  During(PF_Cmd_ABOUT, body);
  EXPECT_EQ(got, (std::vector<bool>{true, true, true}));
}

TEST_F(HostCallbacks, RenderFrameSizesTheWorldByTheResultRectangle) {
  PF_PreRenderInput seen_pre{};
  PF_SmartRenderInput seen_render{};
  PF_EffectWorld seen_world{};
  g_script = [&](PF_Cmd cmd, PF_InData* in, PF_OutData*, void* extra) -> PF_Err {
    if (cmd == PF_Cmd_SMART_PRE_RENDER) {
      PF_PreRenderExtra* x = static_cast<PF_PreRenderExtra*>(extra);
      // Copied by value, because the checks run after the command has ended and the host's
      // structures may no longer be there.
      seen_pre = *x->input;
      // 110 - 10 by 70 - 20 gives a world of 100 by 50 with its origin at (10, 20). The larger
      // max_result_rect must not affect the size.
      x->output->result_rect = PF_LRect{10, 20, 110, 70};
      x->output->max_result_rect = PF_LRect{0, 0, 960, 540};
    }
    if (cmd == PF_Cmd_SMART_RENDER) {
      PF_SmartRenderExtra* x = static_cast<PF_SmartRenderExtra*>(extra);
      seen_render = *x->input;
      PF_EffectWorld* w = nullptr;
      if (PF_Err e = x->cb->checkout_output(in->effect_ref, &w)) return e;
      seen_world = *w;
    }
    return PF_Err_NONE;
  };
  FrameSpec frame;
  frame.downsample_x = {1, 2};
  frame.downsample_y = {1, 2};
  frame.depth = 16;
  frame.row_padding_bytes = 8;
  OutputWorld world;
  FrameResult result;
  ASSERT_EQ(host_.RenderFrame(frame, &world, &result), PF_Err_NONE);
  EXPECT_EQ(seen_pre.output_request.rect.right, 960);
  EXPECT_EQ(seen_pre.output_request.rect.bottom, 540);
  EXPECT_EQ(seen_pre.bitdepth, 16);
  EXPECT_EQ(seen_render.bitdepth, 16);
  EXPECT_EQ(seen_world.width, 100);
  EXPECT_EQ(seen_world.height, 50);
  EXPECT_EQ(seen_world.origin_x, 10);
  EXPECT_EQ(seen_world.origin_y, 20);
  // 16 bits in four channels make 8 bytes a pixel, so a row is 800 bytes plus the 8 of padding.
  EXPECT_EQ(seen_world.rowbytes, 100 * 8 + 8);
  EXPECT_EQ(seen_world.world_flags & PF_WorldFlag_DEEP, PF_WorldFlag_DEEP);
  // The effect draws straight into the caller's world, so the caller finds the pixels there after
  // the render.
  EXPECT_EQ(seen_world.data, world.world()->data);
  EXPECT_EQ(host_.counters().output_checkouts, 1);
}

TEST_F(HostCallbacks, DynamicFlagsStartFromTheGlobalFlags) {
  g_script = [](PF_Cmd cmd, PF_InData*, PF_OutData* out, void*) -> PF_Err {
    // Clears one bit and sets none. If the host started from zero instead of the global flags, the
    // result would be zero.
    if (cmd == PF_Cmd_QUERY_DYNAMIC_FLAGS) out->out_flags &= ~PF_OutFlag_NON_PARAM_VARY;
    return PF_Err_NONE;
  };
  A_long flags = 0;
  EXPECT_EQ(host_.QueryDynamicFlags(FrameSpec{}, &flags), PF_Err_NONE);
  EXPECT_EQ(flags, 0x02008024 & ~PF_OutFlag_NON_PARAM_VARY);
}

// Two threads render through one host at the same time. The script has no captures and keeps its
// definitions in locals, so whatever the commands share is inside the host.
TEST_F(HostCallbacks, RenderCommandsFromSeveralThreadsKeepTheirOwnCheckouts) {
  g_script = [](PF_Cmd cmd, PF_InData* in, PF_OutData*, void*) -> PF_Err {
    if (cmd != PF_Cmd_SMART_RENDER) return PF_Err_NONE;
    for (int round = 0; round < 50; ++round) {
      PF_ParamDef defs[4] = {};
      for (int i = 0; i < 4; ++i)
        if (PF_Err e = in->inter.checkout_param(in->effect_ref, i + 1, 0, 1, 1, &defs[i])) return e;
      // Returned in the opposite order to the checkouts, so the host has to match each definition
      // and can't rely on first in, first out.
      for (int i = 3; i >= 0; --i)
        if (PF_Err e = in->inter.checkin_param(in->effect_ref, &defs[i])) return e;
    }
    return PF_Err_NONE;
  };
  auto render = [this] {
    for (int n = 0; n < 5; ++n) {
      OutputWorld world;
      FrameResult result;
      FrameSpec frame;
      frame.width = 16;
      frame.height = 16;
      EXPECT_EQ(host_.RenderFrame(frame, &world, &result), PF_Err_NONE);
    }
  };
  // Started after the script is installed, and joined before the counters are read, so neither is
  // touched while the other thread is working.
  std::thread other(render);
  render();
  other.join();
  const HostCounters c = host_.counters();
  // 2 threads, 5 frames each, 50 rounds a frame and 4 parameters a round make 2000. A lost update
  // in the counters would show up as a smaller number.
  EXPECT_EQ(c.checkouts, 2 * 5 * 50 * 4);
  EXPECT_TRUE(c.Balanced());
}

}  // namespace
}  // namespace emulated_host
