#include "plugins/postfx/FXMatHostingModifier.h"

#include <d3dx9.h>

#include "demosys/MVController.h"
#include "demosys/MVParam.h"
#include "engine/core/RenderTarget.h"
#include "engine/effects/Mixer.h"
#include "engine/fx/FXMaterial.h"
#include "engine/fx/FXParameter.h"
#include "framework/common/MVException.h"
#include "framework/gui/MVMessageBox.h"
#include "plugins/base/RenderTextureModifier.h"
#include "plugins/postfx/FXParameterPanel.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Common::CMVSmartPtr;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IModifierData;

using postfxpanel::Callback;
using postfxpanel::IsTextureType;
using postfxpanel::kEffectFilter;
using postfxpanel::kImageFilter;

// ---------------------------------------------------------------- CFXMatHostingModifierStub

CFXMatHostingModifierStub::CFXMatHostingModifierStub(Morvek::DemoSys::IEntityFactory* pFactory)
    : CMVModifier<CFXMatHostingModifierStub>(pFactory), m_pCurrentCallback(nullptr), m_pHostedMaterial(nullptr) {
  m_CParamBlock.Append(new CMVParam(&m_FXParameters, "FX Parameters"));
}

CFXMatHostingModifierStub::~CFXMatHostingModifierStub() { m_FXParameters.GetParameters().clear(); }

void CFXMatHostingModifierStub::ClearFXParameters() {
  // The effect's own parameters die with their effect: a controller must not keep one.
  for (CMVParam* pParam : m_FXParameters.GetParameters()) {
    if (!pParam || !pParam->m_pController) continue;
    pParam->m_pController->Attach(nullptr);
    pParam->m_pController = nullptr;
  }
  m_FXParameters.GetParameters().clear();
}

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
  Morvek::Data::CMVArray<vantor::fx::Technique>& CTechniques = pMaterial->GetTechniques();
  if (!CTechniques.empty()) {
    // Names of an earlier material under keys not reused stay, as the editor has always
    // listed them; OnTechniqueChanged selects nothing for such an index.
    for (unsigned int i = 0; i < CTechniques.Size(); ++i)
      m_Techniques.AddName(static_cast<int>(i), CMVString(CTechniques[i].m_Desc.Name ? CTechniques[i].m_Desc.Name : ""));
    m_pTechniquesParam = CMVSmartPtr<CMVParam>(
        new CMVParam(&m_Techniques, "techniques", Callback(this, &CFXMatHostingModifierStub::OnTechniqueChanged)));
    m_FXParameters.GetParameters().push_back(m_pTechniquesParam.Get());
  }
  for (unsigned int i = 0; i < pMaterial->GetParameters().Size(); ++i) {
    vantor::fx::FXParameter* pParameter = pMaterial->GetParameters()[i].Get();
    if (!pParameter) continue;
    vantor::fx::TextureFXParameter* pTexture = dynamic_cast<vantor::fx::TextureFXParameter*>(pParameter);
    if (pParameter->GetClass() != D3DXPC_OBJECT || !IsTextureType(pParameter->GetType()) || !pTexture ||
        CMVString(pParameter->GetName()) == "INPUT_TEXTURE") {
      m_FXParameters.GetParameters().push_back(pParameter);
      continue;
    }
    Morvek::Data::CMVFileName* pValue = new Morvek::Data::CMVFileName(*pTexture->m_pCTextureName);
    m_TextureValues.push_back(CMVSmartPtr<Morvek::Data::IObject>(pValue));
    CMethodPtrEx<CFXMatHostingModifierStub>* pCallback =
        new CMethodPtrEx<CFXMatHostingModifierStub>(this, &CFXMatHostingModifierStub::OnTextureNameChanged);
    CMVParam* pParam = new CMVParam(pValue, pParameter->GetName(), pCallback, kImageFilter);
    m_TextureParams.push_back(CMVSmartPtr<CMVParam>(pParam));
    m_CallbackToParam[pCallback] = pParam;
    m_ParamToFXParameter[pParam] = pParameter;
    m_FXParameters.GetParameters().push_back(pParam);
  }
  m_pHostedMaterial = pMaterial;
}

void CFXMatHostingModifierStub::OnTechniqueChanged() {
  if (!m_pHostedMaterial) return;
  // A name left from an earlier material has no technique behind it.
  const int iIndex = m_Techniques.GetValue();
  if (iIndex < 0 || static_cast<unsigned int>(iIndex) >= m_pHostedMaterial->GetTechniques().Size()) return;
  m_pHostedMaterial->SetTechnique(iIndex);
}

void CFXMatHostingModifierStub::OnTextureNameChanged() {
  auto itParam = m_CallbackToParam.Find(m_pCurrentCallback);
  if (itParam == m_CallbackToParam.End() || !itParam->value) return;
  CMVParam* pParam = itParam->value;
  auto itParameter = m_ParamToFXParameter.Find(pParam);
  if (itParameter == m_ParamToFXParameter.End()) return;
  vantor::fx::TextureFXParameter* pTexture = dynamic_cast<vantor::fx::TextureFXParameter*>(itParameter->value);
  if (!pTexture) return;
  *pTexture->m_pCTextureName = CMVString(pParam->m_pValue->ToString());
  pTexture->LoadTexture();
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

// ---------------------------------------------------------------- MixerModifier

MixerModifier::MixerModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CFXMatHostingModifierStub(pFactory),
      m_pMixer(nullptr),
      m_pInputTargets{nullptr, nullptr},
      m_pInputProducers{nullptr, nullptr} {
  m_pMixer = new vantor::Mixer();
  for (int i = 0; i < 2; ++i) {
    m_CInputs.push_back(nullptr);
    m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::RenderTarget>());
  }
  m_CFileName.SetFixedSet(false);
  CMVGizmo* pGeneral = new CMVGizmo("General");
  pGeneral->Append(new CMVParam(&m_CFileName, "Filename", Callback(this, &MixerModifier::OnFilenameChanged), kEffectFilter));
  m_CParamBlock.Append(pGeneral);
}

MixerModifier::~MixerModifier() {
  // A render texture still connected draws under its complex again. One released first (the
  // order of a complex's end) freed its target, the input, with it: only the producer's
  // address is looked at until it is known to be alive.
  for (Morvek::DemoSys::IEntity* pProducer : m_pInputProducers)
    if (CRenderTextureModifier::IsAlive(pProducer)) pProducer->SetSkip(false);
  ClearFXParameters();
  m_pHostedMaterial = nullptr;
  delete m_pMixer;
  m_pMixer = nullptr;
}

bool MixerModifier::Execute(const int* piTimeMs) {
  for (unsigned int i = 0; i < 2 && i < m_CInputs.Size(); ++i) {
    IModifierData* pData = m_CInputs[i];
    Morvek::DemoSys::IEntity* pProducer = pData ? pData->GetProducer() : nullptr;
    if (!pProducer || !pProducer->IsSkipped()) continue;
    pProducer->SetInterval(GetInterval());
    pProducer->Execute(piTimeMs);
  }
  if (m_pMixer) {
    const float fTime = static_cast<float>(*piTimeMs / 1000.0);
    m_pMixer->Update(fTime);
    m_pMixer->Render(fTime);
  }
  return true;
}

const CMVString* MixerModifier::GetTypeName() {
  static const CMVString s_CTypeName("Effects\\Mixer");
  return &s_CTypeName;
}

void MixerModifier::SetInput(unsigned int uIndex, IModifierData* pData) {
  IModifierData* pPrevious = uIndex < m_CInputs.Size() ? m_CInputs[uIndex] : nullptr;
  CMVModifier<CFXMatHostingModifierStub>::SetInput(uIndex, pData);
  if (uIndex > 1 || !m_pMixer) return;
  if (pData) {
    m_pInputTargets[uIndex] = dynamic_cast<vantor::RenderTarget*>(pData);
    m_pInputProducers[uIndex] = pData->GetProducer();
    m_pMixer->SetInputs(m_pInputTargets[0], m_pInputTargets[1]);
    if (pData->GetProducer()) pData->GetProducer()->SetSkip(true);
    UpdateEnabled(uIndex);
    return;
  }
  if (pPrevious && pPrevious->GetProducer()) pPrevious->GetProducer()->SetSkip(false);
  m_pInputTargets[uIndex] = nullptr;
  m_pInputProducers[uIndex] = nullptr;
  m_pMixer->SetInputs(m_pInputTargets[0], m_pInputTargets[1]);
}

void MixerModifier::UpdateEnabled(unsigned int uIndex) {
  IModifierData* pData = uIndex < m_CInputs.Size() ? m_CInputs[uIndex] : nullptr;
  if (!pData) return;
  CRenderTextureModifier* pProducer = dynamic_cast<CRenderTextureModifier*>(pData->GetProducer());
  if (!pProducer) throw CMVException("UpdateEnabled could not access the input expected of type RenderTextureModifier.");
  pProducer->SetEnabled(true);
}

void MixerModifier::OnFilenameChanged() {
  if (!m_pMixer) return;
  // The reload deletes the effect's parameters, also when it fails: the container must not
  // keep listing them.
  ClearFXParameters();
  m_pMixer->LoadEffectFile(m_CFileName);
  if (vantor::fx::FXMaterial* pMaterial = m_pMixer->GetFXMaterial()) HostMaterial(pMaterial);
}
