// The loading bar's pacing: a redraw only when its picture changes, and at most one per
// 10 ms; without a device the bar's width is taken at 640 pixels.
#include <gtest/gtest.h>

#include "platform/testing/Testing.h"
#include "player/LoadingBar.h"

namespace {

// A long script whose messages come faster than the bar grows by a pixel: one redraw per
// width the bar takes (0 to 376 pixels of 640), not one per message.
TEST(LoadingBar, RedrawsOnlyWhenTheBarGrowsByAPixel) {
  platform::testing::Scope CScope;
  platform::testing::UseManualClock(true);
  const unsigned int uMessages = 10000;
  CLoadingBar CBar;
  CBar.Begin(uMessages);
  for (unsigned int i = 0; i < uMessages; ++i) {
    CBar.Step();
    platform::testing::AdvanceClockMs(11);
  }
  EXPECT_EQ(uMessages, CBar.GetIndex());
  EXPECT_EQ(CLoadingBar::PixelsFor(CLoadingBar::kFullScale, CLoadingBar::kNominalWidth) + 1, CBar.GetRedraws());
}

// A short script grows the bar by many pixels a message: the 10 ms still decide.
TEST(LoadingBar, WaitsTenMillisecondsBetweenRedraws) {
  platform::testing::Scope CScope;
  platform::testing::UseManualClock(true);
  CLoadingBar CBar;
  CBar.Begin(20);
  for (int i = 0; i < 20; ++i) {
    CBar.Step();
    platform::testing::AdvanceClockMs(4);
  }
  // Messages 1, 4, 7, ... (12 ms apart, the first after more than 10 ms).
  EXPECT_EQ(7u, CBar.GetRedraws());
}

}  // namespace
