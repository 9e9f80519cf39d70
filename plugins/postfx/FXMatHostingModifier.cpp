#include "plugins/postfx/FXMatHostingModifier.h"

#include "demosys/MVParam.h"
#include "engine/fx/FXMaterial.h"
#include "framework/common/MVException.h"
#include "framework/gui/MVMessageBox.h"
#include "plugins/postfx/FXParameterPanel.h"

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IModifierData;

using postfxpanel::Callback;
using postfxpanel::kEffectFilter;

// ---------------------------------------------------------------- CFXMatHostingModifierStub

CFXMatHostingModifierStub::CFXMatHostingModifierStub(Morvek::DemoSys::IEntityFactory* pFactory)
    : CMVModifier<CFXMatHostingModifierStub>(pFactory),
      CFXParameterHost(TextureName::Current),
      m_pHostedMaterial(nullptr) {
  m_CParamBlock.Append(new CMVParam(&m_FXParameters, "FX Parameters"));
}

CFXMatHostingModifierStub::~CFXMatHostingModifierStub() {}

void CFXMatHostingModifierStub::HostMaterial(vantor::fx::FXMaterial* pMaterial) {
  try {
    BuildFromMaterial(pMaterial);
  } catch (const CMVException& CError) {
    Morvek::GUI::CMVMessageBox CBox;
    CBox.Show(CMVString(""), CMVString(CError.What()), CMVString(""));
  }
}

void CFXMatHostingModifierStub::BuildFromMaterial(vantor::fx::FXMaterial* pMaterial) {
  ClearFXParameters();
  if (!pMaterial) return;
  ListMaterial(pMaterial);
  m_pHostedMaterial = pMaterial;
}

void CFXMatHostingModifierStub::OnTechniqueChanged() {
  if (!m_pHostedMaterial) return;
  // A name left from an earlier material has no technique behind it.
  const int iIndex = m_Techniques.GetValue();
  if (iIndex < 0 || static_cast<unsigned int>(iIndex) >= m_pHostedMaterial->GetTechniques().Size()) return;
  m_pHostedMaterial->SetTechnique(iIndex);
}

// ---------------------------------------------------------------- CFXMaterialModifier

CFXMaterialModifier::CFXMaterialModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CFXMatHostingModifierStub(pFactory), m_pMaterial(nullptr) {
  SetSkip(true);
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::fx::FXMaterial>());
  m_CEffectFile.SetFixedSet(false);
  CMVGizmo* pGeneral = new CMVGizmo("General");
  pGeneral->Append(
      new CMVParam(&m_CEffectFile, "[NOT USED!]", Callback(this, &CFXMaterialModifier::OnEffectFileChanged), kEffectFilter));
  m_CParamBlock.m_CParams.insert(m_CParamBlock.m_CParams.begin(), pGeneral);
}

CFXMaterialModifier::~CFXMaterialModifier() {}

bool CFXMaterialModifier::Execute(const int*) { return false; }

const CMVString* CFXMaterialModifier::GetTypeName() {
  static const CMVString s_CTypeName("Scene Part\\FX Material");
  return &s_CTypeName;
}

void CFXMaterialModifier::SetInput(unsigned int uIndex, IModifierData* pData) {
  CMVModifier<CFXMatHostingModifierStub>::SetInput(uIndex, pData);
  if (!pData) {
    // The material may go with its scene: nothing of it is kept.
    ClearFXParameters();
    m_pMaterial = nullptr;
    m_pHostedMaterial = nullptr;
    return;
  }
  m_pMaterial = dynamic_cast<vantor::fx::FXMaterial*>(pData);
  if (m_pMaterial) HostMaterial(m_pMaterial);
}
