#include "demosys/MVEntityIndex.h"

#include <algorithm>

#include "demosys/MVComplex.h"

namespace Morvek {
namespace DemoSys {

CMVEntityIndex::~CMVEntityIndex() {
  while (!m_CJoined.empty()) m_CJoined.back()->SetEntityIndex(nullptr);
}

void CMVEntityIndex::Join(CMVComplex* pComplex) {
  pComplex->m_uIndexPos = m_CJoined.size();
  m_CJoined.push_back(pComplex);
}

void CMVEntityIndex::Leave(CMVComplex* pComplex) {
  const size_t uPos = pComplex->m_uIndexPos;
  if (uPos >= m_CJoined.size() || m_CJoined[uPos] != pComplex) return;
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

void CMVEntityIndex::Add(const CVertex* pVertex, CMVComplex* pComplex) {
  Remove(pVertex);
  AddNew(pVertex, pComplex);
}

void CMVEntityIndex::AddNew(const CVertex* pVertex, CMVComplex* pComplex) {
  if (!pVertex->m_Data) return;
  std::string CKey = Key(pVertex->m_Data->GetName()->c_str());
  m_CByName[CKey].push_back(pVertex);
  m_CEntries.emplace(pVertex, _sEntry{std::move(CKey), pComplex});
}

void CMVEntityIndex::Remove(const CVertex* pVertex) {
  const auto it = m_CEntries.find(pVertex);
  if (it == m_CEntries.end()) return;
  const auto itName = m_CByName.find(it->second.m_CKey);
  if (itName != m_CByName.end()) {
    std::vector<const CVertex*>& CVertices = itName->second;
    CVertices.erase(std::remove(CVertices.begin(), CVertices.end(), pVertex), CVertices.end());
    if (CVertices.empty()) m_CByName.erase(itName);
  }
  m_CEntries.erase(it);
}

std::vector<CMVComplex*> CMVEntityIndex::Holders(const Data::CMVString& CName) const {
  std::vector<CMVComplex*> CHolders;
  const auto it = m_CByName.find(Key(CName.c_str()));
  if (it == m_CByName.end()) return CHolders;
  for (const CVertex* pVertex : it->second) {
    // The name as it is now: one changed behind the complex's back does not count.
    if (!pVertex->m_Data || !(*pVertex->m_Data->GetName() == CName)) continue;
    CMVComplex* pComplex = m_CEntries.at(pVertex).m_pComplex;
    if (std::find(CHolders.begin(), CHolders.end(), pComplex) == CHolders.end()) CHolders.push_back(pComplex);
  }
  return CHolders;
}

}  // namespace DemoSys
}  // namespace Morvek
