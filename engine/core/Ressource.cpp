/*
 * Keeps resources in a map by name and looks entries up with Find, so that a missing name is told
 * apart from an entry holding null. Register fills or replaces an entry, Unregister lets go of
 * one, and Remove and Clear also delete the resource. Unload runs before each delete, while the
 * object is still whole and a subclass's version can be reached.
 */
#include "engine/core/Ressource.h"

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::Data::IObject;

Ressource::Ressource(const CMVString& CName) : m_CName(CName), m_iSize(0), m_bLoaded(false) {}

Ressource::~Ressource() {}

int Ressource::GetSize() const { return m_iSize; }

void Ressource::Unload() {}

RessourceManager::RessourceManager() : m_iTotal(0) {}

// The subclass part is already gone here, so this call reaches RessourceManager's own Clear even
// if a subclass overrides it.
RessourceManager::~RessourceManager() { Clear(); }

void RessourceManager::Register(Ressource* pRessource, bool bReplace) {
  if (!pRessource) return;
  RessourceMap::Iterator it = m_CRessources.Find(pRessource->GetName());
  if (it == m_CRessources.End()) {
    m_CRessources[pRessource->GetName()] = pRessource;
    return;
  }
  // Nothing tells the caller that the resource was refused; comparing Get's result with its own
  // pointer shows who owns it.
  if (!bReplace) return;
  // The pushed-out resource stays allocated: whoever registered it may still use it.
  if (it->value && it->value != pRessource) it->value->Unload();
  it->value = pRessource;
}

void RessourceManager::Unregister(Ressource* pRessource) {
  if (!pRessource) return;
  RessourceMap::Iterator it = m_CRessources.Find(pRessource->GetName());
  if (it == m_CRessources.End()) {
    throw Morvek::Data::Exceptions::CMVException(Morvek::Data::MVFormat(
        "[vantor]: Tried to unregister unknown Ressource: %o", static_cast<const IObject*>(&pRessource->GetName())));
  }
  if (it->value) it->value->Unload();
  m_CRessources.Erase(pRessource->GetName());
}

Ressource* RessourceManager::Get(const CMVString& CName) {
  RessourceMap::Iterator it = m_CRessources.Find(CName);
  if (it == m_CRessources.End()) {
    CMVString CLine("[vantor]: Requested unknown Ressource: ");
    CLine += CName;
    CLine += ".\r\n";
    Morvek::IO::MVLogText(Morvek::IO::MV_LOG_ERROR, CLine);
    return nullptr;
  }
  return it->value;
}

void RessourceManager::Remove(const CMVString& CName) {
  RessourceMap::Iterator it = m_CRessources.Find(CName);
  if (it == m_CRessources.End()) return;
  Ressource* pRessource = it->value;
  // Taken out of the map first: the key is a copy, so the resource may go in any order.
  m_CRessources.Erase(CName);
  // Null after a Clear; erasing the entry was then all there was to do.
  if (pRessource) {
    pRessource->Unload();
    delete pRessource;
  }
}

void RessourceManager::Clear() {
  for (RessourceMap::Iterator it = m_CRessources.Begin(); it != m_CRessources.End(); ++it) {
    Ressource* pRessource = it->value;
    // Emptied before the delete, so the map holds no stale pointer while the resource's Unload and
    // destructor run.
    it->value = nullptr;
    if (pRessource) {
      pRessource->Unload();
      delete pRessource;
    }
  }
}

void RessourceManager::LoadAll() {
  for (RessourceMap::Iterator it = m_CRessources.Begin(); it != m_CRessources.End(); ++it) {
    if (it->value) it->value->Load();
  }
}

void RessourceManager::UnloadAll() {
  for (RessourceMap::Iterator it = m_CRessources.Begin(); it != m_CRessources.End(); ++it) {
    if (it->value) it->value->Unload();
  }
}

bool RessourceManager::IsRegistered(const CMVString& CName) const { return m_CRessources.Contains(CName); }

}  // namespace vantor
