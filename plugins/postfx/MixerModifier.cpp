/*
 * Mixes two render targets through an effect file and exposes the effect's parameters for editing.
 * Connecting an input marks its producer as skipped, so from then on Execute here is what runs
 * that producer, just before the mix is drawn. Loading an effect replaces the hosted parameters,
 * which belong to the mixer's material and therefore have to be cleared before that material is
 * reloaded or deleted.
 */
#include "plugins/postfx/MixerModifier.h"

#include "demosys/MVParam.h"
#include "engine/core/RenderTarget.h"
#include "engine/effects/Mixer.h"
#include "engine/fx/FXMaterial.h"
#include "framework/common/MVException.h"
#include "plugins/base/RenderTextureModifier.h"
#include "plugins/postfx/FXParameterPanel.h"

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IModifierData;

using postfxpanel::Callback;
using postfxpanel::kEffectFilter;

MixerModifier::MixerModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CFXMatHostingModifierStub(pFactory),
      m_pMixer(nullptr),
      m_pInputTargets{nullptr, nullptr},
      m_pInputProducers{nullptr, nullptr} {
  m_pMixer = new vantor::Mixer();
  // Both arrays grow in step, so index i names the same input in each; the slots start empty.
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
  // A render texture still connected draws under its complex again.
  for (Morvek::DemoSys::IEntity* pProducer : m_pInputProducers)
    if (pProducer) pProducer->SetSkip(false);
  // The hosted parameters and material come from the mixer, so they are let go before the mixer is
  // deleted.
  ClearFXParameters();
  m_pHostedMaterial = nullptr;
  delete m_pMixer;
  m_pMixer = nullptr;
}

bool MixerModifier::Execute(const int* piTimeMs) {
  for (unsigned int i = 0; i < 2 && i < m_CInputs.Size(); ++i) {
    IModifierData* pData = m_CInputs[i];
    Morvek::DemoSys::IEntity* pProducer = pData ? pData->GetProducer() : nullptr;
    // A producer that is not skipped is left alone here; running it as well would draw it a second
    // time.
    if (!pProducer || !pProducer->IsSkipped()) continue;
    // The producer gets this modifier's interval before it runs, so timing it derives from its
    // interval matches the mix.
    pProducer->SetInterval(GetInterval());
    pProducer->Execute(piTimeMs);
  }
  if (m_pMixer) {
    // Timeline time in seconds, without subtracting the interval's start: 2500 ms gives 2.5.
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
  // Read before the base class call puts the new data in the slot; the disconnect path below needs
  // the old producer.
  IModifierData* pPrevious = uIndex < m_CInputs.Size() ? m_CInputs[uIndex] : nullptr;
  CMVModifier<CFXMatHostingModifierStub>::SetInput(uIndex, pData);
  if (uIndex > 1 || !m_pMixer) return;
  if (pData) {
    m_pInputTargets[uIndex] = dynamic_cast<vantor::RenderTarget*>(pData);
    m_pInputProducers[uIndex] = pData->GetProducer();
    // Both targets are passed each time, so changing one input leaves the other as it was.
    m_pMixer->SetInputs(m_pInputTargets[0], m_pInputTargets[1]);
    if (pData->GetProducer()) pData->GetProducer()->SetSkip(true);
    // Comes last because it can throw.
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
  // Data without a producer also ends here, because dynamic_cast of a null pointer yields null.
  if (!pProducer) throw CMVException("UpdateEnabled could not access the input expected of type RenderTextureModifier.");
  pProducer->SetEnabled(true);
}

void MixerModifier::OnFilenameChanged() {
  if (!m_pMixer) return;
  // The reload deletes the effect's parameters, also when it fails: the container must not
  // keep listing them.
  ClearFXParameters();
  // If this throws, the next line is not reached and no material is hosted.
  m_pMixer->LoadEffectFile(m_CFileName);
  if (vantor::fx::FXMaterial* pMaterial = m_pMixer->GetFXMaterial()) HostMaterial(pMaterial);
}
