// CZirbel as the entity directory of its entities: the complexes (Run's "__global__" at 0)
// and the editor mode flag; and the graph helpers the commands share: the complex list kept
// in step with its name index (lookup, append, rename, remove, a free name) and the lookups
// of the complex that holds an entity or that a timeline runs.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVTimeLine.h"
#include "player/Zirbel.h"

using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::DemoSys::CMVComplex;

unsigned int CZirbel::GetComplexCount() const { return m_CComplexes.Size(); }

CMVComplex* CZirbel::GetComplex(unsigned int uIndex) const {
  return uIndex < m_CComplexes.Size() ? m_CComplexes[uIndex] : nullptr;
}

bool CZirbel::IsEditorMode() const { return m_bEditorMode; }

CMVString CZirbel::GetUnusedComplexName() {
  // The lowest free number; those below the mark were taken when it was set, and a complex
  // that leaves a name of that form (RenameComplex, RemoveComplexAt) lowers it.
  if (!ComplexIndexInStep()) RebuildComplexIndex(false);
  for (int i = m_iFreeComplexFrom;; ++i) {
    const CMVString CName = MVFormat("Complex %d", i);
    if (!GetComplexByName(CName)) {
      m_iFreeComplexFrom = i;
      return CName;
    }
  }
}

std::string CZirbel::IndexKey(const CMVString& CName) {
  std::string CKey(CName.c_str());
  for (char& c : CKey)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return CKey;
}

namespace {
// The number of a key that GetUnusedComplexName could hand out ("complex 12"), or -1.
int UnusedNameNumber(const std::string& CKey) {
  static const char kPrefix[] = "complex ";
  const size_t uPrefix = sizeof kPrefix - 1;
  if (CKey.compare(0, uPrefix, kPrefix) != 0 || CKey.size() == uPrefix || CKey.size() > uPrefix + 9) return -1;
  int iNumber = 0;
  for (size_t i = uPrefix; i < CKey.size(); ++i) {
    if (CKey[i] < '0' || CKey[i] > '9') return -1;
    iNumber = iNumber * 10 + (CKey[i] - '0');
  }
  // "%d" writes no leading zero.
  return CKey[uPrefix] == '0' && CKey.size() > uPrefix + 1 ? -1 : iNumber;
}
}  // namespace

bool CZirbel::ComplexIndexInStep() const {
  return m_bComplexIndexValid && m_uIndexedComplexes == m_CComplexes.Size();
}

void CZirbel::RebuildComplexIndex(bool bKeepFreeMark) {
  m_CComplexIndex.clear();
  for (unsigned int i = 0; i < m_CComplexes.Size(); ++i)
    if (m_CComplexes[i]) m_CComplexIndex[IndexKey(m_CComplexes[i]->GetName())].insert(i);
  // The entity index holds the listed complexes, and only those.
  const std::unordered_set<CMVComplex*> CListed(m_CComplexes.begin(), m_CComplexes.end());
  const std::vector<CMVComplex*> CJoined(m_CEntityIndex.Complexes().begin(), m_CEntityIndex.Complexes().end());
  for (CMVComplex* pComplex : CJoined)
    if (!CListed.count(pComplex)) pComplex->SetEntityIndex(nullptr);
  for (CMVComplex* pComplex : CListed)
    if (pComplex) pComplex->SetEntityIndex(&m_CEntityIndex);
  m_uIndexedComplexes = m_CComplexes.Size();
  m_bComplexIndexValid = true;
  ++m_uComplexIndexBuilds;
  // Changed behind the index: any number may be free again.
  if (!bKeepFreeMark) m_iFreeComplexFrom = 0;
}

void CZirbel::UnindexComplex(const std::string& CKey, unsigned int uIndex) {
  const auto it = m_CComplexIndex.find(CKey);
  if (it == m_CComplexIndex.end()) return;
  it->second.erase(uIndex);
  if (!it->second.empty()) return;
  m_CComplexIndex.erase(it);
  const int iNumber = UnusedNameNumber(CKey);
  if (iNumber >= 0 && iNumber < m_iFreeComplexFrom) m_iFreeComplexFrom = iNumber;
}

void CZirbel::AppendComplex(CMVComplex* pComplex) {
  const bool bInStep = ComplexIndexInStep();
  m_CComplexes.push_back(pComplex);
  if (pComplex) pComplex->SetEntityIndex(&m_CEntityIndex);
  if (!bInStep) return;
  if (pComplex) m_CComplexIndex[IndexKey(pComplex->GetName())].insert(m_CComplexes.Size() - 1);
  m_uIndexedComplexes = m_CComplexes.Size();
}

void CZirbel::RenameComplex(CMVComplex* pComplex, const CMVString& CName) {
  if (!ComplexIndexInStep()) RebuildComplexIndex(false);
  const std::string COldKey = IndexKey(pComplex->GetName());
  pComplex->SetName(CName);
  const std::string CNewKey = IndexKey(CName);
  if (COldKey == CNewKey) return;
  const auto it = m_CComplexIndex.find(COldKey);
  if (it != m_CComplexIndex.end()) {
    for (unsigned int uIndex : it->second) {
      if (m_CComplexes[uIndex] != pComplex) continue;
      UnindexComplex(COldKey, uIndex);
      m_CComplexIndex[CNewKey].insert(uIndex);
      return;
    }
  }
  // Not where the index had it: listed behind its back.
  RebuildComplexIndex(false);
}

void CZirbel::RemoveComplexAt(unsigned int uIndex) {
  const bool bInStep = ComplexIndexInStep();
  CMVComplex* pComplex = m_CComplexes[uIndex];
  const bool bLast = uIndex + 1 == m_CComplexes.Size();
  if (bInStep && pComplex) UnindexComplex(IndexKey(pComplex->GetName()), uIndex);
  m_CComplexes.erase(m_CComplexes.begin() + uIndex);
  if (pComplex) pComplex->SetEntityIndex(nullptr);
  if (!bInStep) return;
  // The last leaves the others' places as they are; one before them moves them all down.
  if (bLast)
    m_uIndexedComplexes = m_CComplexes.Size();
  else
    RebuildComplexIndex(true);
}

CMVComplex* CZirbel::GetComplexByName(const CMVString& CName, bool bLast) {
  for (int iTry = 0; iTry < 2; ++iTry) {
    if (!ComplexIndexInStep()) {
      RebuildComplexIndex(false);
      iTry = 1;
    }
    const auto it = m_CComplexIndex.find(IndexKey(CName));
    if (it == m_CComplexIndex.end() || it->second.empty()) return nullptr;
    const unsigned int uIndex = bLast ? *it->second.rbegin() : *it->second.begin();
    CMVComplex* pComplex = uIndex < m_CComplexes.Size() ? m_CComplexes[uIndex] : nullptr;
    if (pComplex && pComplex->GetName() == CName) return pComplex;
    m_bComplexIndexValid = false;
  }
  return nullptr;
}

CMVComplex* CZirbel::ComplexHoldingEntity(const CMVString& CName) {
  // Every listed complex joined: a complex listed or unlisted behind the list's functions
  // (Run's "__global__") is joined or let go first.
  if (!ComplexIndexInStep() || m_CEntityIndex.Complexes().size() != m_CComplexes.Size()) RebuildComplexIndex(false);
  const std::vector<CMVComplex*> CHolders = m_CEntityIndex.Holders(CName);
  if (CHolders.size() == 1) return CHolders[0];
  // Several (equal names in two complexes): the first listed, as a walk would find it. None:
  // the walk itself, which also finds an entity renamed behind the index.
  for (CMVComplex* pComplex : m_CComplexes) {
    if (!pComplex) continue;
    if (CHolders.empty() ? pComplex->GetVertexByName(CName) != nullptr
                         : std::find(CHolders.begin(), CHolders.end(), pComplex) != CHolders.end())
      return pComplex;
  }
  return nullptr;
}

namespace {
// Each timeline entry that runs the complex, last first in each slot (so the visitor may remove
// it); stops when the visitor returns false.
template <class Visit>
void ForEachEntryOf(Morvek::Data::CMVArray<Morvek::DemoSys::CMVTimeLine*>& CTimeLines, const CMVComplex* pComplex,
                    Visit&& visit) {
  for (Morvek::DemoSys::CMVTimeLine* pTimeLine : CTimeLines) {
    if (!pTimeLine) continue;
    for (unsigned int uSlot = 0; uSlot < pTimeLine->GetSlotCount(); ++uSlot) {
      Morvek::DemoSys::CMVTimeLine::Slot* pSlot = pTimeLine->GetSlot(uSlot);
      for (unsigned int i = pSlot->GetEntryCount(); i-- > 0;)
        if (pSlot->GetEntry(i)->m_pComplex == pComplex && !visit(pTimeLine, uSlot, i)) return;
    }
  }
}
}  // namespace

bool CZirbel::IsOnATimeLine(CMVComplex* pComplex) {
  bool bFound = false;
  ForEachEntryOf(m_CTimeLines, pComplex, [&](Morvek::DemoSys::CMVTimeLine*, unsigned int, unsigned int) {
    bFound = true;
    return false;
  });
  return bFound;
}

unsigned int CZirbel::RemoveTimeLineEntriesOf(CMVComplex* pComplex) {
  unsigned int uRemoved = 0;
  ForEachEntryOf(m_CTimeLines, pComplex, [&](Morvek::DemoSys::CMVTimeLine* pTimeLine, unsigned int uSlot, unsigned int i) {
    pTimeLine->RemoveEntry(uSlot, i);
    ++uRemoved;
    return true;
  });
  return uRemoved;
}
