// The entity selector inside a player (a stand-in directory): its names, the entity it runs (with the selector's
// interval and time, skip flag or not), editor mode, and the guarded cases (a deleted pick,
// selectors that lead back to themselves).
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "demosys/MVComplex.h"
#include "demosys/MVController.h"
#include "demosys/MVModifier.h"
#include "framework/time/MVTimer.h"
#include "platform/testing/Testing.h"
#include "plugins/PluginFactory.h"
#include "plugins/misc/EntitySelectorModifier.h"
#include "tests/support/FakeEntityDirectory.h"
#include "tests/support/ParamByName.h"
#include "tests/support/TestEntities.h"

namespace {

using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::IEntity;

// Counts its executions and keeps the time and interval it saw.
class CRecorder : public Morvek::DemoSys::CMVModifier<CRecorder>, public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CRecorder(Morvek::DemoSys::IEntityFactory* pFactory) : CMVModifier<CRecorder>(pFactory) {}
  bool Execute(const int* piTimeMs) override {
    ++m_iRuns;
    m_iLastTime = *piTimeMs;
    m_pLastInterval = GetInterval();
    return true;
  }
  int m_iRuns = 0;
  int m_iLastTime = -1;
  Morvek::Time::CMVGenInterval<int>* m_pLastInterval = nullptr;
};

}  // namespace

MV_TYPE_NAME(CRecorder, "class CRecorder")

namespace {

Morvek::DemoSys::CMVEntitityFactory<CRecorder> g_CRecorders;

// A player whose complexes the test builds; the player deletes them and their entities.
class EntitySelector : public ::testing::Test {
 protected:
  template <class T>
  T* Add(CMVComplex* pComplex, T* pEntity, const char* pszName) {
    pEntity->SetName(pszName);
    pEntity->SetOwner(&m_CPlayer);
    pComplex->AddEntity(pEntity);
    return pEntity;
  }
  CMVComplex* NewComplex() {
    CMVComplex* pComplex = new CMVComplex();
    m_CPlayer.m_CComplexes.push_back(pComplex);
    return pComplex;
  }
  CRecorder* NewRecorder(CMVComplex* pComplex, const char* pszName) {
    return Add(pComplex, static_cast<CRecorder*>(g_CRecorders.Create()), pszName);
  }
  CEntitySelectorModifier* NewSelector(CMVComplex* pComplex, const char* pszName) {
    IEntity* pEntity = CPluginFactory::GetInstance().FindFactory("Entity Selector", false)->Create();
    return Add(pComplex, static_cast<CEntitySelectorModifier*>(pEntity), pszName);
  }
  // The "Modifiers" value itself: its key, range and names, which no text gives.
  static Morvek::Data::CMVEnum& Modifiers(CEntitySelectorModifier* pSelector) {
    return testsupport::ParamObject<Morvek::Data::CMVEnum>(pSelector, "Modifiers");
  }
  // "setparam Modifiers <name>" after a "gvs" filled the names.
  static void Pick(CEntitySelectorModifier* pSelector, const char* pszName) {
    Modifiers(pSelector).GetRange();
    testsupport::SetParam(pSelector, "Modifiers", pszName);
  }
  static void Pick(CEntitySelectorModifier* pSelector, int iValue) {
    Modifiers(pSelector).SetValue(iValue);
    pSelector->GetParamByName("Modifiers")->NotifyChanged();
  }
  static void RunAt(IEntity* pEntity, int iTimeMs) { EXPECT_TRUE(pEntity->Execute(&iTimeMs)); }
  // As "delen" does it: nothing anywhere keeps the entity, then it goes.
  void Delete(CMVComplex* pComplex, const char* pszName) {
    CMVComplex::CVertex* pVertex = pComplex->GetVertexByName(pszName);
    ASSERT_NE(nullptr, pVertex);
    Morvek::DemoSys::DisconnectEverywhere(m_CPlayer.m_CComplexes, pVertex->m_Data);
    pVertex->m_Data->Release();
    pVertex->m_Data = nullptr;
    pComplex->RemoveVertex(pVertex);
  }

  platform::testing::Scope m_CScope;
  Morvek::Data::CMVObject<float, float> m_CValue;  // outlives the player's entities
  testsupport::CFakeEntityDirectory m_CPlayer;
};

TEST_F(EntitySelector, NamesAreEveryEntityOfThePlayer) {
  CMVComplex* pFirst = NewComplex();
  NewRecorder(pFirst, "first");
  NewRecorder(pFirst, "second");
  CEntitySelectorModifier* pSelector = NewSelector(NewComplex(), "sel");
  EXPECT_STREQ("Entity Selector", pSelector->GetTypeName()->c_str());
  EXPECT_EQ(-1, Modifiers(pSelector).GetValue());
  EXPECT_FALSE(Modifiers(pSelector).IsFixedSet());
  EXPECT_STREQ("first,second,sel", Modifiers(pSelector).GetRange());
  Morvek::Data::CMVEnum::NameMap& CNames = Modifiers(pSelector).GetNames();
  ASSERT_EQ(3u, CNames.Size());
  EXPECT_STREQ("first", CNames[1].c_str());
  EXPECT_STREQ("second", CNames[2].c_str());
  EXPECT_STREQ("sel", CNames[3].c_str());
  // The names follow the player's entities at each fill.
  NewRecorder(pFirst, "third");
  EXPECT_STREQ("first,second,third,sel", Modifiers(pSelector).GetRange());
}

TEST_F(EntitySelector, RunsThePickedEntityWithItsIntervalAndTime) {
  CMVComplex* pComplex = NewComplex();
  CRecorder* pFirst = NewRecorder(pComplex, "first");
  CRecorder* pSecond = NewRecorder(pComplex, "second");
  pSecond->SetSkip(true);  // consumed elsewhere: the selector runs it anyway
  CEntitySelectorModifier* pSelector = NewSelector(NewComplex(), "sel");
  Morvek::Time::CMVGenInterval<int> CInterval(1000, 5000);
  pSelector->SetInterval(&CInterval);
  Pick(pSelector, "second");
  EXPECT_EQ(2, Modifiers(pSelector).GetValue());
  RunAt(pSelector, 1234);
  RunAt(pSelector, 1250);
  EXPECT_EQ(0, pFirst->m_iRuns);
  EXPECT_EQ(2, pSecond->m_iRuns);
  EXPECT_EQ(1250, pSecond->m_iLastTime);
  EXPECT_EQ(&CInterval, pSecond->m_pLastInterval);
}

TEST_F(EntitySelector, ValuesWithoutEntityPickNothing) {
  CRecorder* pOnly = NewRecorder(NewComplex(), "only");
  CEntitySelectorModifier* pSelector = NewSelector(NewComplex(), "sel");
  for (int iValue : {0, 3, 99, -1}) {
    SCOPED_TRACE(iValue);
    Pick(pSelector, iValue);
    RunAt(pSelector, 10);
    EXPECT_EQ(nullptr, pSelector->m_pSelected);
  }
  EXPECT_EQ(0, pOnly->m_iRuns);
}

// Outside editor mode the pick stays with its entity; in editor mode the index rules.
TEST_F(EntitySelector, EditorModeFollowsTheIndex) {
  CMVComplex* pComplex = NewComplex();
  CRecorder* pFirst = NewRecorder(pComplex, "first");
  CEntitySelectorModifier* pSelector = NewSelector(NewComplex(), "sel");
  Pick(pSelector, "first");
  // A new entity now holds running index 0.
  CMVComplex* pFront = new CMVComplex();
  m_CPlayer.m_CComplexes.insert(m_CPlayer.m_CComplexes.begin(), pFront);
  CRecorder* pNew = NewRecorder(pFront, "new");
  RunAt(pSelector, 0);
  EXPECT_EQ(1, pFirst->m_iRuns);
  EXPECT_EQ(0, pNew->m_iRuns);
  m_CPlayer.m_bEditorMode = true;
  RunAt(pSelector, 0);
  EXPECT_EQ(1, pFirst->m_iRuns);
  EXPECT_EQ(1, pNew->m_iRuns);
}

// A picked entity deleted by the player is dropped instead of run from freed memory.
TEST_F(EntitySelector, DeletedPickIsDropped) {
  CMVComplex* pComplex = NewComplex();
  NewRecorder(pComplex, "keep");
  CRecorder* pDoomed = NewRecorder(pComplex, "doomed");
  CEntitySelectorModifier* pSelector = NewSelector(NewComplex(), "sel");
  Pick(pSelector, "doomed");
  RunAt(pSelector, 0);
  EXPECT_EQ(1, pDoomed->m_iRuns);
  Delete(pComplex, "doomed");
  RunAt(pSelector, 0);
  EXPECT_EQ(nullptr, pSelector->m_pSelected);
}

// The pick is the entity, not its name: renamed, it goes on running until the parameter is set
// again.
TEST_F(EntitySelector, RenamedPickKeepsRunning) {
  CRecorder* pPicked = NewRecorder(NewComplex(), "picked");
  CEntitySelectorModifier* pSelector = NewSelector(NewComplex(), "sel");
  Pick(pSelector, "picked");
  pPicked->SetName("renamed");
  RunAt(pSelector, 0);
  EXPECT_EQ(1, pPicked->m_iRuns);
}

// A reset takes every complex but the first: a selector that stays lets go of a pick that goes
// with them, whatever order the complexes are released in.
TEST_F(EntitySelector, APickInAComplexThatGoesIsDroppedByTheSelectorThatStays) {
  CEntitySelectorModifier* pSelector = NewSelector(NewComplex(), "sel");
  CMVComplex* pGoing = NewComplex();
  NewRecorder(pGoing, "picked");
  Pick(pSelector, "picked");
  Morvek::DemoSys::DisconnectComplexes(m_CPlayer.m_CComplexes, {pGoing});
  EXPECT_EQ(nullptr, pSelector->m_pSelected);
  RunAt(pSelector, 0);
}

// A new entity that takes a deleted pick's address (and its running index) is not run in its
// place.
TEST_F(EntitySelector, ANewEntityAtADeletedPicksAddressIsNotRun) {
  testsupport::CKeptBufferFactory<CRecorder> CKept;
  CMVComplex* pComplex = NewComplex();
  CRecorder* pDoomed = Add(pComplex, static_cast<CRecorder*>(CKept.Create()), "doomed");
  CEntitySelectorModifier* pSelector = NewSelector(NewComplex(), "sel");
  Pick(pSelector, "doomed");
  RunAt(pSelector, 0);
  EXPECT_EQ(1, pDoomed->m_iRuns);
  Delete(pComplex, "doomed");
  CRecorder* pNew = Add(pComplex, static_cast<CRecorder*>(CKept.Create()), "newcomer");
  ASSERT_EQ(static_cast<void*>(pDoomed), static_cast<void*>(pNew));
  RunAt(pSelector, 0);
  EXPECT_EQ(0, pNew->m_iRuns);
  EXPECT_EQ(nullptr, pSelector->m_pSelected);
  // The player's end releases it through its factory.
  Delete(pComplex, "newcomer");
}

// A pick that leads back to a running selector ends there instead of recursing.
TEST_F(EntitySelector, CyclesAreCut) {
  CMVComplex* pComplex = NewComplex();
  CEntitySelectorModifier* pA = NewSelector(pComplex, "a");
  CEntitySelectorModifier* pB = NewSelector(pComplex, "b");
  Pick(pA, "a");
  RunAt(pA, 0);
  Pick(pA, "b");
  Pick(pB, "a");
  RunAt(pA, 0);
  RunAt(pB, 0);
}

// A controller may be picked as well.
TEST_F(EntitySelector, RunsControllers) {
  CMVComplex* pComplex = NewComplex();
  CRecorder* pTarget = NewRecorder(pComplex, "target");
  Morvek::DemoSys::CMVParam* pParam = new Morvek::DemoSys::CMVParam(&m_CValue, "Value");
  pTarget->GetParamBlock()->Append(pParam);
  IEntity* pSine = CPluginFactory::GetInstance().FindFactory("Sine", true)->Create();
  Add(pComplex, pSine, "wave");
  static_cast<Morvek::DemoSys::IController*>(pSine)->Attach(pParam);
  CEntitySelectorModifier* pSelector = NewSelector(NewComplex(), "sel");
  Pick(pSelector, "wave");
  RunAt(pSelector, 250);
  EXPECT_FLOAT_EQ(1.0f, m_CValue.GetValue());
}

}  // namespace
