// The frame timer: measuring periods of more than 200 ms on the manual clock and its text.
#include <gtest/gtest.h>

#include <string>

#include "framework/time/MVTimer.h"
#include "platform/testing/Testing.h"

namespace {

using Morvek::Time::CMVTimer;
namespace pt = platform::testing;

class CMVTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pt::UseManualClock(true);
    pt::SetClockNanos(5000ull * 1000000ull);
  }
  pt::Scope m_CScope;
};

TEST_F(CMVTimerTest, StartsAtZeroWithTwoBlanksBeforeTheRate) {
  CMVTimer CTimer;
  EXPECT_EQ(0.0f, CTimer.GetFps());
  EXPECT_EQ(std::string("Fps:  0.000"), CTimer.GetFpsText());
  EXPECT_EQ(5000u, CTimer.m_uStartTime);
}

// Ticks spread over a period: the rate appears only once more than 200 ms have passed.
struct PeriodCase {
  const char* pszName;
  int iFrames;
  unsigned int uStepMs;  // between ticks; the last tick lands at iFrames * uStepMs
  const char* pszText;
};
const PeriodCase kPeriodCases[] = {
    {"13 frames in 208 ms", 13, 16, "Fps:  62.500"},
    {"exactly 200 ms is not yet a period", 10, 20, "Fps:  0.000"},
    {"one slow frame", 1, 250, "Fps:  4.000"},
};

TEST_F(CMVTimerTest, ReportsTheRateOfAPeriodLongerThanTheInterval) {
  for (const PeriodCase& c : kPeriodCases) {
    SCOPED_TRACE(c.pszName);
    pt::SetClockNanos(5000ull * 1000000ull);
    CMVTimer CTimer;
    for (int i = 0; i < c.iFrames; ++i) {
      pt::AdvanceClockMs(c.uStepMs);
      CTimer.Tick();
    }
    EXPECT_EQ(std::string(c.pszText), CTimer.GetFpsText());
  }
}

TEST_F(CMVTimerTest, NewPeriodStartsAtTheReportingTickAndRateHoldsWithoutTicks) {
  CMVTimer CTimer;
  for (int i = 0; i < 13; ++i) {
    pt::AdvanceClockMs(16);
    CTimer.Tick();
  }
  EXPECT_EQ(5208u, CTimer.m_uStartTime);
  EXPECT_EQ(0, CTimer.m_iFrameCount);
  // No ticks (the display is off): the rate keeps its last value however long it takes.
  pt::AdvanceClockMs(10000);
  EXPECT_EQ(std::string("Fps:  62.500"), CTimer.GetFpsText());
  // The next period counts from the reporting tick: one frame in 10 s.
  CTimer.Tick();
  EXPECT_EQ(std::string("Fps:  0.100"), CTimer.GetFpsText());
}

TEST_F(CMVTimerTest, PeriodSpanningTheClockWrapIsMeasuredAcrossIt) {
  pt::SetClockNanos((0xFFFFFFFFull - 99) * 1000000ull);  // 100 ms before timeGetTime wraps
  CMVTimer CTimer;
  pt::AdvanceClockMs(250);
  CTimer.Tick();
  EXPECT_EQ(std::string("Fps:  4.000"), CTimer.GetFpsText());
}

}  // namespace
