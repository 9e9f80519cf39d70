// System information and time: the interval value and the tick frequency.
#include <gtest/gtest.h>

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
