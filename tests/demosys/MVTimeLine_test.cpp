// The timeline: entries per slot over time, the cache that searches forward, ordering of
// equal starts, index checks and Reset.
#include "demosys/MVTimeLine.h"

#include <gtest/gtest.h>

#include "framework/common/MVException.h"

using namespace Morvek::DemoSys;
using Morvek::Time::CMVGenInterval;

TEST(CMVTimeLine, FindEntryCoversTimesAndSeeksBothWays) {
  CMVTimeLine CLine;
  EXPECT_TRUE(CLine.IsPaused());
  EXPECT_EQ(10000, CLine.GetInterval().GetEnd());
  EXPECT_EQ(0u, CLine.GetSlotCount());
  CLine.SetSlotCount(1);
  CMVComplex A, B;
  CLine.AddEntry(0, CMVGenInterval<int>(1500, 2000), &B);
  CLine.AddEntry(0, CMVGenInterval<int>(0, 1000), &A);
  CMVTimeLine::Slot* pSlot = CLine.GetSlot(0);
  struct Case { int t; CMVComplex* expected; };
  const Case kCases[] = {{999, &A}, {1000, nullptr}, {1200, nullptr}, {1600, &B}, {500, &A}, {2000, nullptr}, {1999, &B}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.t);
    CMVTimeLine::Slot::_sEntry* pEntry = pSlot->FindEntry(&c.t);
    EXPECT_EQ(c.expected, pEntry ? pEntry->m_pComplex : nullptr);
  }
  CMVComplex C;
  CLine.AddEntry(0, CMVGenInterval<int>(0, 500), &C);  // equal start: the newest first
  EXPECT_EQ(&C, pSlot->GetEntry(0)->m_pComplex);
  EXPECT_THROW(CLine.AddEntry(1, CMVGenInterval<int>(0, 1), &C), Morvek::Data::Exceptions::CMVException);
  EXPECT_THROW(CLine.MoveEntry(0, 0, 3, CMVGenInterval<int>(0, 1)), Morvek::Data::Exceptions::CMVException);
  EXPECT_EQ(3u, pSlot->GetEntryCount());
  CLine.UpdateEntry(0, 0, CMVGenInterval<int>(3000, 4000));
  EXPECT_EQ(&C, pSlot->GetEntry(2)->m_pComplex);
  CLine.ReplaceComplex(&C, &A);
  EXPECT_EQ(&A, pSlot->GetEntry(2)->m_pComplex);
  CLine.GetInterval().SetLength(5000);
  CLine.SetPaused(false);
  CLine.Reset();
  EXPECT_EQ(1u, CLine.GetSlotCount());
  EXPECT_EQ(0u, CLine.GetSlot(0)->GetEntryCount());
  EXPECT_EQ(10000, CLine.GetInterval().GetEnd());
  EXPECT_TRUE(CLine.IsPaused());
}
