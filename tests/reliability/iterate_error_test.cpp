// iterate_generic reporting an error, at every fan-out of a frame in turn:
// the render returns that code, every parameter is checked in again, all
// working memory is freed, and the pixels written so far stay (each pixel
// either untouched or already the finished frame's). A failing pass lets the
// rest of its block's passes run, then the block is abandoned unshaded; a
// failing shading batch ends the frame at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulated_host/module_loader.h"
#include "test_support/direct_host.h"
#include "tests/reliability/reliability_support.h"

namespace reliability {
namespace {

#ifdef NERILUNE_MODULE_PATH

void Configure(DirectHost& h) {
  h.values[2].u.fs_d.value = 0.25;  // blocks of one 16-pixel tile: two blocks in 32 x 16
  h.frame.width = 32;
  h.frame.height = 16;
  h.frame.depth = 16;  // 0xFF bytes are no 16-bit value the effect writes
}

TEST(IterateError, EveryFanOutReportingAnErrorInTurn) {
  emulated_host::LoadedModule module;
  std::string error;
  ASSERT_TRUE(emulated_host::LoadModule(NERILUNE_MODULE_PATH, &module, &error)) << error;
  DirectHost clean;
  Configure(clean);
  ASSERT_EQ(clean.Render(module.main_entry), PF_Err_NONE);
  const std::vector<uint8_t> finished = clean.Pixels();
  const long calls = clean.iterate_calls;
  ASSERT_GE(calls, 4) << "the frame should fan out its passes and its shading";
  // Blocks of one tile: two abort checks per block, at its start and before
  // its one shading batch; the fan-outs between them are its passes.
  const std::vector<long>& at = clean.iterate_calls_at_abort;
  ASSERT_EQ(at.size() % 2, 0u);

  for (long c = 1; c <= calls; ++c) {
    long expected_calls = -1, expected_aborts = -1;
    for (size_t b = 0; b + 1 < at.size(); b += 2) {
      if (c > at[b] && c <= at[b + 1]) {  // a pass of block b / 2
        expected_calls = at[b + 1];
        expected_aborts = static_cast<long>(b) + 1;
      } else if (c == at[b + 1] + 1) {  // its shading batch
        expected_calls = c;
        expected_aborts = static_cast<long>(b) + 2;
      }
    }
    ASSERT_GE(expected_calls, 0) << c;
    DirectHost h;
    Configure(h);
    h.workers = c % 2 ? Workers::kSerial : Workers::kThreads;
    h.fail_iterate_call = c;
    h.iterate_error = 900 + static_cast<PF_Err>(c);
    const int64_t live = LiveBlocks();
    EXPECT_EQ(h.Render(module.main_entry), 900 + c);
    EXPECT_EQ(h.iterate_calls, expected_calls) << c;
    EXPECT_EQ(h.abort_calls, expected_aborts) << c;
    EXPECT_TRUE(h.Balanced()) << c;
    EXPECT_EQ(h.Outstanding(), 0) << c;
    EXPECT_EQ(LiveBlocks(), live) << c;
    const std::vector<uint8_t> got = h.Pixels();
    ASSERT_EQ(got.size(), finished.size());
    size_t wrong = 0;
    for (size_t p = 0; p < got.size(); p += 8) {
      bool untouched = true;
      for (size_t b = 0; b < 8; ++b) untouched = untouched && got[p + b] == 0xFF;
      if (!untouched && !std::equal(got.begin() + p, got.begin() + p + 8, finished.begin() + p)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << c << ": written pixels differ from the finished frame";
    // Then a clean frame: the failure left no state behind.
    DirectHost after;
    Configure(after);
    EXPECT_EQ(after.Render(module.main_entry), PF_Err_NONE) << c;
  }
  emulated_host::UnloadModule(&module);
}

#else
TEST(IterateError, NeedsTheBuiltModule) { GTEST_SKIP() << "the effect module is not part of this build"; }
#endif

}  // namespace
}  // namespace reliability
