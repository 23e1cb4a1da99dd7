// The smart-render command through the module: what it checks out and back
// in, what it takes from the heap, and its result on every failure path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effect/platform/win_services.h"
#include "tests/effect/entry/fake_host.h"
#include "tests/effect/entry/module_loader.h"

namespace {

using fake::FakeHost;

// The order counts, because the tests compare it element by element with the recorded calls. A
// parameter added to the render command has to be entered here at the position where it is read.
const std::vector<int> kReadIndices = {2,  3,  4,  5,  7,  8,  9,  10, 11, 14,
                                       15, 18, 19, 20, 23, 24, 25, 26, 28};

PF_Err Render(FakeHost& host) {
  return fake::RunCommand(PF_Cmd_SMART_RENDER, &host.in_data, &host.out_data, &host.render_extra);
}

class SmartRenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test calls into a module
    // that did not load.
    ASSERT_NE(fake::Module().effect_main, nullptr);
    PlatformHeapFailNth(0);
    // The heap counters keep running from test to test, so each test looks at differences from
    // this snapshot.
    before_ = PlatformHeapGetStats();
  }
  // Runs even when an ASSERT has ended the test early. An injected failure left switched on would
  // otherwise reach the tests that follow.
  void TearDown() override {
    PlatformHeapFailNth(0);
    PlatformHeapFailFrom(0);
  }
  // Heap activity since the test began.
  uint64_t Allocations() const { return PlatformHeapGetStats().allocations - before_.allocations; }
  uint64_t Frees() const { return PlatformHeapGetStats().frees - before_.frees; }
  int64_t LiveBlocks() const { return PlatformHeapGetStats().live_blocks - before_.live_blocks; }

  PlatformHeapStats before_{};
};

TEST_F(SmartRenderCommand, ChecksOutNineteenParametersAndReturnsEveryOne) {
  FakeHost host;
  // Three different values, so that mixing up time, step and scale would be noticed.
  host.in_data.current_time = 48;
  host.in_data.time_step = 2;
  host.in_data.time_scale = 24;
  EXPECT_EQ(Render(host), PF_Err_NONE);
  EXPECT_EQ(host.checked_out, kReadIndices);
  EXPECT_EQ(host.checked_in, kReadIndices);
  EXPECT_EQ(host.Outstanding(), 0);
  EXPECT_EQ(host.bad_checkins, 0);
  for (size_t i = 0; i < host.checkout_times.size(); ++i) {
    EXPECT_EQ(host.checkout_times[i], 48);
    EXPECT_EQ(host.checkout_steps[i], 2);
    EXPECT_EQ(host.checkout_scales[i], 24u);
  }
  // Whatever the frame took from the heap has been returned by the time the command ends; nothing
  // is kept for the next frame.
  EXPECT_EQ(LiveBlocks(), 0);
  EXPECT_GE(Allocations(), 2u);  // at least the two work blocks
  EXPECT_EQ(host.CountAcquired(kPFWorldSuite), 1);
  EXPECT_EQ(host.released, host.acquired);
}

TEST_F(SmartRenderCommand, NeverWritesOutData) {
  FakeHost host;
  std::memset(&host.out_data, 0x3C, sizeof(host.out_data));
  PF_OutData before;
  // Copies raw bytes, padding included, because the comparison below covers the whole structure.
  std::memcpy(&before, &host.out_data, sizeof(before));
  EXPECT_EQ(Render(host), PF_Err_NONE);
  EXPECT_EQ(std::memcmp(&before, &host.out_data, sizeof(before)), 0);
}

TEST_F(SmartRenderCommand, CheckoutFailureAtLineColorReturnsThirteen) {
  FakeHost host;
  // Index 20 is the fourteenth entry of kReadIndices, so thirteen parameters are held when the
  // checkout fails, and exactly those must go back.
  host.checkout_fail_index = 20;
  host.checkout_fail_code = PF_Err_INTERNAL_STRUCT_DAMAGED;
  EXPECT_EQ(Render(host), PF_Err_INTERNAL_STRUCT_DAMAGED);
  const std::vector<int> before_line_color(kReadIndices.begin(), kReadIndices.begin() + 13);
  EXPECT_EQ(host.checked_in, before_line_color);
  EXPECT_EQ(host.checked_in.size(), 13u);
  EXPECT_EQ(host.Outstanding(), 0);
  // Parameters are read before the work blocks and the world suite are obtained, so a failure at
  // this point has neither to undo.
  EXPECT_EQ(Allocations(), 0u);
  EXPECT_TRUE(host.acquired.empty());
}

TEST_F(SmartRenderCommand, CheckoutFailureAtTheFirstIndexReturnsNothing) {
  FakeHost host;
  host.checkout_fail_index = 2;
  host.checkout_fail_code = PF_Err_OUT_OF_MEMORY;
  EXPECT_EQ(Render(host), PF_Err_OUT_OF_MEMORY);
  EXPECT_TRUE(host.checked_in.empty());
  EXPECT_EQ(host.Outstanding(), 0);
}

TEST_F(SmartRenderCommand, OutputCheckoutFailureChecksOutNothing) {
  FakeHost host;
  // The output is checked out before the parameters. The host's own code, here a cancel, has to
  // come back unchanged.
  host.checkout_output_error = PF_Interrupt_CANCEL;
  EXPECT_EQ(Render(host), PF_Interrupt_CANCEL);
  EXPECT_TRUE(host.checked_out.empty());
  EXPECT_EQ(Allocations(), 0u);
}

// Outputs with nothing to draw: null, no pixels, no width, no height.
class EmptyOutput : public SmartRenderCommand, public ::testing::WithParamInterface<int> {};

TEST_P(EmptyOutput, ReturnsZeroWithEverythingCheckedInAndNoHeap) {
  FakeHost host;
  // Each case is a different way for the output to have no pixels; the negative width must be
  // treated like zero.
  switch (GetParam()) {
    case 0: host.output_is_null = true; break;
    case 1: host.world.data = nullptr; break;
    case 2: host.MakeWorld(0, 6, 0); break;
    case 3: host.MakeWorld(8, 0, 1); break;
    case 4: host.MakeWorld(-3, 6, 0); break;
  }
  EXPECT_EQ(Render(host), PF_Err_NONE);
  // The parameters are still read and returned in full. The empty output is noticed after that,
  // but before the pixel format query and the work blocks.
  EXPECT_EQ(host.checked_in, kReadIndices);
  EXPECT_EQ(host.Outstanding(), 0);
  EXPECT_EQ(Allocations(), 0u);
  EXPECT_EQ(host.pixel_format_queries, 0);
  EXPECT_TRUE(host.acquired.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, EmptyOutput, ::testing::Values(0, 1, 2, 3, 4));

// The first or the second work block cannot be had.
class BlockAllocationFailure : public SmartRenderCommand,
                               public ::testing::WithParamInterface<int> {};

TEST_P(BlockAllocationFailure, ReturnsOutOfMemoryAndFreesTheOther) {
  FakeHost host;
  // Fails one single request, the first or the second. Both blocks are requested even if the first
  // is refused, which is why exactly one allocation succeeds in either case.
  PlatformHeapFailNth(static_cast<uint64_t>(GetParam()));
  EXPECT_EQ(Render(host), PF_Err_OUT_OF_MEMORY);
  PlatformHeapFailNth(0);
  EXPECT_EQ(PlatformHeapGetStats().failures - before_.failures, 1u);
  EXPECT_EQ(Allocations(), 1u);  // the block that succeeded...
  EXPECT_EQ(Frees(), 1u);        // ...is freed again
  EXPECT_EQ(LiveBlocks(), 0);
  EXPECT_EQ(host.checked_in, kReadIndices);
  EXPECT_EQ(host.Outstanding(), 0);
  EXPECT_EQ(host.released, host.acquired);

  // Not a growth failure: the next frame is not told about it.
  FakeHost next;
  EXPECT_EQ(Render(next), PF_Err_NONE);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockAllocationFailure, ::testing::Values(1, 2));

TEST_F(SmartRenderCommand, GrowthFailureDuringTheFrameIsReportedOnce) {
  {
    FakeHost host;
    // Requests one and two succeed and the third and later ones fail, so the frame starts and then
    // runs out of memory while its arrays grow.
    PlatformHeapFailFrom(3);  // both work blocks, then no array can grow
    EXPECT_EQ(Render(host), PF_Err_OUT_OF_MEMORY);
    PlatformHeapFailFrom(0);
    EXPECT_GT(PlatformHeapGetStats().failures - before_.failures, 0u);
    EXPECT_EQ(host.Outstanding(), 0);
  }
  EXPECT_EQ(LiveBlocks(), 0);
  FakeHost next;
  // The growth failure belongs to the frame that met it. If its mark were not cleared on
  // reporting, this healthy frame would return out of memory as well.
  EXPECT_EQ(Render(next), PF_Err_NONE);
}

TEST_F(SmartRenderCommand, AbortCodeIsTheResult) {
  FakeHost host;
  host.abort_code = PF_Interrupt_CANCEL;
  EXPECT_EQ(Render(host), PF_Interrupt_CANCEL);
  // At least one call proves that the code came from the abort check. Parameters and heap blocks
  // have to be returned on this path too.
  EXPECT_GE(host.abort_calls, 1);
  EXPECT_EQ(host.checked_in, kReadIndices);
  EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(SmartRenderCommand, WithoutTheWorldSuiteStillRenders) {
  FakeHost host;
  host.RemoveSuite(kPFWorldSuite);
  EXPECT_EQ(Render(host), PF_Err_NONE);
  EXPECT_TRUE(host.released.empty());
  EXPECT_EQ(host.checked_in, kReadIndices);
}

TEST_F(SmartRenderCommand, FailingPixelFormatQueryStillReleasesTheSuite) {
  FakeHost host;
  // A format query that fails does not fail the render, but the suite was acquired by then and has
  // to be released.
  host.pixel_format_error = PF_Err_BAD_CALLBACK_PARAM;
  EXPECT_EQ(Render(host), PF_Err_NONE);
  EXPECT_EQ(host.pixel_format_queries, 1);
  EXPECT_EQ(host.CountReleased(kPFWorldSuite), 1);
}

TEST_F(SmartRenderCommand, MissingRenderCallbacksAreRefusedBeforeAnyCheckout) {
  FakeHost host;
  host.render_callbacks.checkout_output = nullptr;
  EXPECT_EQ(Render(host), PF_Err_INVALID_CALLBACK);
  EXPECT_EQ(fake::RunCommand(PF_Cmd_SMART_RENDER, &host.in_data, &host.out_data, nullptr),
            PF_Err_INVALID_CALLBACK);
  // Covers both calls above, since they share one host: neither the missing callback nor the null
  // extra got as far as reading a parameter.
  EXPECT_TRUE(host.checked_out.empty());
}

}  // namespace
