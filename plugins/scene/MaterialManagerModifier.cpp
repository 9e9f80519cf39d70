/*
 * Publishes the materials of a connected resource manager as outputs, so that other modifiers can
 * use them. All the work happens when the input changes; the modifier is marked as skipped and its
 * Execute does nothing.
 */
#include "plugins/scene/MaterialManagerModifier.h"

#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "framework/common/MVException.h"

CMaterialManagerModifier::CMaterialManagerModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CMaterialManagerModifier>(pFactory), m_pMaterialManager(nullptr) {
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<CResourceManagerModifierData>());
  SetSkip(true);
}

CMaterialManagerModifier::~CMaterialManagerModifier() {}

const Morvek::Data::CMVString* CMaterialManagerModifier::GetTypeName() {
  static const Morvek::Data::CMVString s_CTypeName("Misc\\Material Manager");
  return &s_CTypeName;
}

bool CMaterialManagerModifier::Execute(const int*) { return false; }

void CMaterialManagerModifier::SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) {
  Morvek::DemoSys::CMVModifier<CMaterialManagerModifier>::SetInput(uIndex, pData);
  // Emptied before any check, so a disconnect or a refused connection leaves no outputs from the
  // former manager.
  m_COutputs.clear();
  m_pMaterialManager = nullptr;
  if (!pData) return;
  // Two casts are needed: first to the data wrapper, then from the manager inside it to a material
  // manager. Failure of either leads to the refusal below.
  CResourceManagerModifierData* pManagerData = dynamic_cast<CResourceManagerModifierData*>(pData);
  vantor::MaterialManager* pManager =
      pManagerData ? dynamic_cast<vantor::MaterialManager*>(pManagerData->GetResourceManager()) : nullptr;
  if (!pManager)
    throw Morvek::Data::Exceptions::CMVException(
        "Connection refused: the resource manager is not managing materials.");
  m_pMaterialManager = pManager;
  // The list is taken once, at connection; materials the manager gains later appear only after
  // connecting again.
  for (const auto& CEntry : pManager->GetRessources()) {
    vantor::Material* pMaterial = dynamic_cast<vantor::Material*>(CEntry.value);
    // Entries that are not materials are passed over, so an output's index can differ from the
    // entry's place in the manager.
    if (pMaterial) m_COutputs.push_back(static_cast<Morvek::DemoSys::CMVModifierData<vantor::Material>*>(pMaterial));
  }
}

