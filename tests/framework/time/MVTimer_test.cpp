// System information and time: the interval value and the tick frequency.
#include <gtest/gtest.h>

#include <climits>

#include "framework/common/MVException.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/time/MVTimer.h"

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
    try {
      CInterval.SetLength(iLength);
      ADD_FAILURE();
    } catch (const CMVException& e) {
      EXPECT_STREQ("Interval's length has been set negative!", e.What());
    }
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
  try {
    CInterval.SetLength(INT_MAX);
    ADD_FAILURE();
  } catch (const CMVException& e) {
    EXPECT_STREQ("Interval's length 2147483647 does not fit after start 1000!", e.What());
  }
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

}  // namespace
