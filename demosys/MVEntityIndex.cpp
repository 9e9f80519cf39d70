/*
 * Keeps a hash map from folded name to a chain of vertices linked through the vertices themselves,
 * so listing or unlisting one needs no walk of its chain. Each listed vertex stores the key it was
 * filed under, and removal goes by that key. Lookups start at the map's entry and follow
 * m_pIndexNext.
 */
#include "demosys/MVEntityIndex.h"

#include <algorithm>

#include "demosys/MVComplex.h"

namespace Morvek {
namespace DemoSys {

// The loop relies on SetEntityIndex(nullptr) taking the complex out of m_CJoined; otherwise it
// would not end.
CMVEntityIndex::~CMVEntityIndex() {
  while (!m_CJoined.empty()) m_CJoined.back()->SetEntityIndex(nullptr);
}

void CMVEntityIndex::Join(CMVComplex* pComplex) {
  pComplex->m_uIndexPos = m_CJoined.size();
  m_CJoined.push_back(pComplex);
}

void CMVEntityIndex::Leave(CMVComplex* pComplex) {
  const size_t uPos = pComplex->m_uIndexPos;
  // A complex that is not joined may carry a stale position, so the slot must really hold it.
  if (uPos >= m_CJoined.size() || m_CJoined[uPos] != pComplex) return;
  // The last complex fills the gap: with A, B, C joined, A leaving gives C, B, and C's position
  // becomes 0.
  m_CJoined[uPos] = m_CJoined.back();
  m_CJoined[uPos]->m_uIndexPos = uPos;
  m_CJoined.pop_back();
}

std::string CMVEntityIndex::Key(const char* pszName) {
  std::string CKey(pszName ? pszName : "");
  for (char& c : CKey)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return CKey;
}

void CMVEntityIndex::Add(CVertex* pVertex) {
  // Must come first: AddNew overwrites the key and links that Remove needs to unhook the vertex.
  Remove(pVertex);
  AddNew(pVertex);
}

void CMVEntityIndex::AddNew(CVertex* pVertex) {
  if (!pVertex->m_Data) return;
  pVertex->m_CIndexKey = Key(pVertex->m_Data->GetName()->c_str());
  // An existing key is left as it is, and CPlace.second is then false.
  const auto CPlace = m_CFirst.emplace(pVertex->m_CIndexKey, pVertex);
  pVertex->m_pIndexPrev = nullptr;
  pVertex->m_pIndexNext = nullptr;
  if (!CPlace.second) {
    // First of its key from now on.
    CVertex* pNext = CPlace.first->second;
    pNext->m_pIndexPrev = pVertex;
    pVertex->m_pIndexNext = pNext;
    CPlace.first->second = pVertex;
  }
  pVertex->m_bIndexed = true;
}

void CMVEntityIndex::Remove(CVertex* pVertex) {
  if (!pVertex->m_bIndexed) return;
  CVertex* pPrev = pVertex->m_pIndexPrev;
  CVertex* pNext = pVertex->m_pIndexNext;
  if (pNext) pNext->m_pIndexPrev = pPrev;
  if (pPrev) {
    pPrev->m_pIndexNext = pNext;
  } else {
    // The stored key is used because the entity's name may have changed since it was listed.
    const auto it = m_CFirst.find(pVertex->m_CIndexKey);
    if (it != m_CFirst.end()) {
      if (pNext)
        it->second = pNext;
      else
        m_CFirst.erase(it);
    }
  }
  pVertex->m_pIndexPrev = nullptr;
  pVertex->m_pIndexNext = nullptr;
  pVertex->m_bIndexed = false;
}

CMVEntityIndex::CVertex* CMVEntityIndex::FirstOfKey(const Data::CMVString& CName) const {
  const auto it = m_CFirst.find(Key(CName.c_str()));
  return it == m_CFirst.end() ? nullptr : it->second;
}

std::vector<CMVComplex*> CMVEntityIndex::Holders(const Data::CMVString& CName) const {
  std::vector<CMVComplex*> CHolders;
  for (const CVertex* pVertex = FirstOfKey(CName); pVertex; pVertex = pVertex->m_pIndexNext) {
    // The name as it is now: one changed behind the complex's back does not count.
    if (!pVertex->m_Data || !(*pVertex->m_Data->GetName() == CName)) continue;
    CMVComplex* pComplex = static_cast<CMVComplex*>(pVertex->m_pGraph);
    // Two entities of the name in one complex add it once.
    if (std::find(CHolders.begin(), CHolders.end(), pComplex) == CHolders.end()) CHolders.push_back(pComplex);
  }
  return CHolders;
}

}  // namespace DemoSys
}  // namespace Morvek
