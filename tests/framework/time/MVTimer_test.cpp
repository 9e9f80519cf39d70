// Time: the interval value, the tick frequency, and the frame timer measuring periods of more
// than 200 ms on the manual clock and its text.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "framework/common/MVException.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/time/MVTimer.h"
#include "platform/testing/Testing.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using Morvek::Time::CMVGenInterval;

TEST(CMVGenInterval, SetLengthKeepsEndAtStartPlusLengthAndRefusesNonPositive) {
  CMVGenInterval<int> CInterval(1000, 1500);
  EXPECT_EQ(500, CInterval.GetLength());
  EXPECT_EQ(5000, CInterval.SetLength(5000));
  EXPECT_EQ(6000, CInterval.GetEnd());
  for (int iLength : {0, -1}) {
    SCOPED_TRACE(iLength);
    EXPECT_EQ("Interval's length has been set negative!",
              testsupport::ThrownText([&] { CInterval.SetLength(iLength); }));
    EXPECT_EQ(1000, CInterval.GetStart());
    EXPECT_EQ(6000, CInterval.GetEnd());
    EXPECT_EQ(5000, CInterval.GetLength());
  }
}

// Lengths and ends are computed wide: what does not fit in an int is refused, never wrapped.
TEST(CMVGenInterval, RefusesLengthsAndEndsBeyondTheIntRange) {
  const struct {
    int iStart, iEnd;
    const char* pszText;  // null: accepted
  } kCases[] = {
      {INT_MIN, INT_MAX, "Interval from -2147483648 to 2147483647 is too long!"},
      {-1, INT_MAX, "Interval from -1 to 2147483647 is too long!"},
      {INT_MAX, -2, "Interval from 2147483647 to -2 is too long!"},
      {0, INT_MAX, nullptr},
      {INT_MAX, -1, nullptr},  // INT_MIN, the lowest length there is
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.iStart << " " << c.iEnd);
    try {
      const CMVGenInterval<int> CInterval(c.iStart, c.iEnd);
      EXPECT_EQ(nullptr, c.pszText);
      EXPECT_EQ(static_cast<long long>(c.iEnd) - c.iStart, CInterval.GetLength());
    } catch (const CMVException& e) {
      EXPECT_STREQ(c.pszText, e.What());
    }
  }
  CMVGenInterval<int> CInterval(1000, 2000);
  EXPECT_EQ("Interval's length 2147483647 does not fit after start 1000!",
            testsupport::ThrownText([&] { CInterval.SetLength(INT_MAX); }));
  EXPECT_EQ(2000, CInterval.GetEnd());
  EXPECT_EQ(1000, CInterval.GetLength());
  EXPECT_EQ(INT_MAX - 1000, CInterval.SetLength(INT_MAX - 1000));
  EXPECT_EQ(INT_MAX, CInterval.GetEnd());
}

TEST(CMVGenInterval, DifferentUnlessStartEndAndLengthAllAgree) {
  CMVGenInterval<int> CA(0, 10000), CB(0, 10000);
  EXPECT_FALSE(CA != CB);
  CB.m_Length = 9999;  // only the length differs
  EXPECT_TRUE(CA != CB);
  CB = CA;
  CB.m_End = 1;
  EXPECT_TRUE(CA != CB);
}

TEST(MVCalibrateTimer, KeepsTheProcessorRecordsFrequency) {
  Morvek::Time::MVCalibrateTimer();
  EXPECT_EQ(Morvek::Common::MVGetCPUInfo()->m_iFrequency, Morvek::Time::MVGetTickFrequency());
}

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
