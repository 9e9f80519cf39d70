// Complexes and the entity graph: cycle refusal, connection errors, merge and split,
// evaluation order with controllers, execution with the skip flag and modifiers only.
#include "demosys/MVComplex.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/time/MVTimer.h"
#include "tests/support/TestEntities.h"

using namespace Morvek::DemoSys;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using testsupport::CTestController;
using testsupport::CTestModifier;
using testsupport::g_CTrace;

namespace {

// Each entity starts in a complex of its own, as the player creates them.
class Graph : public ::testing::Test {
 protected:
  ~Graph() override {
    for (auto& p : m_CComplexes) p->DestroyEntities();
  }
  CMVComplex::CVertex* Make(const char* pszName, bool bController = false) {
    IEntity* pEntity = bController ? m_CControllers.Create() : m_CModifiers.Create();
    pEntity->SetName(pszName);
    m_CComplexes.emplace_back(new CMVComplex());
    CMVComplex::CVertex* pVertex = m_CComplexes.back()->AddEntity(pEntity);
    m_CComplexes.back()->UpdateEvaluationOrder();
    return pVertex;
  }
  static CMVComplex* Of(CMVComplex::CVertex* pVertex) { return static_cast<CMVComplex*>(pVertex->m_pGraph); }
  static std::string Order(CMVComplex* pComplex) {
    pComplex->UpdateEvaluationOrder();
    std::string CText;
    for (auto* pVertex : pComplex->GetEvaluationOrder()) CText += std::string(pVertex->m_Data->GetName()->c_str()) + " ";
    return CText;
  }
  static void Connect(CMVComplex::CVertex*& pSource, CMVComplex::CVertex*& pTarget) {
    const CMVString CName = *pTarget->m_Data->GetName();
    ASSERT_TRUE(Of(pSource)->Connect(pSource, 0, pTarget, 0));
    pTarget = Of(pSource)->GetVertexByName(CName);
  }
  CMVEntitityFactory<CTestModifier> m_CModifiers;
  CMVEntitityFactory<CTestController> m_CControllers;
  std::vector<std::unique_ptr<CMVComplex>> m_CComplexes;
};

TEST_F(Graph, ChainRunsConsumersFirstAndControllersBeforeTheirTarget) {
  auto *a = Make("A"), *b = Make("B"), *c = Make("C"), *k = Make("K", true);
  Connect(a, b);
  Connect(b, c);
  CMVComplex* pComplex = Of(a);
  IEntity* pK = k->m_Data;
  pComplex->AttachController(k, static_cast<CTestModifier*>(b->m_Data)->GetParam(0), pComplex->GetVertexByName("B"));
  EXPECT_EQ(4u, pComplex->GetVertices().Size());
  EXPECT_TRUE(Of(c) == pComplex && m_CComplexes[3]->GetVertices().empty());
  EXPECT_EQ("C K B A ", Order(pComplex));
  EXPECT_EQ(pK, static_cast<CTestModifier*>(b->m_Data)->GetParam(0)->m_pController);
  EXPECT_EQ(0, pComplex->SanityCheck());

  Morvek::Time::CMVGenInterval<int> CInterval(100, 900);
  const int iTime = 500;
  g_CTrace.clear();
  pComplex->Execute(false, &CInterval, &iTime);
  EXPECT_EQ("C K B A ", g_CTrace);
  g_CTrace.clear();
  pComplex->GetVertexByName("C")->m_Data->SetSkip(true);
  pComplex->Execute(true, &CInterval, &iTime);
  EXPECT_EQ("B A ", g_CTrace);  // no controller, no skipped entity
  for (auto* pVertex : pComplex->GetVertices()) EXPECT_EQ(&CInterval, pVertex->m_Data->GetInterval());
}

TEST_F(Graph, TiesFollowVertexOrderAndAProducerWaitsForAllConsumers) {
  auto *p = Make("P"), *x = Make("X"), *y = Make("Y");
  Connect(p, x);
  Connect(p, y);
  EXPECT_EQ("X Y P ", Order(Of(p)));
}

// A large complex builds its order when it is read, not at each change: what runs and what
// the order and the sanity check see is the graph as it is then.
TEST_F(Graph, ALargeComplexRunsItsWholeGraphInOrder) {
  CMVComplex::CVertex* pPrevious = Make("N0");
  std::string CExpected = "N0 ";
  for (int i = 1; i < 400; ++i) {
    CMVComplex::CVertex* pNext = Make(("N" + std::to_string(i)).c_str());
    Connect(pPrevious, pNext);  // N(i-1) feeds Ni: Ni runs first
    Of(pPrevious)->UpdateEvaluationOrder();
    pPrevious = pNext;
    CExpected = "N" + std::to_string(i) + " " + CExpected;
  }
  CMVComplex* pComplex = Of(pPrevious);
  ASSERT_EQ(400u, pComplex->GetVertices().Size());
  Morvek::Time::CMVGenInterval<int> CInterval(0, 100);
  const int iTime = 50;
  g_CTrace.clear();
  pComplex->Execute(false, &CInterval, &iTime);
  EXPECT_EQ(CExpected, g_CTrace);
  EXPECT_EQ(0, pComplex->SanityCheck());
  pComplex->AddEntity(m_CModifiers.Create())->m_Data->SetName("Last");
  pComplex->UpdateEvaluationOrder();
  EXPECT_EQ(401u, pComplex->GetEvaluationOrder().Size());
}

TEST_F(Graph, CycleIsRefusedAndLeavesTheGraphUnchanged) {
  auto *a = Make("A"), *b = Make("B");
  Connect(a, b);
  CMVComplex* pComplex = Of(a);
  const int iCounter = pComplex->GetEdgeCounter();
  EXPECT_FALSE(pComplex->Connect(b, 0, a, 0));
  EXPECT_FALSE(pComplex->AddEdge(a, a));
  EXPECT_EQ(1u, pComplex->GetEdges().Size());
  EXPECT_EQ(iCounter + 2, pComplex->GetEdgeCounter());  // the counter stays advanced
  EXPECT_EQ(&static_cast<CTestModifier*>(b->m_Data)->m_COutput, static_cast<CTestModifier*>(a->m_Data)->GetInput(0));
  // A controller that would drive its own driver is refused before anything changes.
  auto* k = Make("K", true);
  pComplex->AttachController(k, static_cast<CTestModifier*>(a->m_Data)->GetParam(0), a);
  k = pComplex->GetVertexByName("K");
  EXPECT_THROW(pComplex->AttachController(k, nullptr, k), CMVException);
  EXPECT_THROW(pComplex->AttachController(a, nullptr, b), CMVException);  // not a controller
}

TEST_F(Graph, ConnectErrorsChangeNothing) {
  auto *a = Make("A"), *b = Make("B"), *k = Make("K", true);
  struct Case { CMVComplex::CVertex* s; unsigned out; CMVComplex::CVertex* t; unsigned in; const char* text; };
  const Case kCases[] = {
      {a, 0, k, 0, "Entities A and K have to be both modifier!"},
      {a, 1, b, 0, "Output slot 1 does not exist!"},
      {a, 0, b, 1, "Input slot 1 does not exist!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      Of(c.s)->Connect(c.s, c.out, c.t, c.in);
      ADD_FAILURE();
    } catch (const CMVException& e) {
      EXPECT_STREQ(c.text, e.What());
    }
    EXPECT_EQ(1u, Of(c.t)->GetVertices().Size());
    EXPECT_EQ(nullptr, static_cast<IModifier*>(b->m_Data)->GetInput(0));
  }
}

TEST_F(Graph, EqualNamesInTwoComplexesStayApartWhenMerged) {
  auto *a = Make("1"), *b = Make("1");
  IEntity* pTarget = b->m_Data;
  ASSERT_TRUE(Of(a)->Connect(a, 0, b, 0));
  const auto& CEdges = Of(a)->GetEdges();
  ASSERT_EQ(1u, CEdges.Size());
  EXPECT_EQ(a->m_Data, CEdges[0]->m_pFrom->m_Data);
  EXPECT_EQ(pTarget, CEdges[0]->m_pTo->m_Data);
}

TEST_F(Graph, DeletingTheOnlyPathSplitsAndAParallelPathDoesNot) {
  auto *a = Make("A"), *b = Make("B"), *c = Make("C"), *k = Make("K", true);
  Connect(a, b);
  Connect(b, c);
  CMVComplex* pComplex = Of(a);
  pComplex->AttachController(k, static_cast<CTestModifier*>(c->m_Data)->GetParam(0), pComplex->GetVertexByName("C"));
  CMVComplex CNew;
  CNew.SetName("Complex 5");
  CMVComplex::CVertex* pB = pComplex->GetVertexByName("B");
  EXPECT_FALSE(pComplex->DeleteConnection(pB->FindEdgeTo(pComplex->GetVertexByName("C")), &CNew));
  EXPECT_EQ("B A ", Order(pComplex));
  EXPECT_EQ("K C ", Order(&CNew));  // the controller went with its target
  EXPECT_EQ(1u, CNew.GetEdges().Size());
  EXPECT_EQ(0, pComplex->SanityCheck());
  EXPECT_EQ(0, CNew.SanityCheck());

  // A diamond: removing one of two paths keeps one graph.
  auto *d = Make("D"), *e = Make("E");
  CMVComplex* pDiamond = Of(d);
  Connect(d, e);
  auto* f = Make("F");
  Connect(d, f);
  auto* k2 = Make("K2", true);
  pDiamond->AttachController(k2, static_cast<CTestModifier*>(e->m_Data)->GetParam(0), e);
  k2 = pDiamond->GetVertexByName("K2");
  pDiamond->AttachController(k2, static_cast<CTestModifier*>(f->m_Data)->GetParam(0), f);
  EXPECT_TRUE(pDiamond->DeleteConnection(e->FindEdgeTo(k2), &CNew));
  EXPECT_EQ(4u, pDiamond->GetVertices().Size());
  CNew.DestroyEntities();
}

TEST_F(Graph, SanityCheckCountsAStaleOrder) {
  auto* a = Make("A");
  Of(a)->AddEntity(m_CModifiers.Create());
  EXPECT_EQ(1, Of(a)->SanityCheck());
  Of(a)->UpdateEvaluationOrder();
  EXPECT_EQ(0, Of(a)->SanityCheck());
}



// A consumer that drives its input's producer itself: it skips the producer while connected
// and, like the plug-ins' consumers, lets it run by itself again when the slot empties or the
// consumer goes.
class CDrivingConsumer : public CTestModifier {
 public:
  explicit CDrivingConsumer(IEntityFactory* pFactory) : CTestModifier(pFactory) {}
  ~CDrivingConsumer() override {
    g_CTrace += std::string("~") + GetName()->c_str() + " ";
    if (m_CInputs[0]) m_CInputs[0]->GetProducer()->SetSkip(false);
  }
  void SetInput(unsigned int uIndex, IModifierData* pData) override {
    if (m_CInputs[uIndex]) {
      g_CTrace += std::string(GetName()->c_str()) + "-" + m_CInputs[uIndex]->GetProducer()->GetName()->c_str() + " ";
      m_CInputs[uIndex]->GetProducer()->SetSkip(false);
    }
    CTestModifier::SetInput(uIndex, pData);
    if (pData) pData->GetProducer()->SetSkip(true);
  }
};

// Freeing an entity empties every slot that holds its data first, so a consumer never holds
// an address that a new entity may take: the new producer there is not touched by it.
TEST_F(Graph, AReleasedProducersConsumersLetGoBeforeANewOneTakesItsAddress) {
  testsupport::CKeptBufferFactory<CTestModifier> CKept;
  CMVEntitityFactory<CDrivingConsumer> CConsumers;
  CMVComplex CComplex;
  IEntity* pOld = CKept.Create();
  IModifier* pConsumer = static_cast<IModifier*>(CConsumers.Create());
  CMVComplex::CVertex* pOldVertex = CComplex.AddEntity(pOld);
  CComplex.AddEntity(pConsumer);
  ASSERT_TRUE(CComplex.Connect(pOldVertex, 0, CComplex.GetVertices()[1], 0));
  ASSERT_TRUE(pOld->IsSkipped());

  CComplex.ReleaseEntity(pOldVertex);
  EXPECT_EQ(nullptr, pConsumer->GetInput(0));
  EXPECT_EQ(1u, CComplex.GetVertices().Size());
  EXPECT_TRUE(CComplex.GetEdges().empty());

  IEntity* pNew = CKept.Create();
  ASSERT_EQ(pOld, pNew);
  pNew->SetSkip(true);  // driven by someone else
  CComplex.DestroyEntities();
  EXPECT_TRUE(pNew->IsSkipped());
  pNew->Release();
}

// A complex's end empties every slot, consumers before the modifiers that publish what they
// hold, before anything is released: each consumer hands back a producer that still exists.
TEST_F(Graph, DestroyingAComplexDisconnectsConsumersFirst) {
  CMVEntitityFactory<CDrivingConsumer> CConsumers;
  CMVComplex CComplex;
  std::vector<CMVComplex::CVertex*> CVertices;
  for (const char* pszName : {"A", "B", "C"}) {
    IEntity* pEntity = CConsumers.Create();
    pEntity->SetName(pszName);
    CVertices.push_back(CComplex.AddEntity(pEntity));
  }
  ASSERT_TRUE(CComplex.Connect(CVertices[1], 0, CVertices[2], 0));
  ASSERT_TRUE(CComplex.Connect(CVertices[0], 0, CVertices[1], 0));
  g_CTrace.clear();
  CComplex.DestroyEntities();
  EXPECT_EQ("C-B B-A ~A ~B ~C ", g_CTrace);
  EXPECT_TRUE(CComplex.GetVertices().empty());
  EXPECT_TRUE(CComplex.GetEdges().empty());
}

// A modifier whose output the test replaces, as a reload replaces a scene's parts.
class CRepublishingModifier : public CTestModifier {
 public:
  explicit CRepublishingModifier(IEntityFactory* pFactory) : CTestModifier(pFactory) {}
  void Publish(IModifierData* pData) { m_COutputs[0] = pData ? pData : &m_COutput; }
};

// A producer that replaces its outputs: its consumers let go, publishers' consumers first,
// and take the successors the producer names, publishers first; a slot whose publisher no
// longer passes the successor on stays empty.
TEST_F(Graph, ReplacedOutputsAreConnectedAgainByKey) {
  CMVEntitityFactory<CRepublishingModifier> CFactory;
  CMVComplex CComplex;
  std::vector<CRepublishingModifier*> M;
  for (int i = 0; i < 3; ++i) {
    M.push_back(static_cast<CRepublishingModifier*>(CFactory.Create()));
    CComplex.AddEntity(M.back());
  }
  CRepublishingModifier *pA = M[0], *pB = M[1], *pC = M[2];
  // B passes A's picture on, as a mesh-instance modifier passes on a scene's part.
  pB->SetInput(0, pA->GetOutput(0));
  pB->Publish(pA->GetOutput(0));
  pC->SetInput(0, pB->GetOutput(0));
  // A, whose output goes, finds its own successor: it is no publisher to look for.
  std::vector<IModifier*> CModifiers = {pB, pC};
  IModifierData* pOld = pA->GetOutput(0);
  std::vector<_sHeldInput> CHeld = DisconnectInputs(CModifiers, [&](IModifierData* pData, _sHeldInput& CSlot) {
    CSlot.m_CName = "picture";
    return pData == pOld;
  });
  ASSERT_EQ(2u, CHeld.size());
  EXPECT_EQ(pC, CHeld[0].m_pConsumer);  // deeper: it holds what B publishes
  EXPECT_EQ(pB, CHeld[0].m_pPublisher);
  EXPECT_EQ(nullptr, CHeld[1].m_pPublisher);
  EXPECT_EQ(nullptr, pB->GetInput(0));
  EXPECT_EQ(nullptr, pC->GetInput(0));

  testsupport::CPicture CSuccessor;
  pA->Publish(&CSuccessor);
  pB->Publish(&CSuccessor);
  std::vector<_sHeldInput> CKept = CHeld;
  ReconnectInputs(
      CHeld, [&](const _sHeldInput& CSlot) { return CSlot.m_CName == "picture" ? &CSuccessor : nullptr; },
      [](const _sHeldInput&, const CMVString&) { ADD_FAILURE(); });
  EXPECT_EQ(&CSuccessor, pB->GetInput(0));
  EXPECT_EQ(&CSuccessor, pC->GetInput(0));

  // B no longer passes the successor on: C's slot stays empty.
  pB->SetInput(0, nullptr);
  pC->SetInput(0, nullptr);
  pB->Publish(nullptr);
  ReconnectInputs(CKept, [&](const _sHeldInput&) { return &CSuccessor; }, [](const _sHeldInput&, const CMVString&) {});
  EXPECT_EQ(&CSuccessor, pB->GetInput(0));
  EXPECT_EQ(nullptr, pC->GetInput(0));
  pB->SetInput(0, nullptr);
  pA->Publish(nullptr);
  CComplex.DestroyEntities();
}

// A modifier with a part of its own that it does not publish; as a passer it publishes
// whatever it is given and lets go of it when told it goes.
class CHolderModifier : public CTestModifier, public IDataHolder {
 public:
  explicit CHolderModifier(IEntityFactory* pFactory) : CTestModifier(pFactory) {}
  std::vector<const IModifierData*> OwnedData() const override { return {&m_CPart}; }
  void LetGoOf(const std::function<bool(IModifierData*)>& Goes) override {
    if (Goes(m_COutputs[0])) Publish(nullptr);
  }
  void Publish(IModifierData* pData) { m_COutputs[0] = pData ? pData : &m_COutput; }
  testsupport::CPicture m_CPart;
};

// Releasing a modifier empties every slot holding data it owns without publishing it, whatever
// producer the data names, and the modifier that passed that data on (after its own input
// went) lets go of it; data of others stays.
TEST_F(Graph, DataOwnedButNotPublishedGoesWithItsOwner) {
  CMVEntitityFactory<CHolderModifier> CFactory;
  CMVComplex CComplex;
  std::vector<CHolderModifier*> M;
  std::vector<CMVComplex::CVertex*> CVertices;
  for (int i = 0; i < 3; ++i) {
    M.push_back(static_cast<CHolderModifier*>(CFactory.Create()));
    CVertices.push_back(CComplex.AddEntity(M.back()));
  }
  CHolderModifier *pOwner = M[0], *pPasser = M[1], *pConsumer = M[2];
  pOwner->m_CPart.SetProducer(pPasser);
  pPasser->Publish(&pOwner->m_CPart);
  pConsumer->SetInput(0, pPasser->GetOutput(0));
  pConsumer->SetInput(1, &pPasser->m_CPart);
  CComplex.ReleaseEntity(CVertices[0]);
  EXPECT_EQ(nullptr, pConsumer->GetInput(0));
  EXPECT_EQ(&pPasser->m_COutput, pPasser->GetOutput(0));
  EXPECT_EQ(&pPasser->m_CPart, pConsumer->GetInput(1));
  pConsumer->SetInput(1, nullptr);
  CComplex.DestroyEntities();
}

}  // namespace

namespace {

// Counts how often the graph's rule reads a modifier's slots (inputs and outputs).
class CCountingModifier : public CTestModifier {
 public:
  explicit CCountingModifier(IEntityFactory* pFactory) : CTestModifier(pFactory) {}
  unsigned int GetNumInputs() override {
    ++s_uReads;
    return CTestModifier::GetNumInputs();
  }
  unsigned int GetNumOutputs() override {
    ++s_uReads;
    return CTestModifier::GetNumOutputs();
  }
  static unsigned long s_uReads;
};
unsigned long CCountingModifier::s_uReads = 0;

// Tearing down many complexes reads each modifier's slots a few times, not once per other
// entity: the rule for what goes is worked out for all of them together, and the publisher
// of a slot is found without a walk of every modifier. Chains of two, the player's complexes
// after "conmods", and one complex of a long chain.
TEST(CMVComplexTeardown, ReadsEachModifierAFewTimes) {
  const unsigned int kCount = 400;
  CMVEntitityFactory<CCountingModifier> CFactory;
  std::vector<std::unique_ptr<CMVComplex>> CPairs;
  for (unsigned int i = 0; i < kCount / 2; ++i) {
    CPairs.emplace_back(new CMVComplex());
    CMVComplex::CVertex* pA = CPairs.back()->AddEntity(CFactory.Create());
    CMVComplex::CVertex* pB = CPairs.back()->AddEntity(CFactory.Create());
    ASSERT_TRUE(CPairs.back()->Connect(pA, 0, pB, 0));
  }
  std::unique_ptr<CMVComplex> CChain(new CMVComplex());
  CMVComplex::CVertex* pLast = CChain->AddEntity(CFactory.Create());
  for (unsigned int i = 1; i < kCount; ++i) {
    CMVComplex::CVertex* pNext = CChain->AddEntity(CFactory.Create());
    ASSERT_TRUE(CChain->Connect(pLast, 0, pNext, 0));
    pLast = pNext;
  }
  std::vector<CMVComplex*> CAll;
  for (auto& p : CPairs) CAll.push_back(p.get());
  CAll.push_back(CChain.get());

  CCountingModifier::s_uReads = 0;
  DisconnectComplexes(CAll, CAll);
  for (CMVComplex* pComplex : CAll) pComplex->DestroyEntities();
  EXPECT_LT(CCountingModifier::s_uReads, 20ul * 2 * kCount);
}

}  // namespace
