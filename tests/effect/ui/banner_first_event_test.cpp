// The banner buffer is filled once per process, on the first drawing event
// of the banner row, and not before. Its own executable, so no other test
// has drawn the banner yet.
#include <gtest/gtest.h>

#include "tests/effect/ui/fake_drawing_host.h"
#include "effect/ui/banner.h"
#include "effect/ui/banner_artwork.h"

namespace {

TEST(BannerFirstEvent, OnlyADrawableRowConvertsTheArtworkAndOnlyOnce) {
  FakeDrawingHost host;
  ASSERT_FALSE(BannerIsConverted());

  // Rows with no area and events for other rows convert nothing.
  for (PF_EventExtra extra : {FakeDrawingHost::DrawEvent(0, 0, 0, 60),
                              FakeDrawingHost::DrawEvent(0, 0, 240, 0),
                              FakeDrawingHost::DrawEvent(0, 0, 240, 60, 3),
                              FakeDrawingHost::DrawEvent(0, 0, 240, 60, 1, PF_EA_PARAM_TITLE)}) {
    EXPECT_EQ(BannerEvent(host.in_data(), nullptr, &extra), PF_Err_NONE);
    EXPECT_EQ(extra.evt_out_flags, 0);
  }
  EXPECT_FALSE(BannerIsConverted());
  EXPECT_TRUE(host.calls.empty());

  PF_EventExtra extra = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  BannerEvent(host.in_data(), nullptr, &extra);
  ASSERT_TRUE(BannerIsConverted());
  const uint8_t* first = BannerPixels();
  EXPECT_EQ(first[0], kBannerArtwork[2]);
  EXPECT_EQ(first[3], 255);

  // Later events reuse the same buffer.
  PF_EventExtra again = FakeDrawingHost::DrawEvent(0, 0, 240, 60);
  BannerEvent(host.in_data(), nullptr, &again);
  ASSERT_EQ(host.images.size(), 2u);
  EXPECT_EQ(host.images[0].data, host.images[1].data);
  EXPECT_EQ(host.images[1].data, first);
}

}  // namespace
