// The timeline: entries per slot over time, the cache that searches forward, ordering of
// equal starts, index checks and Reset.
#include "demosys/MVTimeLine.h"

#include <gtest/gtest.h>

#include <string>

#include "demosys/MVComplex.h"
#include "demosys/MVEntitityFactory.h"
#include "framework/common/MVException.h"
#include "framework/sound/MVMusicPlayer.h"
#include "platform/testing/Testing.h"
#include "tests/support/OggTone.h"
#include "tests/support/TestEntities.h"

using namespace Morvek::DemoSys;
using Morvek::Time::CMVGenInterval;

// Checks the search and the order of entries first, then the edits and at last Reset; each part
// builds on the entries left by the one before.
TEST(CMVTimeLine, FindEntryCoversTimesAndSeeksBothWays) {
  CMVTimeLine CLine;
  EXPECT_TRUE(CLine.IsPaused());
  EXPECT_EQ(10000, CLine.GetInterval().GetEnd());
  EXPECT_EQ(0u, CLine.GetSlotCount());
  CLine.SetSlotCount(1);
  CMVComplex A, B;
  // The later start is added first on purpose, so the slot has to sort the entries by start
  // itself.
  CLine.AddEntry(0, CMVGenInterval<int>(1500, 2000), &B);
  CLine.AddEntry(0, CMVGenInterval<int>(0, 1000), &A);
  CMVTimeLine::Slot* pSlot = CLine.GetSlot(0);
  struct Case { int t; CMVComplex* expected; };
  // An interval includes its start but not its end: 999 finds A, 1000 nothing. Going from 1600 to
  // 500 and from 2000 to 1999 makes the cached search step back.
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
  // The slot has three entries, so 3 is no valid index. The count checked next shows that both
  // failed calls changed nothing.
  EXPECT_THROW(CLine.MoveEntry(0, 0, 3, CMVGenInterval<int>(0, 1)), Morvek::Data::Exceptions::CMVException);
  EXPECT_EQ(3u, pSlot->GetEntryCount());
  // The new start of 3000 moves C behind A at 0 and B at 1500, from index 0 to 2.
  CLine.UpdateEntry(0, 0, CMVGenInterval<int>(3000, 4000));
  EXPECT_EQ(&C, pSlot->GetEntry(2)->m_pComplex);
  // Swaps only the complex of the entry, which keeps its place and interval.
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

// The timeline reads the music position as its clock: before play nothing runs, after a seek
// each slot runs the complex whose entry covers the position, with the position in ms, and
// past the demo's end nothing runs.
TEST(CMVTimeLine, RunsTheEntriesCoveringTheMusicPosition) {
  platform::testing::Scope CScope;
  platform::testing::UseManualClock(true);
  platform::testing::Inject("dsound.backend", "clock");
  // Three seconds of sound, so that the seek to 2600 ms still lies inside the tune although the
  // demo ends at 2500.
  const std::string CTune = testsupport::MakeOggTone(44100, 2, 3.0);
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", CTune.data(), static_cast<int>(CTune.size())));

  CMVEntitityFactory<testsupport::CTestModifier> CFactory;
  CMVComplex CFirst, CSecond;
  IEntity* pA = CFactory.Create();
  pA->SetName("a");
  CFirst.AddEntity(pA);
  // Called after AddEntity so that the order of evaluation includes the new entity.
  CFirst.UpdateEvaluationOrder();
  IEntity* pB = CFactory.Create();
  pB->SetName("b");
  CSecond.AddEntity(pB);
  CSecond.UpdateEvaluationOrder();

  CMVTimeLine CLine;
  CLine.SetSlotCount(2);
  CLine.AddEntry(0, CMVGenInterval<int>(0, 1000), &CFirst);
  CLine.AddEntry(1, CMVGenInterval<int>(500, 2000), &CSecond);
  CLine.GetInterval().SetLength(2500);

  EXPECT_EQ(-1000, *CLine.GetTime());  // before play the clock reads minus the buffer
  struct Case { int ms; const char* trace; bool running; };
  // The entries overlap from 500 to 1000, so 700 runs both, slot 0 first. At 2400 no entry applies
  // but the timeline still runs; 2600 is past its end and stops it.
  const Case kCases[] = {{200, "a ", true}, {700, "a b ", true}, {1500, "b ", true}, {2400, "", true}, {2600, "", false}};
  ASSERT_EQ(0, MVMusicPlay());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ms);
    ASSERT_EQ(0, MVMusicSetPosition(c.ms));
    // Emptied for each case, so the trace holds just what this one Update ran.
    testsupport::g_CTrace.clear();
    CLine.Update(false);
    EXPECT_EQ(c.ms, CLine.GetPosition());
    EXPECT_EQ(c.trace, testsupport::g_CTrace);
    EXPECT_EQ(c.running, CLine.IsRunning());
  }
  // The later cases at 2400 and 2600 did not run b, so it still holds the time from the case at
  // 1500.
  EXPECT_EQ(1500, static_cast<testsupport::CTestModifier*>(pB)->m_iLastTime);
  // Comes after the last use of pB, and while the factory that made the entities still exists.
  CFirst.DestroyEntities();
  CSecond.DestroyEntities();
  MVMusicShutDown();
}
