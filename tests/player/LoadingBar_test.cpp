// The loading bar's pacing: a redraw only when its picture changes (the bar's width or its
// status text), and at most one per 10 ms; without a device the bar's width is taken at 640
// pixels. With one, the picture in the demo's night palette and the status text above the bar.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "player/LoadingBar.h"
#include "resources/Resources.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/player/editor_harness.h"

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

// A new status text is a changed picture even where the bar keeps its width; the same text
// set again is not, and a text too long for the line is cut to what it shows.
TEST(LoadingBar, RedrawsForANewStatusText) {
  platform::testing::Scope CScope;
  platform::testing::UseManualClock(true);
  CLoadingBar CBar;
  CBar.Begin(1000000);  // a million messages: the bar grows by no pixel in the steps below
  CBar.Step();          // the first message draws
  platform::testing::AdvanceClockMs(11);
  CBar.Step();
  EXPECT_EQ(1u, CBar.GetRedraws());
  struct Case {
    const char* pszText;
    unsigned int uRedraws;  // after setting it, waiting 11 ms and a step
  };
  const Case kCases[] = {{"Compiling 1 of 80 routines", 2}, {"Compiling 1 of 80 routines", 2},
                         {"Compiling 2 of 80 routines", 3}, {"", 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszText);
    CBar.SetStatus(c.pszText);
    platform::testing::AdvanceClockMs(11);
    CBar.Step();
    EXPECT_EQ(c.uRedraws, CBar.GetRedraws());
    EXPECT_STREQ(c.pszText, CBar.GetStatus());
  }
  // Within 10 ms of the last redraw the new text waits for a later step.
  CBar.SetStatus("Loading 3 of 80 routines");
  CBar.Step();
  EXPECT_EQ(4u, CBar.GetRedraws());
  platform::testing::AdvanceClockMs(11);
  CBar.Step();
  EXPECT_EQ(5u, CBar.GetRedraws());
  CBar.SetStatus(std::string(200, 'x').c_str());
  EXPECT_EQ(std::string(CLoadingBar::kStatusChars, 'x'), CBar.GetStatus());
}


// On a 640x480 device: the picture is the demo's night (blue over red and green, never the
// plasma's greens or oranges), and a status line puts bright lavender text above the bar's
// row, where none is drawn without it.
class LoadingPicture : public enginetest::EngineFixture {
 protected:
  LoadingPicture() { m_uWidth = 640, m_uHeight = 480; }
  void AfterDevice() override { MVRegisterProgramResources(); }
  void TearDown() override {
    enginetest::EngineFixture::TearDown();
    // The engine fixture took the error channel for its own capture: give it back to the
    // player tests' capture, or every later test of the program reads an empty log.
    Morvek::IO::CMVLog::GetInstance().SetErrorFactory(&editortest::ErrorSinkFactory, true);
  }
  // Pixels of rows [y0, y1) of the back buffer's last picture bright enough to be text.
  static int BrightPixels(const platform::testing::Image& CImage, unsigned int y0, unsigned int y1) {
    int iCount = 0;
    for (unsigned int y = y0; y < y1; ++y)
      for (unsigned int x = 0; x < CImage.width; ++x) {
        const D3DCOLOR c = CImage.pixels[y * CImage.width + x];
        iCount += ((c >> 16) & 0xFF) > 150 && (c & 0xFF) > 180;
      }
    return iCount;
  }
};

TEST_F(LoadingPicture, NightPaletteAndTheStatusAboveTheBar) {
  IDirect3DSurface9* pBack = vantor::Core::GetInstance()->GetTarget(0)->m_pColorSurface;
  platform::testing::Image CImages[2];
  for (int iText = 0; iText < 2; ++iText) {
    CLoadingBar CBar;
    CBar.Begin(10);
    if (iText) CBar.SetStatus("Compiling 12 of 80 routines");
    CBar.Step();
    CImages[iText] = platform::testing::ReadSurface(pBack);
    ASSERT_EQ(640u * 480u, CImages[iText].pixels.size());
  }
  // The text's rows: just above the bar (which lies at 94% to 98% of the height).
  EXPECT_EQ(0, BrightPixels(CImages[0], 420, 445));
  EXPECT_GT(BrightPixels(CImages[1], 420, 445), 40);
  // The picture's middle row, away from the bar and the text: blue leads.
  for (unsigned int x = 0; x < 640; x += 16) {
    const D3DCOLOR c = CImages[0].pixels[240 * 640 + x];
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    EXPECT_GT(b, r) << x;
    EXPECT_GT(r, g - 8) << x;  // violet, not green
  }
}

}  // namespace
