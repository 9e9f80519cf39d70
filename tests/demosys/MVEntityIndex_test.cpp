// The entity index: rounds of merges, splits, renames, deletions and complexes going, each
// checked name by name against a walk of every complex.
#include "demosys/MVEntityIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "tests/support/TestEntities.h"

using namespace Morvek::DemoSys;
using Morvek::Data::CMVString;
using testsupport::CTestModifier;

namespace {

class EntityIndex : public ::testing::Test {
 protected:
  ~EntityIndex() override {
    for (auto& p : m_CComplexes) p->DestroyEntities();
  }
  CMVComplex* NewComplex() {
    m_CComplexes.emplace_back(new CMVComplex());
    m_CComplexes.back()->SetEntityIndex(&m_CIndex);
    return m_CComplexes.back().get();
  }
  void Make(const std::string& CName) {
    IEntity* pEntity = m_CModifiers.Create();
    pEntity->SetName(CName.c_str());
    NewComplex()->AddEntity(pEntity);
  }
  // Small and deterministic.
  unsigned int Next(unsigned int uBelow) {
    m_uSeed = m_uSeed * 1103515245u + 12345u;
    return (m_uSeed >> 8) % uBelow;
  }
  CMVComplex* AnyNonEmpty() {
    std::vector<CMVComplex*> C;
    for (auto& p : m_CComplexes)
      if (!p->GetVertices().empty()) C.push_back(p.get());
    return C.empty() ? nullptr : C[Next(static_cast<unsigned int>(C.size()))];
  }
  CMVComplex::CVertex* AnyVertex(CMVComplex* p) { return p->GetVertices()[Next(p->GetVertices().Size())]; }
  // The first vertex of the name in vertex order, by a walk.
  static CMVComplex::CVertex* Walk(CMVComplex* p, const CMVString& CName) {
    for (CMVComplex::CVertex* pVertex : p->GetVertices())
      if (pVertex->m_Data && *pVertex->m_Data->GetName() == CName) return pVertex;
    return nullptr;
  }
  // Every name of the pool: the complexes the index names are those a walk finds, and each
  // complex's lookup (by the index once it is large) finds the vertex the walk finds first.
  void ExpectEveryNameResolves(int iRound) {
    for (int n = 0; n < kNames; ++n) {
      const CMVString CName(("E" + std::to_string(n)).c_str());
      std::set<CMVComplex*> CWalk;
      for (auto& p : m_CComplexes) {
        CMVComplex::CVertex* pFirst = Walk(p.get(), CName);
        ASSERT_EQ(pFirst, p->GetVertexByName(CName)) << "round " << iRound << ", name " << CName.c_str();
        if (pFirst) CWalk.insert(p.get());
      }
      const std::vector<CMVComplex*> CHolders = m_CIndex.Holders(CName);
      ASSERT_EQ(CWalk, std::set<CMVComplex*>(CHolders.begin(), CHolders.end()))
          << "round " << iRound << ", name " << CName.c_str();
      ASSERT_EQ(CWalk.size(), CHolders.size());
    }
  }

  static const int kNames = 60;
  CMVEntitityFactory<CTestModifier> m_CModifiers;
  CMVEntityIndex m_CIndex;
  std::vector<std::unique_ptr<CMVComplex>> m_CComplexes;
  unsigned int m_uSeed = 7;
};

TEST_F(EntityIndex, FollowsMergesSplitsRenamesAndDeletions) {
  // Lower-case names too: names match ignoring the case of 'A'..'Z'.
  for (int i = 0; i < 40; ++i) Make((i % 3 ? "E" : "e") + std::to_string(i));
  for (int iRound = 0; iRound < 400; ++iRound) {
    switch (Next(6)) {
      case 0:
      case 1: {  // merge, with an edge so that a split has something to cut
        CMVComplex* a = AnyNonEmpty();
        CMVComplex* b = AnyNonEmpty();
        if (!a || a == b) break;
        CMVComplex::CVertex* pFrom = AnyVertex(a);
        const unsigned int uPick = Next(b->GetVertices().Size());
        const unsigned int uBase = a->Merge(*b);
        a->AddEdge(pFrom, a->GetVertices()[uBase + uPick]);
        break;
      }
      case 2: {  // split at a random edge
        CMVComplex* a = AnyNonEmpty();
        if (!a || a->GetEdges().empty()) break;
        CMVComplex* pNew = NewComplex();
        if (a->DeleteConnection(a->GetEdges()[Next(a->GetEdges().Size())], pNew)) {
          m_CComplexes.pop_back();  // still one graph: the new complex goes unused
        }
        break;
      }
      case 3: {  // rename, into equal names in other complexes and the same one
        CMVComplex* a = AnyNonEmpty();
        if (a) a->RenameEntity(AnyVertex(a), ("E" + std::to_string(Next(kNames))).c_str());
        break;
      }
      case 4: {  // delete one entity; an emptied complex goes
        CMVComplex* a = AnyNonEmpty();
        if (!a) break;
        a->ReleaseEntity(AnyVertex(a));
        if (a->GetVertices().empty())
          m_CComplexes.erase(std::find_if(m_CComplexes.begin(), m_CComplexes.end(),
                                          [a](const std::unique_ptr<CMVComplex>& p) { return p.get() == a; }));
        break;
      }
      default:
        Make("E" + std::to_string(Next(kNames)));
    }
    ExpectEveryNameResolves(iRound);
  }
  // Renamed behind the index's back in a large complex: the lookup still finds it.
  CMVComplex* pLargest = m_CComplexes[0].get();
  for (auto& p : m_CComplexes)
    if (p->GetVertices().Size() > pLargest->GetVertices().Size()) pLargest = p.get();
  ASSERT_LT(16u, pLargest->GetVertices().Size());
  CMVComplex::CVertex* pLast = pLargest->GetVertices()[pLargest->GetVertices().Size() - 1];
  pLast->m_Data->SetName("behind");
  EXPECT_EQ(pLast, pLargest->GetVertexByName("behind"));
}

TEST_F(EntityIndex, AComplexLeavingTakesItsEntitiesAlong) {
  Make("E1");
  Make("E1");
  CMVComplex* pFirst = m_CComplexes[0].get();
  EXPECT_EQ(2u, m_CIndex.Holders("e1").size());
  pFirst->SetEntityIndex(nullptr);
  EXPECT_EQ(std::vector<CMVComplex*>{m_CComplexes[1].get()}, m_CIndex.Holders("E1"));
  pFirst->SetEntityIndex(&m_CIndex);
  EXPECT_EQ(2u, m_CIndex.Holders("E1").size());
  m_CComplexes[1]->DestroyEntities();
  m_CComplexes.erase(m_CComplexes.begin() + 1);
  EXPECT_EQ(std::vector<CMVComplex*>{pFirst}, m_CIndex.Holders("E1"));
  // Renamed behind the complex's back: missed, never reported under either name.
  pFirst->GetVertices()[0]->m_Data->SetName("E2");
  EXPECT_TRUE(m_CIndex.Holders("E1").empty());
  EXPECT_TRUE(m_CIndex.Holders("E2").empty());
}

}  // namespace
