// Every way the host can fail the effect, one case at a time, through the
// emulated host and the built module: each parameter check-out failing in
// the smart render, the pre-render and the dynamic flags; each suite, suite
// function and callback withheld from each command; the n-th heap request
// failing for every n of a small frame with bubbles; abort at every abort
// check. After every case the host's counters say every check-out was
// checked in and every suite released, and the heap holds no more blocks
// than before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

#ifdef NERILUNE_MODULE_PATH

// The indices the smart render reads, in the order it checks them out.
constexpr int kReadParams[19] = {2, 3, 4, 5, 7, 8, 9, 10, 11, 14, 15, 18, 19, 20, 23, 24, 25, 26, 28};

class FaultMatrix : public ModuleTest {
 protected:
  // A smart render alone (no dynamic flags or pre-render), so the counters
  // and the heap figures belong to it.
  PF_Err SmartRenderOnly(const emulated_host::FrameSpec& frame, emulated_host::OutputWorld* world) {
    emulated_host::WorldLayout layout;
    layout.width = frame.width;
    layout.height = frame.height;
    layout.depth = frame.depth;
    layout.fill_byte = frame.fill_byte;
    layout.row_padding_bytes = frame.row_padding_bytes;
    if (!world->Allocate(layout)) return -1;
    return host_.SmartRender(frame, PF_LRect{0, 0, frame.width, frame.height}, world);
  }

  // Pixels of a clean render of the frame with the host's current values.
  std::string CleanPixels(const emulated_host::FrameSpec& frame) {
    const emulated_host::HostFaults saved = host_.faults();
    host_.faults() = emulated_host::HostFaults{};
    emulated_host::OutputWorld world;
    EXPECT_EQ(SmartRenderOnly(frame, &world), PF_Err_NONE);
    host_.faults() = saved;
    return PixelBytes(world);
  }
};

// ---- check-outs --------------------------------------------------------------------------

TEST_F(FaultMatrix, SmartRenderCheckoutFailureAtEveryIndexReturnsItsCode) {
  for (int index = 0; index < 29; ++index) {
    host_.faults() = emulated_host::HostFaults{};
    host_.faults().fail_checkout_index = index;
    host_.faults().checkout_error = 1000 + index;
    host_.ResetCounters();
    const PlatformHeapStats before = PlatformHeapGetStats();
    emulated_host::OutputWorld world;
    const emulated_host::FrameSpec frame = SmallFrame(16);
    const PF_Err err = SmartRenderOnly(frame, &world);
    const PlatformHeapStats after = PlatformHeapGetStats();
    const emulated_host::HostCounters c = host_.counters();
    EXPECT_TRUE(c.Balanced()) << index;
    EXPECT_EQ(after.live_blocks, before.live_blocks) << index;

    int position = -1;  // where the index stands in the render's check-out order
    for (int k = 0; k < 19; ++k)
      if (kReadParams[k] == index) position = k;
    if (position < 0) {
      // Never checked out, so its failure is never seen.
      EXPECT_EQ(err, PF_Err_NONE) << index;
      EXPECT_EQ(c.checkouts, 19) << index;
      continue;
    }
    EXPECT_EQ(err, 1000 + index);
    EXPECT_EQ(c.checkouts, position) << index;  // the ones before it, all checked in again
    EXPECT_EQ(c.failed_checkouts, 1) << index;
    EXPECT_EQ(after.allocations, before.allocations) << index << ": no working memory taken";
    EXPECT_EQ(PixelBytes(world), std::string(PixelBytes(world).size(), '\xFF')) << index << ": nothing drawn";
  }
}

TEST_F(FaultMatrix, PreRenderCheckoutFailureAtEveryIndexStillAnswers) {
  for (int mode : {1, 2}) {
    for (int index = 0; index < 29; ++index) {
      ASSERT_EQ(host_.ParamsSetup(), PF_Err_NONE);
      SetFloat(host_, 28, mode);
      host_.faults() = emulated_host::HostFaults{};
      host_.faults().fail_checkout_index = index;
      host_.ResetCounters();
      const int64_t live = LiveBlocks();
      PF_PreRenderOutput out{};
      const emulated_host::FrameSpec frame = SmallFrame(16);
      EXPECT_EQ(host_.PreRender(frame, PF_LRect{-10, -5, 5000, 5000}, &out), PF_Err_NONE) << index;
      EXPECT_EQ(out.result_rect.left, 0);
      EXPECT_EQ(out.result_rect.right, frame.width);
      EXPECT_EQ(out.result_rect.bottom, frame.height);
      EXPECT_EQ(out.max_result_rect.right, frame.width);
      // Only "Output" is read; without it the output is not known to be solid.
      const bool solid = index != 28 && mode != 2;
      EXPECT_EQ(out.solid != 0, solid) << "index " << index << " mode " << mode;
      EXPECT_TRUE(host_.counters().Balanced()) << index;
      EXPECT_EQ(LiveBlocks(), live) << index;
    }
  }
}

TEST_F(FaultMatrix, DynamicFlagsCheckoutFailureAtEveryIndexStillAnswers) {
  SetFloat(host_, 24, 0.0);  // "Evolution Speed" 0 and no keys: frames do not vary
  for (int index = 0; index < 29; ++index) {
    host_.faults() = emulated_host::HostFaults{};
    host_.faults().fail_checkout_index = index;
    host_.ResetCounters();
    A_long flags = 0;
    EXPECT_EQ(host_.QueryDynamicFlags(SmallFrame(), &flags), PF_Err_NONE) << index;
    // Without "Evolution Speed" the frames must be taken as varying.
    EXPECT_EQ((flags & PF_OutFlag_NON_PARAM_VARY) != 0, index == 24) << index;
    EXPECT_TRUE(host_.counters().Balanced()) << index;
  }
}

// ---- suites, suite functions and callbacks withheld --------------------------------------

const char* const kSuites[] = {"PF AE App Suite",       "PF Effect UI Suite",     "PF Param Utils Suite",
                               "PF World Suite",        "PF Effect Custom UI Suite", "DRAWBOT Draw Suite",
                               "DRAWBOT Supplier Suite", "DRAWBOT Surface Suite"};
const char* const kFunctions[] = {"PF_AppGetColor", "PF_IsRenderEngine", "PF_SetOptionsButtonName",
                                  "PF_GetKeyframeCount", "PF_GetPixelFormat"};
const unsigned kCallbacks[] = {
    emulated_host::kCallbackCheckoutParam, emulated_host::kCallbackCheckinParam, emulated_host::kCallbackAddParam,
    emulated_host::kCallbackAbort,         emulated_host::kCallbackProgress,     emulated_host::kCallbackRegisterUi,
    emulated_host::kCallbackIterateGeneric, emulated_host::kCallbackGetPlatformData, emulated_host::kCallbackUtils,
    emulated_host::kCallbackBasicSuite,    emulated_host::kCallbackAcquireSuite,  emulated_host::kCallbackCheckoutOutput};

struct Withheld {
  std::string what;
  std::string suite;     // withheld or handed out without a table
  bool null_table = false;
  std::string function;  // a suite entry left null
  unsigned callbacks = 0;

  bool Suite(const char* name) const { return suite == name; }
  bool Function(const char* name) const { return function == name; }
  bool Callback(unsigned bit) const { return (callbacks & bit) != 0; }
  // No suite at all can be acquired.
  bool NoSuites() const {
    return Callback(emulated_host::kCallbackBasicSuite) || Callback(emulated_host::kCallbackAcquireSuite);
  }
};

std::vector<Withheld> AllWithholdings() {
  std::vector<Withheld> all;
  for (const char* s : kSuites) {
    all.push_back({std::string("suite ") + s + " withheld", s, false, "", 0});
    all.push_back({std::string("suite ") + s + " without a table", s, true, "", 0});
  }
  for (const char* f : kFunctions) all.push_back({std::string("function ") + f, "", false, f, 0});
  for (unsigned bit : kCallbacks) all.push_back({"callback bit " + std::to_string(bit), "", false, "", bit});
  return all;
}

class Withholding : public FaultMatrix {
 protected:
  void Arm(const Withheld& w) {
    host_.faults() = emulated_host::HostFaults{};
    if (!w.suite.empty()) {
      if (w.null_table)
        host_.faults().null_suites.insert(w.suite);
      else
        host_.faults().withheld_suites.insert(w.suite);
    }
    if (!w.function.empty()) host_.faults().withheld_functions.insert(w.function);
    host_.faults().withheld_callbacks = w.callbacks;
    host_.ResetCounters();
  }
  // Balanced check-outs, suites and heap. A suite the host "grants"
  // without a table was never usable, and the effect releases only suites
  // it got a table for; the host still counts that grant, so for that one
  // suite alone a missing release is expected.
  void ExpectBalanced(const Withheld& w, int64_t live) {
    const emulated_host::HostCounters c = host_.counters();
    EXPECT_EQ(LiveBlocks(), live) << w.what;
    if (!w.null_table) {
      EXPECT_TRUE(c.Balanced()) << w.what;
      return;
    }
    EXPECT_EQ(c.checkouts, c.checkins) << w.what;
    EXPECT_EQ(c.leaked_checkouts, 0) << w.what;
    EXPECT_EQ(c.bad_releases, 0) << w.what;
    for (const auto& [key, count] : c.acquires) {
      const auto released = c.releases.find(key);
      const long n = released == c.releases.end() ? 0 : released->second;
      if (key.rfind(w.suite + "/", 0) == 0)
        EXPECT_LE(n, count) << w.what;
      else
        EXPECT_EQ(n, count) << w.what << ": " << key;
    }
  }
};

TEST_F(Withholding, SmartRenderRefusesOnlyWithoutItsCheckOutsAndOtherwiseDrawsTheSameFrame) {
  UseSmallCells(host_);
  // 16 bits: the deep flag alone already tells the depth, so a missing
  // World suite must not change a single pixel.
  const emulated_host::FrameSpec frame = SmallFrame(16);
  const std::string clean = CleanPixels(frame);
  for (const Withheld& w : AllWithholdings()) {
    Arm(w);
    const int64_t live = LiveBlocks();
    emulated_host::OutputWorld world;
    const PF_Err err = SmartRenderOnly(frame, &world);
    ExpectBalanced(w, live);
    const bool refused = w.Callback(emulated_host::kCallbackCheckoutParam) ||
                         w.Callback(emulated_host::kCallbackCheckinParam) ||
                         w.Callback(emulated_host::kCallbackCheckoutOutput);
    if (refused) {
      EXPECT_EQ(err, PF_Err_INVALID_CALLBACK) << w.what;
      EXPECT_EQ(host_.counters().checkouts, 0) << w.what;
    } else {
      EXPECT_EQ(err, PF_Err_NONE) << w.what;
      EXPECT_TRUE(PixelBytes(world) == clean) << w.what << ": the frame changed";
    }
  }
}

TEST_F(Withholding, ParameterSetUpFailsOnlyWithoutAddParamOrTheOptionsButtonAndRowDrawing) {
  for (const Withheld& w : AllWithholdings()) {
    Arm(w);
    const int64_t live = LiveBlocks();
    const PF_Err err = host_.ParamsSetup();
    ExpectBalanced(w, live);
    const bool no_ui = w.Suite("PF Effect UI Suite") || w.Function("PF_SetOptionsButtonName") || w.NoSuites() ||
                       w.Callback(emulated_host::kCallbackRegisterUi);
    if (w.Callback(emulated_host::kCallbackAddParam)) {
      EXPECT_EQ(err, PF_Err_INVALID_CALLBACK) << w.what;
      EXPECT_EQ(host_.params().count(), 1) << w.what << ": nothing may be added";
    } else {
      EXPECT_EQ(err, no_ui ? PF_Err_INVALID_CALLBACK : PF_Err_NONE) << w.what;
      EXPECT_EQ(host_.params().count(), 29) << w.what;
      EXPECT_EQ(host_.params_setup().num_params, 29) << w.what;
    }
  }
  host_.faults() = emulated_host::HostFaults{};
  ASSERT_EQ(host_.ParamsSetup(), PF_Err_NONE);
}

TEST_F(Withholding, NegotiationAlwaysAnswersAndFallsBackToTheCautiousAnswer) {
  SetFloat(host_, 24, 0.0);
  for (const Withheld& w : AllWithholdings()) {
    Arm(w);
    const int64_t live = LiveBlocks();
    A_long flags = 0;
    EXPECT_EQ(host_.QueryDynamicFlags(SmallFrame(), &flags), PF_Err_NONE) << w.what;
    const bool no_params = w.Callback(emulated_host::kCallbackCheckoutParam) ||
                           w.Callback(emulated_host::kCallbackCheckinParam);
    const bool no_keys = w.Suite("PF Param Utils Suite") || w.Function("PF_GetKeyframeCount") || w.NoSuites();
    EXPECT_EQ((flags & PF_OutFlag_NON_PARAM_VARY) != 0, no_params || no_keys) << w.what;
    PF_PreRenderOutput out{};
    EXPECT_EQ(host_.PreRender(SmallFrame(), PF_LRect{0, 0, 48, 32}, &out), PF_Err_NONE) << w.what;
    EXPECT_EQ(out.solid != 0, !no_params) << w.what;
    EXPECT_EQ(out.result_rect.right, 48) << w.what;
    ExpectBalanced(w, live);
  }
}

TEST_F(Withholding, EventsAndAboutNeverFail) {
  PF_EventExtra draw{};
  draw.contextH = reinterpret_cast<PF_ContextH>(&draw);
  draw.e_type = PF_Event_DRAW;
  draw.effect_win.index = 1;
  draw.effect_win.area = PF_EA_CONTROL;
  draw.effect_win.current_frame = PF_Rect{0, 0, 240, 60};
  // The first drawing event converts the banner once for the process;
  // that buffer stays by design, so it is made before counting.
  {
    PF_OutData out{};
    PF_EventExtra first = draw;
    ASSERT_EQ(host_.SendCommand(PF_Cmd_EVENT, SmallFrame(), &out, &first, nullptr), PF_Err_NONE);
  }
  for (const Withheld& w : AllWithholdings()) {
    Arm(w);
    const int64_t live = LiveBlocks();
    PF_OutData out{};
    PF_EventExtra event = draw;
    EXPECT_EQ(host_.SendCommand(PF_Cmd_EVENT, SmallFrame(), &out, &event, nullptr), PF_Err_NONE) << w.what;
    for (PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_DO_DIALOG}) {
      std::string message;
      EXPECT_EQ(host_.About(cmd, &message), PF_Err_NONE) << w.what;
      // No dialog can open on this host, so the host is left the text.
      EXPECT_NE(message.find("Nerilune"), std::string::npos) << w.what;
    }
    ExpectBalanced(w, live);
  }
}

// ---- heap requests -------------------------------------------------------------------------

// Every heap request of a small frame with bubbles fails once, in turn. A
// failure of one of the two frame blocks gives 4 without touching the flag;
// any later one is a failed growth, recorded in the frame's own workspace
// (and the flag): the completed frame turns it into 4 and clears the flag,
// so the next clean frame gives 0.
TEST_F(FaultMatrix, EveryHeapRequestOfASmallFrameWithBubblesFailingInTurn) {
  UseSmallCells(host_);
  host_.SetThreadCount(1);  // one order of requests, so n names the same request each run
  const emulated_host::FrameSpec frame = SmallFrame(16);
  const PlatformHeapStats first = PlatformHeapGetStats();
  emulated_host::OutputWorld clean_world;
  ASSERT_EQ(SmartRenderOnly(frame, &clean_world), PF_Err_NONE);
  const uint64_t requests = PlatformHeapGetStats().allocations - first.allocations;
  ASSERT_GT(requests, 20u) << "the frame should need a fair number of arrays";
  std::printf("a frame of %dx%d needs %llu heap requests\n", frame.width, frame.height,
              static_cast<unsigned long long>(requests));

  for (uint64_t n = 1; n <= requests + 1; ++n) {
    host_.faults() = emulated_host::HostFaults{};
    host_.faults().heap_fail_nth = n;
    host_.ResetCounters();
    const PlatformHeapStats before = PlatformHeapGetStats();
    emulated_host::OutputWorld world;
    const PF_Err err = SmartRenderOnly(frame, &world);
    const PlatformHeapStats after = PlatformHeapGetStats();
    EXPECT_TRUE(host_.counters().Balanced()) << n;
    EXPECT_EQ(after.live_blocks, before.live_blocks) << n;
    if (n <= requests) {
      EXPECT_EQ(after.failures - before.failures, 1u) << n;
      EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY) << n;
    } else {
      EXPECT_EQ(err, PF_Err_NONE) << n << ": beyond the frame's requests nothing fails";
    }
    host_.faults() = emulated_host::HostFaults{};
    emulated_host::OutputWorld again;
    EXPECT_EQ(SmartRenderOnly(frame, &again), PF_Err_NONE) << n << ": the flag must have been cleared";
    if (HasFailure()) break;
  }
}

// The same with both worker threads and the float output, where the order
// of requests changes from run to run: every outcome must still be 4.
TEST_F(FaultMatrix, HeapRequestsFailingOnTwoThreadsInFloat) {
  UseSmallCells(host_);
  const emulated_host::FrameSpec frame = SmallFrame(32);
  const PlatformHeapStats first = PlatformHeapGetStats();
  emulated_host::OutputWorld clean_world;
  ASSERT_EQ(SmartRenderOnly(frame, &clean_world), PF_Err_NONE);
  const uint64_t requests = PlatformHeapGetStats().allocations - first.allocations;
  for (uint64_t n = 1; n <= requests; n += 3) {
    host_.faults() = emulated_host::HostFaults{};
    host_.faults().heap_fail_nth = n;
    host_.ResetCounters();
    const int64_t live = LiveBlocks();
    emulated_host::OutputWorld world;
    const PF_Err err = SmartRenderOnly(frame, &world);
    EXPECT_TRUE(err == PF_Err_OUT_OF_MEMORY || err == PF_Err_NONE) << n << ": " << err;
    EXPECT_TRUE(host_.counters().Balanced()) << n;
    EXPECT_EQ(LiveBlocks(), live) << n;
    host_.faults() = emulated_host::HostFaults{};
    emulated_host::OutputWorld again;
    EXPECT_EQ(SmartRenderOnly(frame, &again), PF_Err_NONE) << n;
    if (HasFailure()) break;
  }
}

// A growth that fails before an abort: the abort's code comes back, and the
// failure stays with the aborted frame: the next frames, which lost nothing,
// complete with 0 (a host may render them at the same time as others).
TEST_F(FaultMatrix, GrowthFailureThenAbortStaysWithTheAbortedFrame) {
  UseTinyBlocks(host_);
  host_.SetThreadCount(1);
  const emulated_host::FrameSpec frame = SmallFrame(16, 32, 16);  // two blocks
  const emulated_host::FrameSpec pixel = SmallFrame(16, 1, 1);
  // The requests made up to the third abort check (the start of the second
  // block): a failure among them either ends the first block's construction
  // (4 at once) or hits its shading (the abort comes first).
  host_.faults().abort_after_calls = 2;
  const PlatformHeapStats first = PlatformHeapGetStats();
  emulated_host::OutputWorld probe;
  ASSERT_EQ(SmartRenderOnly(frame, &probe), PF_Interrupt_CANCEL);
  const uint64_t requests = PlatformHeapGetStats().allocations - first.allocations;
  std::printf("%llu heap requests before the abort\n", static_cast<unsigned long long>(requests));
  int aborted_after_growth_failure = 0;
  for (uint64_t n = 3; n <= requests + 1; ++n) {
    host_.faults() = emulated_host::HostFaults{};
    host_.faults().heap_fail_nth = n;
    host_.faults().abort_after_calls = 2;
    const PlatformHeapStats before = PlatformHeapGetStats();
    emulated_host::OutputWorld world;
    const PF_Err err = SmartRenderOnly(frame, &world);
    const bool failed = PlatformHeapGetStats().failures != before.failures;
    host_.faults() = emulated_host::HostFaults{};
    emulated_host::OutputWorld next, after_that;
    const PF_Err next_err = SmartRenderOnly(pixel, &next);
    const PF_Err then_err = SmartRenderOnly(pixel, &after_that);
    if (!failed) {
      EXPECT_EQ(err, PF_Interrupt_CANCEL) << n;
      EXPECT_EQ(next_err, PF_Err_NONE) << n;
    } else if (err == PF_Interrupt_CANCEL) {
      ++aborted_after_growth_failure;
      EXPECT_EQ(next_err, PF_Err_NONE) << n << ": another frame's failure";
    } else {
      EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY) << n;
      EXPECT_EQ(next_err, PF_Err_NONE) << n;
    }
    EXPECT_EQ(then_err, PF_Err_NONE) << n;
    EXPECT_EQ(PlatformHeapGetStats().live_blocks, before.live_blocks) << n;
    if (HasFailure()) break;
  }
  EXPECT_GT(aborted_after_growth_failure, 0) << "no growth failure happened in the first block's shading";
}

// ---- abort -------------------------------------------------------------------------------

// Abort at every check of a frame of several blocks and batches: that code
// comes back, everything is returned, and every pixel is either untouched
// or already the finished frame's.
TEST_F(FaultMatrix, AbortAtEveryCheckKeepsWhatWasDrawn) {
  UseTinyBlocks(host_);
  const emulated_host::FrameSpec frame = SmallFrame(16);
  host_.ResetCounters();
  const std::string clean = CleanPixels(frame);
  const long checks = host_.counters().abort_calls;
  ASSERT_GE(checks, 6) << "the frame should have several blocks";
  size_t previously_written = 0;
  for (long k = 0; k < checks; ++k) {
    host_.faults() = emulated_host::HostFaults{};
    host_.faults().abort_after_calls = k;
    host_.faults().abort_code = 700 + static_cast<PF_Err>(k);
    host_.ResetCounters();
    const PlatformHeapStats before = PlatformHeapGetStats();
    emulated_host::OutputWorld world;
    EXPECT_EQ(SmartRenderOnly(frame, &world), 700 + k);
    EXPECT_EQ(host_.counters().abort_calls, k + 1) << "no work after the abort was seen";
    EXPECT_TRUE(host_.counters().Balanced()) << k;
    EXPECT_EQ(PlatformHeapGetStats().live_blocks, before.live_blocks) << k;
    const std::string got = PixelBytes(world);
    size_t written = 0, wrong = 0;
    for (size_t p = 0; p < got.size(); p += 8) {
      if (got.compare(p, 8, std::string(8, '\xFF')) == 0) continue;
      ++written;
      if (got.compare(p, 8, clean, p, 8) != 0) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << k << ": pixels written before the abort differ from the finished frame";
    EXPECT_GE(written, previously_written) << k << ": a later abort keeps at least as much";
    if (k == 0) {
      EXPECT_EQ(written, 0u);
    }
    previously_written = written;
  }
  EXPECT_GT(previously_written, 0u);
}

#else
TEST(FaultMatrix, NeedsTheBuiltModule) { GTEST_SKIP() << "the effect module is not part of this build"; }
#endif

}  // namespace
}  // namespace reliability
