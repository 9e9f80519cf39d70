// CMVDAG<T> (namespace Morvek::Data): a directed acyclic graph whose vertices carry a T (not
// owned). Vertices keep ascending indices and edges ascending ids from counters that never
// decrease. AddEdge refuses an edge that would close a cycle (error-log line "AddEdge failed:
// DAG would be cyclic otherwise.", result false, counter still advanced, graph unchanged).
// Every operation is linear (or n log n) in vertices and edges: the cycle test searches only
// what the new edge's target reaches, positions come from binary search or a numbering pass.
// The evaluation order never holds deleted vertices (removing a vertex drops it there too);
// the caller rebuilds it after a change. The graph owns its vertices and edges. The working
// arrays of UpdateEvaluationOrder (some 14 bytes per vertex and 4 per edge) are kept between
// calls, one set per thread for all graphs of one T: rebuilding the order of a large graph
// allocates nothing, and the many small graphs of a demo hold no arrays of their own.
// Preconditions: vertices given to an operation belong to this graph. One thread at a time.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "framework/common/MVArray.h"

namespace Morvek {
namespace Data {

namespace Detail {
void MVWriteCycleRefused();
}  // namespace Detail

template <class T>
class CMVDAG {
 public:
  class CVertex;
  class CEdge {
   public:
    CEdge(CVertex* pFrom, CVertex* pTo, int iID) : m_pFrom(pFrom), m_pTo(pTo), m_iID(iID) {}
    CVertex* m_pFrom;
    CVertex* m_pTo;
    int m_iID;
  };
  class CVertex {
   public:
    CVertex(int iIndex, T data, CMVDAG* pGraph) : m_iIndex(iIndex), m_Data(data), m_pGraph(pGraph) {}
    CEdge* FindEdgeTo(CVertex* pOther) {
      for (CEdge* pEdge : m_COutEdges)
        if (pEdge->m_pTo->m_iIndex == pOther->m_iIndex) return pEdge;
      return nullptr;
    }
    int m_iIndex;
    T m_Data;
    CMVArray<CEdge*> m_CInEdges;
    CMVArray<CEdge*> m_COutEdges;
    CMVDAG* m_pGraph;
    // Kept by a name index of the graph's owner (DemoSys::CMVEntityIndex): the key the vertex
    // is listed under and the other vertices of that key, so that listing one costs no node.
    std::string m_CIndexKey;
    CVertex* m_pIndexPrev = nullptr;
    CVertex* m_pIndexNext = nullptr;
    bool m_bIndexed = false;

   private:
    friend class CMVDAG;
    unsigned int m_uPos = 0;   // position, valid after Number()
    unsigned int m_uMark = 0;  // search epoch
  };

  CMVDAG() {}
  CMVDAG(const CMVDAG&) = delete;
  CMVDAG& operator=(const CMVDAG&) = delete;
  virtual ~CMVDAG() { Clear(); }

  CVertex* AddVertex(T data) {
    CVertex* pVertex = new CVertex(m_iVertexCounter++, data, this);
    m_CVertices.push_back(pVertex);
    VertexAdded(pVertex);
    return pVertex;
  }

  bool AddEdge(CVertex* pFrom, CVertex* pTo) {
    const int iID = m_iEdgeCounter++;
    if (pFrom == pTo || Reaches(pTo, pFrom)) {
      Detail::MVWriteCycleRefused();
      return false;
    }
    Link(pFrom, pTo, iID);
    return true;
  }

  void RemoveEdge(CEdge* pEdge) {
    auto it = std::lower_bound(m_CEdges.begin(), m_CEdges.end(), pEdge->m_iID,
                               [](CEdge* p, int id) { return p->m_iID < id; });
    if (it == m_CEdges.end() || *it != pEdge) return;
    Erase(pEdge->m_pFrom->m_COutEdges, pEdge);
    Erase(pEdge->m_pTo->m_CInEdges, pEdge);
    m_CEdges.erase(it);
    delete pEdge;
  }

  void RemoveVertex(CVertex* pVertex) {
    const int iPos = IndexOf(pVertex);
    if (iPos < 0) return;
    for (CEdge* pEdge : pVertex->m_COutEdges) Erase(pEdge->m_pTo->m_CInEdges, pEdge);
    for (CEdge* pEdge : pVertex->m_CInEdges) Erase(pEdge->m_pFrom->m_COutEdges, pEdge);
    auto end = std::remove_if(m_CEdges.begin(), m_CEdges.end(), [pVertex](CEdge* p) {
      if (p->m_pFrom != pVertex && p->m_pTo != pVertex) return false;
      delete p;
      return true;
    });
    m_CEdges.erase(end, m_CEdges.end());
    m_CVertices.erase(m_CVertices.begin() + iPos);
    Erase(m_CEvaluationOrder, pVertex);
    VertexRemoved(pVertex);
    delete pVertex;
  }

  void Clear() {
    for (CEdge* pEdge : m_CEdges) delete pEdge;
    for (CVertex* pVertex : m_CVertices) {
      VertexRemoved(pVertex);
      delete pVertex;
    }
    m_CEdges.clear();
    m_CVertices.clear();
    m_CEvaluationOrder.clear();
  }

  // Binary search on the index, then the pointer must match; -1 when absent.
  int IndexOf(CVertex* pVertex) const {
    if (!pVertex) return -1;
    auto it = std::lower_bound(m_CVertices.begin(), m_CVertices.end(), pVertex->m_iIndex,
                               [](CVertex* p, int i) { return p->m_iIndex < i; });
    if (it == m_CVertices.end() || *it != pVertex) return -1;
    return static_cast<int>(it - m_CVertices.begin());
  }

  bool IsConnected() {
    if (m_CVertices.empty()) return true;
    std::vector<unsigned char> CMarked = MarkComponent(m_CVertices[0]);
    return std::find(CMarked.begin(), CMarked.end(), 0) == CMarked.end();
  }

  // Moves every vertex and edge of the source here (new indices and ids) and empties it.
  // Returns the position here of the source's first vertex: its k-th vertex is at base + k.
  unsigned int Merge(CMVDAG& CSource) {
    const unsigned int uBase = m_CVertices.Size();
    if (&CSource == this) return 0;
    CSource.Number();
    for (CVertex* pVertex : CSource.m_CVertices) AddVertex(pVertex->m_Data);
    for (unsigned int i = 0; i < CSource.m_CVertices.Size(); ++i)
      for (CEdge* pEdge : CSource.m_CVertices[i]->m_CInEdges)
        Link(m_CVertices[uBase + pEdge->m_pFrom->m_uPos], m_CVertices[uBase + i], m_iEdgeCounter++);
    CSource.Clear();
    return uBase;
  }

  // Moves the part connected to pStart into CNewGraph; this graph keeps the rest.
  void Split(CVertex* pStart, CMVDAG& CNewGraph) {
    if (&CNewGraph == this || IndexOf(pStart) < 0) return;
    std::vector<unsigned char> CMarked = MarkComponent(pStart);
    std::vector<unsigned int> CNewPos(m_CVertices.Size());
    const unsigned int uBase = CNewGraph.m_CVertices.Size();
    unsigned int j = 0;
    for (unsigned int i = 0; i < m_CVertices.Size(); ++i)
      if (CMarked[i]) {
        CNewPos[i] = j++;
        CNewGraph.AddVertex(m_CVertices[i]->m_Data);
      }
    for (unsigned int i = 0; i < m_CVertices.Size(); ++i)
      if (CMarked[i])
        for (CEdge* pEdge : m_CVertices[i]->m_CInEdges)
          CNewGraph.Link(CNewGraph.m_CVertices[uBase + CNewPos[pEdge->m_pFrom->m_uPos]],
                         CNewGraph.m_CVertices[uBase + CNewPos[i]], CNewGraph.m_iEdgeCounter++);
    // A component has no edge to the rest: an edge goes when its source goes.
    auto end = std::remove_if(m_CEdges.begin(), m_CEdges.end(), [&CMarked](CEdge* p) {
      if (!CMarked[p->m_pFrom->m_uPos]) return false;
      delete p;
      return true;
    });
    m_CEdges.erase(end, m_CEdges.end());
    auto order = std::remove_if(m_CEvaluationOrder.begin(), m_CEvaluationOrder.end(), [this, &CMarked](CVertex* p) {
      const int iPos = IndexOf(p);
      return iPos < 0 || CMarked[static_cast<unsigned int>(iPos)];
    });
    m_CEvaluationOrder.erase(order, m_CEvaluationOrder.end());
    CMVArray<CVertex*> CKept;
    for (unsigned int i = 0; i < m_CVertices.Size(); ++i) {
      if (CMarked[i]) {
        VertexRemoved(m_CVertices[i]);
        delete m_CVertices[i];
      } else {
        CKept.push_back(m_CVertices[i]);
      }
    }
    m_CVertices.swap(CKept);
  }

  // Every vertex after all of its successors: sinks in vertex order, each followed (depth
  // first, in in-edge order) by the predecessors whose successors are then all placed.
  // Vertices and edges are separate heap objects, and chasing them in depth-first order
  // misses the cache at every step once the graph outgrows it; so one pass in vertex order
  // copies what the walk needs into flat arrays, and the walk runs on those alone. The
  // arrays are kept between calls: fresh ones would cost a page fault every few thousand
  // vertices on each rebuild.
  void UpdateEvaluationOrder() {
    m_CEvaluationOrder.clear();
    const unsigned int n = m_CVertices.Size();
    if (n == 0) return;
    Number();
    _sOrderScratch& S = OrderScratch();
    S.m_CRemaining.resize(n);
    S.m_CFirst.resize(n + 1);
    S.m_CSources.clear();
    S.m_CSources.reserve(m_CEdges.Size());
    S.m_CSink.resize(n);
    S.m_CVisited.assign(n, 0);
    for (unsigned int i = 0; i < n; ++i) {
      const CVertex* pVertex = m_CVertices[i];
      S.m_CRemaining[i] = pVertex->m_COutEdges.Size();
      S.m_CSink[i] = pVertex->m_COutEdges.empty();
      S.m_CFirst[i] = static_cast<unsigned int>(S.m_CSources.size());
      for (const CEdge* pEdge : pVertex->m_CInEdges) S.m_CSources.push_back(pEdge->m_pFrom->m_uPos);
    }
    S.m_CFirst[n] = static_cast<unsigned int>(S.m_CSources.size());
    m_CEvaluationOrder.reserve(n);
    S.m_CStack.clear();
    auto visit = [&](unsigned int i) {
      S.m_CVisited[i] = 1;
      m_CEvaluationOrder.push_back(m_CVertices[i]);
      for (unsigned int k = S.m_CFirst[i]; k < S.m_CFirst[i + 1]; ++k) --S.m_CRemaining[S.m_CSources[k]];
      S.m_CStack.emplace_back(i, S.m_CFirst[i]);
    };
    for (unsigned int i = 0; i < n; ++i) {
      if (!S.m_CSink[i] || S.m_CVisited[i]) continue;
      visit(i);
      while (!S.m_CStack.empty()) {
        std::pair<unsigned int, unsigned int>& top = S.m_CStack.back();
        if (top.second >= S.m_CFirst[top.first + 1]) {
          S.m_CStack.pop_back();
          continue;
        }
        const unsigned int p = S.m_CSources[top.second++];
        if (!S.m_CVisited[p] && S.m_CRemaining[p] == 0) visit(p);
      }
    }
  }

  CMVArray<CVertex*> GetEvaluationOrder() const { return m_CEvaluationOrder; }
  const CMVArray<CVertex*>& GetVertices() const { return m_CVertices; }
  const CMVArray<CEdge*>& GetEdges() const { return m_CEdges; }
  int GetVertexCounter() const { return m_iVertexCounter; }
  int GetEdgeCounter() const { return m_iEdgeCounter; }

 protected:
  // Told of each vertex made (by AddVertex, a merge or a split) and of each before it is
  // deleted (by RemoveVertex, Clear, a merge or a split). Not called while the graph is
  // destroyed: a subclass that needs to know clears the graph in its own destructor.
  virtual void VertexAdded(CVertex* pVertex) { (void)pVertex; }
  virtual void VertexRemoved(CVertex* pVertex) { (void)pVertex; }

  // True when pGoal can be reached from pStart along out-edges.
  bool Reaches(CVertex* pStart, CVertex* pGoal) {
    const unsigned int uEpoch = ++m_uEpoch;
    std::vector<CVertex*> CStack(1, pStart);
    pStart->m_uMark = uEpoch;
    while (!CStack.empty()) {
      CVertex* pVertex = CStack.back();
      CStack.pop_back();
      if (pVertex == pGoal) return true;
      for (CEdge* pEdge : pVertex->m_COutEdges)
        if (pEdge->m_pTo->m_uMark != uEpoch) {
          pEdge->m_pTo->m_uMark = uEpoch;
          CStack.push_back(pEdge->m_pTo);
        }
    }
    return false;
  }

  void Link(CVertex* pFrom, CVertex* pTo, int iID) {
    CEdge* pEdge = new CEdge(pFrom, pTo, iID);
    m_CEdges.push_back(pEdge);
    pFrom->m_COutEdges.push_back(pEdge);
    pTo->m_CInEdges.push_back(pEdge);
  }

  void Number() {
    for (unsigned int i = 0; i < m_CVertices.Size(); ++i) m_CVertices[i]->m_uPos = i;
  }

  // Marks (by position) what pStart reaches following edges both ways.
  std::vector<unsigned char> MarkComponent(CVertex* pStart) {
    Number();
    std::vector<unsigned char> CMarked(m_CVertices.Size(), 0);
    std::vector<CVertex*> CStack(1, pStart);
    CMarked[pStart->m_uPos] = 1;
    while (!CStack.empty()) {
      CVertex* pVertex = CStack.back();
      CStack.pop_back();
      for (CEdge* pEdge : pVertex->m_CInEdges)
        if (!CMarked[pEdge->m_pFrom->m_uPos]) {
          CMarked[pEdge->m_pFrom->m_uPos] = 1;
          CStack.push_back(pEdge->m_pFrom);
        }
      for (CEdge* pEdge : pVertex->m_COutEdges)
        if (!CMarked[pEdge->m_pTo->m_uPos]) {
          CMarked[pEdge->m_pTo->m_uPos] = 1;
          CStack.push_back(pEdge->m_pTo);
        }
    }
    return CMarked;
  }

  template <class U>
  static void Erase(CMVArray<U*>& CList, U* pItem) {
    auto it = std::find(CList.begin(), CList.end(), pItem);
    if (it != CList.end()) CList.erase(it);
  }

  CMVArray<CEdge*> m_CEdges;
  CMVArray<CVertex*> m_CVertices;
  CMVArray<CVertex*> m_CEvaluationOrder;
  int m_iVertexCounter = 0;
  int m_iEdgeCounter = 0;
  unsigned int m_uEpoch = 0;

 private:
  // UpdateEvaluationOrder's working arrays, by vertex position.
  struct _sOrderScratch {
    std::vector<unsigned int> m_CRemaining;  // out-edge targets not yet placed
    std::vector<unsigned int> m_CFirst;      // vertex i's sources: m_CSources[m_CFirst[i] .. m_CFirst[i + 1])
    std::vector<unsigned int> m_CSources;    // the sources of each vertex's in-edges, in in-edge order
    std::vector<unsigned char> m_CSink;
    std::vector<unsigned char> m_CVisited;
    std::vector<std::pair<unsigned int, unsigned int>> m_CStack;  // (vertex, next of its sources)
  };
  // No call reaches another graph's order while one is built.
  static _sOrderScratch& OrderScratch() {
    static thread_local _sOrderScratch s_CScratch;
    return s_CScratch;
  }
};

}  // namespace Data
}  // namespace Morvek
