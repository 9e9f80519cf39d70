#include "plugins/misc/EntitySelectorModifier.h"

#include "demosys/MVEntityDirectory.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVEnum;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IEntity;

CEntitySelectorModifier::CEntitySelectorModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CEntitySelectorModifier>(pFactory),
      m_CModifiers(false),
      m_pSelected(nullptr),
      m_iSelectedIndex(-1),
      m_bRunning(false) {
  m_CModifiers.SetValue(-1);
  m_CModifiers.SetFillFunction(&CEntitySelectorModifier::FillEntityNames, this);
  CMVGizmo* pParameters = new CMVGizmo("Parameters");
  m_CParamBlock.Append(pParameters);
  pParameters->Append(new CMVParam(&m_CModifiers, "Modifiers",
                                   new CMVMethodPtr<CEntitySelectorModifier>(this, &CEntitySelectorModifier::OnModifiersChanged)));
}

CEntitySelectorModifier::~CEntitySelectorModifier() {}

const CMVString* CEntitySelectorModifier::GetTypeName() {
  static const CMVString s_CTypeName("Entity Selector");
  return &s_CTypeName;
}

IEntity* CEntitySelectorModifier::EntityAt(int iIndex) const {
  const Morvek::DemoSys::IEntityDirectory* pPlayer = GetOwner();
  return pPlayer ? pPlayer->GetEntityAt(iIndex) : nullptr;
}

bool CEntitySelectorModifier::IsLive(IEntity* pEntity) {
  if (EntityAt(m_iSelectedIndex) == pEntity) return true;
  const Morvek::DemoSys::IEntityDirectory* pPlayer = GetOwner();
  const int iIndex = pPlayer ? pPlayer->IndexOf(pEntity) : -1;
  if (iIndex < 0) return false;
  m_iSelectedIndex = iIndex;
  return true;
}

void CEntitySelectorModifier::FillEntityNames(void* pUserData, CMVEnum::NameMap* pNames) {
  CEntitySelectorModifier* pSelector = static_cast<CEntitySelectorModifier*>(pUserData);
  pNames->Clear();
  if (!pSelector) return;
  for (int i = 0;; ++i) {
    IEntity* pEntity = pSelector->EntityAt(i);
    if (!pEntity) break;
    (*pNames)[i + 1] = *pEntity->GetName();
  }
}

void CEntitySelectorModifier::OnModifiersChanged() {
  m_iSelectedIndex = m_CModifiers.GetValue() - 1;
  m_pSelected = EntityAt(m_iSelectedIndex);
}

bool CEntitySelectorModifier::Execute(const int* piTimeMs) {
  const Morvek::DemoSys::IEntityDirectory* pPlayer = GetOwner();
  if (pPlayer && pPlayer->IsEditorMode() && m_CModifiers.GetValue() >= 0) {
    m_iSelectedIndex = m_CModifiers.GetValue() - 1;
    IEntity* pEntity = EntityAt(m_iSelectedIndex);
    if (pEntity != m_pSelected) m_pSelected = pEntity;
  } else if (m_pSelected && !IsLive(m_pSelected)) {
    // Deleted by the player since it was picked: never run freed memory.
    m_pSelected = nullptr;
  }
  // A selector reached again through the entity it runs would recurse without end.
  if (!m_pSelected || m_bRunning) return true;
  m_bRunning = true;
  try {
    m_pSelected->SetInterval(GetInterval());
    m_pSelected->Execute(piTimeMs);
  } catch (...) {
    m_bRunning = false;
    throw;
  }
  m_bRunning = false;
  return true;
}
