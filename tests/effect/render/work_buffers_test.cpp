// The growable array's growth rule, defaults and failure behaviour, the
// frame release, and the claim of the passes' scratch entries.
#include "effect/render/work_buffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "effect/platform/win_services.h"

namespace {

// Clears the fault hook and the flag whatever a test leaves behind.
class WorkBuffersTest : public ::testing::Test {
 protected:
  // Both the fault hook and the failure flag are global, so they are reset before a test as well
  // as after it. An argument of 0 turns the hook off.
  void SetUp() override {
    PlatformHeapFailNth(0);
    g_allocation_failed.store(0);
  }
  void TearDown() override {
    PlatformHeapFailNth(0);
    g_allocation_failed.store(0);
  }
};

// ---- growth rule -------------------------------------------------------------------
struct CapacityCase {
  uint64_t n;
  uint64_t capacity;
};

// The first base brings the reset of hook and flag, the second supplies GetParam(), so each
// capacity case runs with a working heap.
class GrowthRuleTest : public WorkBuffersTest, public ::testing::WithParamInterface<CapacityCase> {};

// The array starts empty in each case, so the capacity must come from the growth rule alone and
// not from an earlier size.
TEST_P(GrowthRuleTest, ResizeFromEmptyFollowsSixteenThenHalfPlusSixteen) {
  GrowArray<double> a{};
  GrowResize(a, GetParam().n);
  EXPECT_EQ(a.size, GetParam().n);
  EXPECT_EQ(a.capacity, GetParam().capacity);
  EXPECT_NE(a.data, nullptr);
  GrowRelease(a);
}

// Each step adds half the old capacity plus 16: 0 gives 16, 16 + 8 + 16 = 40, 40 + 20 + 16 = 76,
// 76 + 38 + 16 = 130. The cases sit on both sides of these limits. A request for 100 ends at 130
// because the steps repeat until the size fits, rather than allocating exactly 100.
INSTANTIATE_TEST_SUITE_P(Capacities, GrowthRuleTest,
                         ::testing::Values(CapacityCase{1, 16}, CapacityCase{10, 16},
                                           CapacityCase{16, 16}, CapacityCase{17, 40},
                                           CapacityCase{40, 40}, CapacityCase{41, 76},
                                           CapacityCase{76, 76}, CapacityCase{77, 130},
                                           CapacityCase{100, 130}, CapacityCase{130, 130}));

// Growing in two calls must end at the same capacity as asking an empty array for 17 at once.
TEST_F(WorkBuffersTest, GrowingPastSixteenGivesForty) {
  GrowArray<int32_t> a{};
  GrowResize(a, 16);
  ASSERT_EQ(a.capacity, 16u);
  GrowResize(a, 17);
  EXPECT_EQ(a.capacity, 40u);
  EXPECT_EQ(a.size, 17u);
  GrowRelease(a);
}

// Elements hold 100 to 109, so a value tells which slot it came from. After 10, 5, 8 the slots 0
// to 4 keep their values, 5 to 7 are zeroed and 8 still holds 108. Reading past the size is valid
// here because the capacity stays 16.
TEST_F(WorkBuffersTest, ShrinkKeepsMemoryAndRegrowZeroesOnlyTheNewTail) {
  GrowArray<double> a{};
  GrowResize(a, 10);
  for (int i = 0; i < 10; ++i) a.data[i] = 100.0 + i;
  double* const before = a.data;
  GrowResize(a, 5);
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.capacity, 16u);
  EXPECT_EQ(a.data, before);
  EXPECT_EQ(a.data[7], 107.0);  // beyond the size, untouched
  GrowResize(a, 8);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.data[i], 100.0 + i) << i;
  for (int i = 5; i < 8; ++i) EXPECT_EQ(a.data[i], 0.0) << i;
  EXPECT_EQ(a.data[8], 108.0);  // not part of the regrown range
  EXPECT_EQ(a.data, before);
  GrowRelease(a);
}

TEST_F(WorkBuffersTest, AssignZeroOnEmptyArrayAllocatesNothing) {
  // The heap counters run across tests, so only the difference from this snapshot means something.
  const PlatformHeapStats before = PlatformHeapGetStats();
  GrowArray<uint8_t> a{};
  GrowAssign(a, 0, uint8_t{7});
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.capacity, 0u);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(PlatformHeapGetStats().allocations, before.allocations);
}

TEST_F(WorkBuffersTest, AssignSetsEveryElement) {
  GrowArray<int32_t> a{};
  GrowResize(a, 3);
  // Unlike a resize, assigning also overwrites the three elements already there. Going from 3 to
  // 20 passes the first capacity of 16 as well, so the fill is checked across a reallocation.
  GrowAssign(a, 20, int32_t{-4});
  ASSERT_EQ(a.size, 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a.data[i], -4);
  GrowRelease(a);
}

TEST_F(WorkBuffersTest, NewCellSiteHasNeutralMultipliersAndOtherwiseZero) {
  GrowArray<CellSite> a{};
  GrowResize(a, 3);
  ASSERT_EQ(a.size, 3u);
  const CellSite& c = a.data[2];
  EXPECT_EQ(c.field_scale, 1.0);
  EXPECT_EQ(c.noise_weight, 1.0);
  EXPECT_EQ(c.x, 0.0);
  EXPECT_EQ(c.base_radius, 0.0);
  EXPECT_EQ(c.max_radius, 0.0);
  EXPECT_EQ(c.edge_bias, 0.0);
  EXPECT_EQ(c.shaped, 0);
  EXPECT_EQ(c.removed, 0);
  EXPECT_EQ(c.link_count, 0);
  for (double r : c.profile) EXPECT_EQ(r, 0.0);
  GrowRelease(a);
}

TEST_F(WorkBuffersTest, NewBubbleRecordIsAllZero) {
  GrowArray<BubbleRecord> a{};
  BubbleRecord junk;
  // A non-zero byte pattern makes leftovers visible. Entry 0 is filled with it, dropped by the
  // resize to 0 and brought back by the resize to 2, all within the first block of 16.
  std::memset(static_cast<void*>(&junk), 0xAB, sizeof(junk));
  GrowResize(a, 1);
  a.data[0] = junk;
  GrowResize(a, 0);
  GrowResize(a, 2);  // the regrown entry is reset despite the old bytes
  const BubbleRecord zero{};
  // Comparing raw bytes covers every field of the record, including ones added later.
  EXPECT_EQ(std::memcmp(&a.data[0], &zero, sizeof(zero)), 0);
  EXPECT_EQ(std::memcmp(&a.data[1], &zero, sizeof(zero)), 0);
  GrowRelease(a);
}

// Sixteen appends fill the first block and the seventeenth moves the array to 40. The ranks then
// prove that the elements survived the move in order.
TEST_F(WorkBuffersTest, AppendGrowsOnlyWhenFull) {
  GrowArray<BubbleRecord> a{};
  BubbleRecord b{};
  for (int i = 0; i < 17; ++i) {
    b.rank = i;
    GrowAppend(a, b);
  }
  EXPECT_EQ(a.size, 17u);
  EXPECT_EQ(a.capacity, 40u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(a.data[i].rank, i);
  GrowRelease(a);
}

// ---- failed growth -------------------------------------------------------------------------
TEST_F(WorkBuffersTest, FailedResizeKeepsTheArrayAndSetsTheFlag) {
  GrowArray<double> a{};
  GrowResize(a, 16);
  for (int i = 0; i < 16; ++i) a.data[i] = i;
  double* const before = a.data;
  // The count starts here, so 1 refuses the very next heap request. Size 17 no longer fits the
  // capacity of 16 and has to make that request.
  PlatformHeapFailNth(1);
  GrowResize(a, 17);
  EXPECT_EQ(g_allocation_failed.load(), 1);
  EXPECT_EQ(a.size, 16u);
  EXPECT_EQ(a.capacity, 16u);
  // The old block may only be given up once the new one exists, otherwise a refused request would
  // lose the contents.
  EXPECT_EQ(a.data, before);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.data[i], i);
  GrowRelease(a);
}

TEST_F(WorkBuffersTest, FailedFirstAllocationLeavesTheArrayEmpty) {
  GrowArray<CellSite> a{};
  PlatformHeapFailNth(1);
  GrowResize(a, 1);
  EXPECT_EQ(g_allocation_failed.load(), 1);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.capacity, 0u);
}

// A failed assign ends with size 0, where a failed resize keeps the old size. Callers that loop up
// to the size therefore see no stale values, although the old 3 is still in memory.
TEST_F(WorkBuffersTest, FailedAssignEmptiesTheArray) {
  GrowArray<int32_t> a{};
  GrowAssign(a, 10, int32_t{3});
  PlatformHeapFailNth(1);
  GrowAssign(a, 100, int32_t{5});
  EXPECT_EQ(g_allocation_failed.load(), 1);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.capacity, 16u);  // the memory is kept for later
  EXPECT_EQ(a.data[0], 3);
  GrowRelease(a);
}

// The append reports nothing to its caller directly; the loss shows only in the flag and in the
// unchanged size.
TEST_F(WorkBuffersTest, FailedAppendDropsTheElement) {
  GrowArray<BubbleRecord> a{};
  BubbleRecord b{};
  for (int i = 0; i < 16; ++i) GrowAppend(a, b);
  PlatformHeapFailNth(1);
  b.rank = 0.5;
  GrowAppend(a, b);
  EXPECT_EQ(g_allocation_failed.load(), 1);
  EXPECT_EQ(a.size, 16u);
  EXPECT_EQ(a.capacity, 16u);
  // The next append, with memory back, succeeds.
  PlatformHeapFailNth(0);
  GrowAppend(a, b);
  EXPECT_EQ(a.size, 17u);
  EXPECT_EQ(a.data[16].rank, 0.5);
  GrowRelease(a);
}

TEST_F(WorkBuffersTest, ImpossibleByteCountFailsWithoutAsking) {
  const PlatformHeapStats before = PlatformHeapGetStats();
  GrowArray<uint8_t> bytes{};
  // GCC inlines UINT64_MAX into the fill loop and warns of a write past any
  // object; the growth fails before that loop, which is what this checks.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  GrowResize(bytes, UINT64_MAX);  // the capacity step would wrap around
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  EXPECT_EQ(g_allocation_failed.load(), 1);
  EXPECT_EQ(bytes.size, 0u);
  EXPECT_EQ(bytes.data, nullptr);
  // Cleared so that the second check sees its own failure and not the one left by the byte array.
  g_allocation_failed.store(0);
  GrowArray<CellSite> sites{};
  GrowResize(sites, UINT64_MAX / 2);  // more bytes than a size_t holds
  EXPECT_EQ(g_allocation_failed.load(), 1);
  EXPECT_EQ(sites.capacity, 0u);
  const PlatformHeapStats after = PlatformHeapGetStats();
  EXPECT_EQ(after.allocations, before.allocations);
  EXPECT_EQ(after.failures, before.failures);  // the heap was never asked
}

// ---- frame set-up and release ------------------------------------------------------------------
TEST_F(WorkBuffersTest, PrepareLinksEachSlotToItsOwnBlockCache) {
  auto ws = std::make_unique<BandWorkspace>();
  auto scratch = std::make_unique<ThreadScratch>();
  // Filling the workspace with garbage proves that the nulls and zeros below are written by the
  // preparation and not inherited from make_unique.
  std::memset(static_cast<void*>(ws.get()), 0x5A, sizeof(BandWorkspace));
  PrepareWorkBlocks(ws.get(), scratch.get());
  for (const ThreadScratchSlot& slot : scratch->slots) {
    EXPECT_EQ(slot.busy, 0);
    // The pointer leads into the same slot, so a slot copied or moved after preparation would
    // still refer to the old slot's cache.
    EXPECT_EQ(slot.tile_items.cache, &slot.block_cache);
    EXPECT_EQ(slot.block_cache.cache, nullptr);
  }
  EXPECT_EQ(ws->seed_x.data, nullptr);
  EXPECT_EQ(ws->fine.count, 0);
  for (int32_t busy : ws->pass_scratch_busy) EXPECT_EQ(busy, 0);
}

TEST_F(WorkBuffersTest, FrameReleaseLeavesTheHeapBalanced) {
  const PlatformHeapStats before = PlatformHeapGetStats();
  // With flags 0 the heap does not clear the block, so PrepareWorkBlocks must run before any array
  // in it is touched.
  void* ws_block = HeapAlloc(GetProcessHeap(), 0, sizeof(BandWorkspace));
  void* scratch_block = HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadScratch));
  ASSERT_NE(ws_block, nullptr);
  ASSERT_NE(scratch_block, nullptr);
  BandWorkspace* ws = static_cast<BandWorkspace*>(ws_block);
  ThreadScratch* scratch = static_cast<ThreadScratch*>(scratch_block);
  PrepareWorkBlocks(ws, scratch);

  // Grow arrays in every kind of place the frame release must reach.
  GrowResize(ws->seed_x, 100);
  GrowResize(ws->cells, 30);
  GrowResize(ws->cell_links, 30 * kLinksPerCell);
  GrowAppend(ws->bubbles, BubbleRecord{});
  GrowAssign(ws->bubble_grid.bucket_start, 9, int32_t{0});
  GrowResize(ws->fine.active, 50);
  GrowResize(ws->fine.x, 50);
  // Entries 0, 17 and 63 cover both ends and the middle, so a release loop that stops early or
  // skips an entry leaves a block behind.
  GrowResize(ws->pass_scratch[0].field.site_value, 20);
  GrowResize(ws->pass_scratch[63].cell_refs, 20);
  GrowResize(ws->pass_scratch[17].bubble_hits, 5);
  GrowResize(scratch->slots[0].tile_items.sites, 64);
  GrowResize(scratch->slots[0].block_cache.corner_field, 289);
  GrowResize(scratch->slots[63].tile_items.field.resolved, 7);
  GrowResize(scratch->slots[5].block_cache.site_refs, 3);
  // The 2 accounts for the workspace and scratch blocks themselves; anything above it belongs to
  // the arrays.
  EXPECT_GT(PlatformHeapGetStats().live_blocks, before.live_blocks + 2);

  // Arrays go first, because their pointers are stored inside the two outer blocks. The release
  // does not free those blocks, which the test does itself afterwards.
  ReleaseWorkBlocks(ws, scratch);
  EXPECT_EQ(ws->seed_x.data, nullptr);
  EXPECT_EQ(scratch->slots[0].tile_items.sites.data, nullptr);
  HeapFree(GetProcessHeap(), 0, scratch_block);
  HeapFree(GetProcessHeap(), 0, ws_block);
  const PlatformHeapStats after = PlatformHeapGetStats();
  EXPECT_EQ(after.live_blocks, before.live_blocks);
  EXPECT_EQ(after.live_bytes, before.live_bytes);
}

TEST_F(WorkBuffersTest, StackSlotReleaseFreesBothHalves) {
  const PlatformHeapStats before = PlatformHeapGetStats();
  // A slot on the stack starts with indeterminate contents, so it needs its own preparation, and
  // one array is grown in each half to see both freed.
  ThreadScratchSlot slot;
  PrepareScratchSlot(&slot);
  EXPECT_EQ(slot.tile_items.cache, &slot.block_cache);
  GrowResize(slot.tile_items.sites, 64);
  GrowResize(slot.block_cache.corner_site, 289);
  ReleaseStackSlot(&slot);
  EXPECT_EQ(PlatformHeapGetStats().live_blocks, before.live_blocks);
}

// ---- pass scratch claims ---------------------------------------------------------------------------
TEST_F(WorkBuffersTest, SixtyFifthClaimantWaitsForARelease) {
  auto ws = std::make_unique<BandWorkspace>();
  auto scratch = std::make_unique<ThreadScratch>();
  PrepareWorkBlocks(ws.get(), scratch.get());

  // 64 concurrent claimants each get an entry of their own.
  std::vector<int> taken(kScratchSlots, -1);
  {
    std::vector<std::thread> claimants;
    for (int t = 0; t < kScratchSlots; ++t)
      claimants.emplace_back([&, t] { taken[t] = ClaimPassScratch(ws.get()); });
    for (std::thread& t : claimants) t.join();
  }
  // A set drops duplicates, so 64 distinct values with lowest 0 and highest 63 mean that each
  // entry was handed out exactly once.
  const std::set<int> distinct(taken.begin(), taken.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kScratchSlots));
  EXPECT_EQ(*distinct.begin(), 0);
  EXPECT_EQ(*distinct.rbegin(), kScratchSlots - 1);

  // The 65th keeps trying while every entry is held...
  std::atomic<int> got{-1};
  std::thread last([&] { got.store(ClaimPassScratch(ws.get())); });
  // The wait gives a wrong early claim time to show up. A thread that starts late still leaves -1,
  // so a slow machine cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(got.load(), -1);
  // ...and takes exactly the entry that is given back.
  ReleasePassScratch(ws.get(), 37);
  last.join();
  EXPECT_EQ(got.load(), 37);
  // Entry 37 is busy again because the last thread now holds it.
  for (int k = 0; k < kScratchSlots; ++k) EXPECT_EQ(ws->pass_scratch_busy[k], 1) << k;

  // These claims were made without a claim object, so each is given back by hand.
  for (int k = 0; k < kScratchSlots; ++k) ReleasePassScratch(ws.get(), k);
  ReleaseWorkBlocks(ws.get(), scratch.get());
}

TEST_F(WorkBuffersTest, ClaimObjectGivesTheEntryBackAtScopeEnd) {
  auto ws = std::make_unique<BandWorkspace>();
  auto scratch = std::make_unique<ThreadScratch>();
  PrepareWorkBlocks(ws.get(), scratch.get());
  {
    // The second claim gets 1 because 0 is still held. The inner scope ends both claims before the
    // busy marks are checked.
    PassScratchClaim first(ws.get());
    PassScratchClaim second(ws.get());
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(&second.scratch(), &ws->pass_scratch[1]);
  }
  EXPECT_EQ(ws->pass_scratch_busy[0], 0);
  EXPECT_EQ(ws->pass_scratch_busy[1], 0);
  ReleaseWorkBlocks(ws.get(), scratch.get());
}

}  // namespace
