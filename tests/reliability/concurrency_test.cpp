// Threads: a host pool larger than 64 workers, and several smart renders on
// different threads at once (more tile callbacks at once than there are
// scratch slots: stack_slot_test.cpp). Every frame must equal the same frame rendered alone on
// one thread, and leave no memory behind. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "effect/platform/win_services.h"
#include "emulated_host/module_loader.h"
#include "test_support/direct_host.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

// Shading batches follow the processor count the platform reports.
class ProcessorCount {
 public:
  explicit ProcessorCount(DWORD n) { PlatformSetProcessorCount(n); }
  ~ProcessorCount() { PlatformSetProcessorCount(0); }
};

#ifdef NERILUNE_MODULE_PATH

// The emulated host's pool of 72 workers on batches of 512 tiles.
TEST(Concurrency, HostPoolOfSeventyTwoWorkers) {
  emulated_host::Host host;
  std::string error;
  ASSERT_TRUE(host.Open(NERILUNE_MODULE_PATH, &error)) << error;
  UseSmallCells(host);  // tiles of 16 pixels
  const emulated_host::FrameSpec frame = SmallFrame(16, 512, 288);  // 32 x 18 = 576 tiles
  auto render = [&](int threads) {
    host.SetThreadCount(threads);
    emulated_host::OutputWorld world;
    emulated_host::FrameResult result;
    const int64_t live = LiveBlocks();
    EXPECT_EQ(host.RenderFrame(frame, &world, &result), PF_Err_NONE) << threads;
    EXPECT_EQ(LiveBlocks(), live) << threads;
    EXPECT_TRUE(host.counters().Balanced()) << threads;
    return PixelBytes(world);
  };
  const std::string one = render(1);
  const ProcessorCount sixty_four(64);  // batches of 512 tiles
  EXPECT_TRUE(render(72) == one);
}

// A frame for each of several threads, each different from the others.
void ConfigureVariant(DirectHost& h, int k) {
  h.values[2].u.fs_d.value = 20.0 + 7.0 * k;
  h.values[5].u.sd.value = 11 * k;
  h.values[28].u.pd.value = 1 + k % 3;
  h.values[25].u.fs_d.value = 50.0 * k;
  h.frame.width = 40 + 13 * k;
  h.frame.height = 30 + 5 * k;
  h.frame.depth = k % 3 == 0 ? 8 : k % 3 == 1 ? 16 : 32;
  h.frame.row_padding_bytes = 4 * k;
  h.frame.current_time = 24 * k;
  h.workers = Workers::kThreads;
  h.threads = 2;
}

// Several smart renders through the module's EffectMain at once, each with
// its own in_data, world and workers, as a host with threaded rendering
// sends them; each frame equals the same frame rendered alone.
TEST(Concurrency, SeveralSmartRendersAtOnceThroughTheModule) {
  emulated_host::LoadedModule module;
  std::string error;
  ASSERT_TRUE(emulated_host::LoadModule(NERILUNE_MODULE_PATH, &module, &error)) << error;
  constexpr int kRenders = 4;
  std::vector<std::vector<uint8_t>> alone(kRenders);
  for (int k = 0; k < kRenders; ++k) {
    DirectHost h;
    ConfigureVariant(h, k);
    ASSERT_EQ(h.Render(module.main_entry), PF_Err_NONE) << k;
    alone[k] = h.Pixels();
  }
  const int64_t live = LiveBlocks();
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<DirectHost>> hosts;
    std::vector<PF_Err> results(kRenders, -1);
    std::vector<std::thread> threads;
    for (int k = 0; k < kRenders; ++k) {
      hosts.push_back(std::make_unique<DirectHost>());
      ConfigureVariant(*hosts.back(), k);
    }
    for (int k = 0; k < kRenders; ++k)
      threads.emplace_back([&, k] { results[k] = hosts[k]->Render(module.main_entry); });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kRenders; ++k) {
      EXPECT_EQ(results[k], PF_Err_NONE) << "round " << round << " render " << k;
      EXPECT_TRUE(hosts[k]->Balanced()) << k;
      EXPECT_TRUE(hosts[k]->PaddingUntouched()) << k;
      EXPECT_TRUE(hosts[k]->Pixels() == alone[k]) << "round " << round << " render " << k;
    }
  }
  EXPECT_EQ(LiveBlocks(), live);
  emulated_host::UnloadModule(&module);
}

// The same through the emulated host, which takes render commands from
// several threads at once with one parameter set.
TEST(Concurrency, SeveralRenderCommandsAtOnceThroughTheStandaloneHost) {
  emulated_host::Host host;
  std::string error;
  ASSERT_TRUE(host.Open(NERILUNE_MODULE_PATH, &error)) << error;
  host.SetThreadCount(2);
  UseSmallCells(host);
  std::vector<emulated_host::FrameSpec> frames;
  for (int k = 0; k < 3; ++k) {
    emulated_host::FrameSpec f = SmallFrame(k == 0 ? 8 : k == 1 ? 16 : 32, 64 + 16 * k, 40 + 8 * k);
    f.SetSeconds(0.5 * k);
    f.row_padding_bytes = 8 * k;
    frames.push_back(f);
  }
  std::vector<std::string> alone;
  for (const emulated_host::FrameSpec& f : frames) {
    emulated_host::OutputWorld world;
    emulated_host::FrameResult result;
    ASSERT_EQ(host.RenderFrame(f, &world, &result), PF_Err_NONE);
    alone.push_back(PixelBytes(world));
  }
  const int64_t live = LiveBlocks();
  host.ResetCounters();
  std::vector<emulated_host::OutputWorld> worlds(frames.size());
  std::vector<PF_Err> results(frames.size(), -1);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < frames.size(); ++k)
    threads.emplace_back([&, k] {
      emulated_host::FrameResult result;
      results[k] = host.RenderFrame(frames[k], &worlds[k], &result);
    });
  for (std::thread& t : threads) t.join();
  for (size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(results[k], PF_Err_NONE) << k;
    EXPECT_TRUE(PixelBytes(worlds[k]) == alone[k]) << k;
  }
  EXPECT_TRUE(host.counters().Balanced());
  EXPECT_EQ(LiveBlocks(), live);
}

// Two frames at once, and growths of one of them fail: that frame, and only
// that one, returns out of memory, whichever finishes first. Frame A loses
// every allocation of its first batch of tiles and then waits at its next
// abort check while frame B renders from start to end; then A finishes.
TEST(Concurrency, AMemoryFailureIsReportedByTheFrameThatHadIt) {
  emulated_host::LoadedModule module;
  std::string error;
  ASSERT_TRUE(emulated_host::LoadModule(NERILUNE_MODULE_PATH, &module, &error)) << error;
  const ProcessorCount one(1);  // batches of 64 tiles
  const auto configure = [](DirectHost& h) {
    h.values[2].u.fs_d.value = 24.0;  // small cells: tiles of 16 pixels, several batches
    h.frame.width = 256;
    h.frame.height = 192;
    h.workers = Workers::kThreads;
    h.threads = 2;
  };
  DirectHost b_alone;
  configure(b_alone);
  ASSERT_EQ(b_alone.Render(module.main_entry), PF_Err_NONE);

  const int64_t live = LiveBlocks();
  DirectHost a, b;
  configure(a);
  configure(b);
  std::mutex lock;
  std::condition_variable changed;
  bool a_failed = false, b_done = false;
  long failures_in_a = 0;
  a.abort_hook = [&](long call) {
    if (call == 2) {  // before the first batch of tiles: every request from here on fails
      PlatformHeapResetStats();
      PlatformHeapFailFrom(1);
    } else if (call == 3) {  // the batch has lost its memory; let B render whole
      PlatformHeapFailFrom(0);
      failures_in_a = static_cast<long>(PlatformHeapGetStats().failures);
      std::unique_lock<std::mutex> hold(lock);
      a_failed = true;
      changed.notify_all();
      changed.wait(hold, [&] { return b_done; });
    }
  };
  PF_Err a_result = -1, b_result = -1;
  std::thread a_thread([&] { a_result = a.Render(module.main_entry); });
  std::thread b_thread([&] {
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return a_failed; });
    }
    b_result = b.Render(module.main_entry);
    std::lock_guard<std::mutex> hold(lock);
    b_done = true;
    changed.notify_all();
  });
  b_thread.join();
  a_thread.join();
  PlatformHeapFailFrom(0);

  ASSERT_GT(failures_in_a, 0) << "frame A's first batch asked for no memory";
  EXPECT_EQ(b_result, PF_Err_NONE) << "B was whole but reported A's failure";
  EXPECT_TRUE(b.Pixels() == b_alone.Pixels());
  EXPECT_EQ(a_result, PF_Err_OUT_OF_MEMORY) << "A lost memory but reported success";
  EXPECT_TRUE(a.Balanced());
  EXPECT_TRUE(b.Balanced());
  EXPECT_EQ(LiveBlocks(), live);
  emulated_host::UnloadModule(&module);
}

#endif  // NERILUNE_MODULE_PATH

}  // namespace
}  // namespace reliability
