// The evaluation order of CMVDAG on random graphs, against the plain recursive walk that
// defines it: sinks in vertex order, each followed by the predecessors (in in-edge order)
// whose successors are then all placed.
#include "demosys/MVDAG.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

typedef Morvek::Data::CMVDAG<int> Graph;

void Visit(const Graph& CGraph, unsigned int i, std::vector<bool>& CVisited, std::vector<int>& COrder) {
  const Morvek::Data::CMVArray<Graph::CVertex*>& CVertices = CGraph.GetVertices();
  CVisited[i] = true;
  COrder.push_back(CVertices[i]->m_Data);
  for (Graph::CEdge* pEdge : CVertices[i]->m_CInEdges) {
    const unsigned int p = static_cast<unsigned int>(CGraph.IndexOf(pEdge->m_pFrom));
    bool bReady = !CVisited[p];
    for (Graph::CEdge* pOut : CVertices[p]->m_COutEdges)
      bReady = bReady && CVisited[static_cast<unsigned int>(CGraph.IndexOf(pOut->m_pTo))];
    if (bReady) Visit(CGraph, p, CVisited, COrder);
  }
}

std::vector<int> ReferenceOrder(const Graph& CGraph) {
  const unsigned int n = CGraph.GetVertices().Size();
  std::vector<bool> CVisited(n, false);
  std::vector<int> COrder;
  for (unsigned int i = 0; i < n; ++i)
    if (CGraph.GetVertices()[i]->m_COutEdges.empty() && !CVisited[i]) Visit(CGraph, i, CVisited, COrder);
  return COrder;
}

std::vector<int> OrderOf(Graph& CGraph) {
  CGraph.UpdateEvaluationOrder();
  std::vector<int> COrder;
  for (Graph::CVertex* pVertex : CGraph.GetEvaluationOrder()) COrder.push_back(pVertex->m_Data);
  return COrder;
}

// Edges go from a lower to a higher rank of a random permutation, so vertex order and graph
// order disagree; some edges are doubled and some vertices removed (gaps in the indices).
TEST(CMVDAG, EvaluationOrderOfRandomGraphsFollowsTheRecursiveWalk) {
  std::mt19937 CRandom(20260214);
  for (int iRound = 0; iRound < 200; ++iRound) {
    SCOPED_TRACE(iRound);
    const int n = 1 + static_cast<int>(CRandom() % 40);
    Graph CGraph;
    std::vector<Graph::CVertex*> CVertices;
    std::vector<int> CRank(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      CVertices.push_back(CGraph.AddVertex(i));
      CRank[static_cast<size_t>(i)] = i;
    }
    std::shuffle(CRank.begin(), CRank.end(), CRandom);
    const int iEdges = static_cast<int>(CRandom() % static_cast<unsigned int>(3 * n));
    for (int e = 0; e < iEdges; ++e) {
      const int a = static_cast<int>(CRandom() % static_cast<unsigned int>(n));
      const int b = static_cast<int>(CRandom() % static_cast<unsigned int>(n));
      if (CRank[static_cast<size_t>(a)] >= CRank[static_cast<size_t>(b)]) continue;
      ASSERT_TRUE(CGraph.AddEdge(CVertices[static_cast<size_t>(a)], CVertices[static_cast<size_t>(b)]));
      if (CRandom() % 8 == 0) {
        ASSERT_TRUE(CGraph.AddEdge(CVertices[static_cast<size_t>(a)], CVertices[static_cast<size_t>(b)]));
      }
    }
    EXPECT_EQ(ReferenceOrder(CGraph), OrderOf(CGraph));
    for (int i = n - 1; i >= 0; --i) {
      if (CRandom() % 5 == 0) CGraph.RemoveVertex(CVertices[static_cast<size_t>(i)]);
    }
    const std::vector<int> COrder = OrderOf(CGraph);
    EXPECT_EQ(ReferenceOrder(CGraph), COrder);
    EXPECT_EQ(CGraph.GetVertices().Size(), COrder.size());
  }
}

}  // namespace
