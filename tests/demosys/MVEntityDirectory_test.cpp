// The entity walk every directory shares: the running index over the complexes, what it
// passes over (a null complex, an emptied vertex, other types under a filter) and the bounds.
#include <gtest/gtest.h>

#include "demosys/MVComplex.h"
#include "demosys/MVEntitityFactory.h"
#include "demosys/MVEntityDirectory.h"
#include "tests/support/FakeEntityDirectory.h"
#include "tests/support/TestEntities.h"

namespace {

using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::IEntity;
using testsupport::CFakeEntityDirectory;

Morvek::DemoSys::CMVEntitityFactory<testsupport::CTestModifier> g_CModifiers;
Morvek::DemoSys::CMVEntitityFactory<testsupport::CTestController> g_CControllers;

TEST(IEntityDirectory, WalksTheComplexesInOrder) {
  CFakeEntityDirectory CDirectory;
  CMVComplex* pFirst = new CMVComplex();
  IEntity* pA = g_CModifiers.Create();
  IEntity* pB = g_CControllers.Create();
  pFirst->AddEntity(pA);
  pFirst->AddEntity(nullptr);  // as "delen" leaves a vertex before it goes
  pFirst->AddEntity(pB);
  CMVComplex* pSecond = new CMVComplex();
  IEntity* pC = g_CModifiers.Create();
  pSecond->AddEntity(pC);
  CDirectory.m_CComplexes.push_back(pFirst);
  CDirectory.m_CComplexes.push_back(nullptr);
  CDirectory.m_CComplexes.push_back(pSecond);
  IEntity* const kWalk[] = {pA, pB, pC};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kWalk[i], CDirectory.GetEntityAt(i));
    EXPECT_EQ(i, CDirectory.IndexOf(kWalk[i]));
  }
  EXPECT_EQ(nullptr, CDirectory.GetEntityAt(3));
  EXPECT_EQ(nullptr, CDirectory.GetEntityAt(-1));
  // The filter numbers only the entities of its type.
  EXPECT_EQ(pC, CDirectory.GetEntityAt(1, "class CTestModifier"));
  EXPECT_EQ(nullptr, CDirectory.GetEntityAt(1, "class CTestController"));
  IEntity* pStranger = g_CModifiers.Create();
  EXPECT_EQ(-1, CDirectory.IndexOf(pStranger));
  EXPECT_EQ(-1, CDirectory.IndexOf(nullptr));
  pStranger->Release();
  CDirectory.m_CComplexes.erase(CDirectory.m_CComplexes.begin() + 1);  // the directory deletes the rest
}

}  // namespace
