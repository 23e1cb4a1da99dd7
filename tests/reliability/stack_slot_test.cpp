// More tile callbacks at once than there are scratch slots. The scheduler
// of a small machine rarely runs 65 tiles at the same moment, so this test
// makes it happen: it stands in front of the process heap, and while a
// shading batch runs, the first 64 tile callbacks to ask for memory (each
// holding one of the 64 slots, growing its arrays for the first time) wait
// there. The next callback then finds every slot busy and must shade on its
// own stack; once it asks for memory for that stack slot, all go on. The
// frame must equal the serial one and the heap must end where it began.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "effect/platform/win_services.h"
#include "effect/render/smart_render.h"
#include "effect/shade/tile_driver.h"
#include "test_support/direct_host.h"
#include "tests/reliability/reliability_support.h"

namespace {

struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;
  bool open = false;
  int held = 0;                 // tile callbacks waiting with a slot
  bool stack_slot_seen = false;  // a callback asked for memory with all 64 held
} g_gate;

thread_local bool t_in_tile = false;

void EnterTile() { t_in_tile = true; }
void LeaveTile() { t_in_tile = false; }

}  // namespace

// The effect's heap requests come here first (this definition comes before
// the platform library's), then go on to the real HeapAlloc.
extern "C" LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  using HeapAllocFn = LPVOID (*)(HANDLE, DWORD, SIZE_T);
  static const HeapAllocFn real = reinterpret_cast<HeapAllocFn>(dlsym(RTLD_NEXT, "HeapAlloc"));
  if (t_in_tile) {
    std::unique_lock<std::mutex> hold(g_gate.lock);
    if (g_gate.armed && !g_gate.open) {
      if (g_gate.held < kScratchSlots) {
        ++g_gate.held;
        g_gate.changed.notify_all();
        // Bounded, so a batch with fewer callbacks cannot hang the test.
        g_gate.changed.wait_for(hold, std::chrono::seconds(60), [] { return g_gate.open; });
      } else {
        g_gate.stack_slot_seen = true;
        g_gate.open = true;
        g_gate.changed.notify_all();
      }
    }
  }
  return real(heap, flags, bytes);
}

namespace reliability {
namespace {

PF_Err LinkedEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*,
                   void* extra) {
  if (cmd != PF_Cmd_SMART_RENDER) return PF_Err_NONE;
  return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
}

TEST(StackSlot, SixtyFifthTileCallbackShadesOnItsOwnStack) {
  PlatformSetProcessorCount(16);  // batches of 128 tiles
  auto configure = [](DirectHost& h) {
    h.values[2].u.fs_d.value = 24.0;  // tiles of 16 pixels
    h.frame.width = 192;              // 12 x 8 = 96 tiles, one batch
    h.frame.height = 128;
    h.frame.depth = 32;
  };
  DirectHost serial;
  configure(serial);
  ASSERT_EQ(serial.Render(&LinkedEntry), PF_Err_NONE);

  DirectHost wide;
  configure(wide);
  wide.workers = Workers::kThreads;
  wide.threads = 80;
  wide.watch_fn = &ShadeTileCallback;
  wide.watched_enter = &EnterTile;
  wide.watched_exit = &LeaveTile;
  {
    std::lock_guard<std::mutex> hold(g_gate.lock);
    g_gate.armed = true;
  }
  const int64_t live = LiveBlocks();
  const PF_Err err = wide.Render(&LinkedEntry);
  {
    std::lock_guard<std::mutex> hold(g_gate.lock);
    g_gate.armed = false;
  }
  PlatformSetProcessorCount(0);
  ASSERT_EQ(err, PF_Err_NONE);
  EXPECT_TRUE(g_gate.stack_slot_seen) << "no callback found all 64 slots busy";
  EXPECT_EQ(g_gate.held, kScratchSlots);
  EXPECT_GE(wide.peak_in_flight.load(), kScratchSlots + 1);
  EXPECT_EQ(LiveBlocks(), live) << "the stack slot left memory behind";
  EXPECT_TRUE(wide.Balanced());
  EXPECT_TRUE(wide.Pixels() == serial.Pixels()) << "the frame differs from the serial one";
}

}  // namespace
}  // namespace reliability
