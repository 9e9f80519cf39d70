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
      m_pSelected(nullptr),
      m_CModifiers(false),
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

void CEntitySelectorModifier::OnModifiersChanged() { m_pSelected = EntityAt(m_CModifiers.GetValue() - 1); }

void CEntitySelectorModifier::LetGoOfEntities(const std::function<bool(const IEntity*)>& Goes) {
  if (m_pSelected && Goes(m_pSelected)) m_pSelected = nullptr;
}

bool CEntitySelectorModifier::Execute(const int* piTimeMs) {
  const Morvek::DemoSys::IEntityDirectory* pPlayer = GetOwner();
  if (pPlayer && pPlayer->IsEditorMode() && m_CModifiers.GetValue() >= 0) {
    IEntity* pEntity = EntityAt(m_CModifiers.GetValue() - 1);
    if (pEntity != m_pSelected) m_pSelected = pEntity;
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
