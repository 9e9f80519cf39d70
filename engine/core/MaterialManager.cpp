/*
 * Creates named materials in a registry and keeps one program-wide registry, built on first use.
 */
#include "engine/core/MaterialManager.h"

#include "framework/common/MVException.h"

namespace vantor {

using Morvek::Data::CMVString;

void MaterialManager::Create(const CMVString& CName) {
  // Tested before the allocation, so a refused name leaves nothing to free.
  if (IsRegistered(CName)) {
    throw Morvek::Data::Exceptions::CMVException(CMVString("[vantor][MaterialManager]: Material ") + CName +
                                                 " has already been registered. Not creating.");
  }
  Material* pMaterial = new Material(CName);
  m_iTotal += pMaterial->GetSize();
  Register(pMaterial, false);
}

MaterialManagerSingleton* MaterialManagerSingleton::s_pInstance = nullptr;

MaterialManagerSingleton* MaterialManagerSingleton::GetInstance() {
  if (!s_pInstance) s_pInstance = new MaterialManagerSingleton();
  return s_pInstance;
}

MaterialManagerSingleton::~MaterialManagerSingleton() {
  // Keeps GetInstance from handing out the deleted object.
  if (s_pInstance == this) s_pInstance = nullptr;
}

}  // namespace vantor
