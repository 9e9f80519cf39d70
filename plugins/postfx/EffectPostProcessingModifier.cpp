#include "plugins/postfx/EffectPostProcessingModifier.h"

#include <d3dx9.h>

#include "demosys/MVParam.h"
#include "engine/effects/HWBlur.h"
#include "engine/effects/PostProcessing.h"
#include "engine/fx/FXMaterial.h"
#include "framework/common/MVException.h"
#include "plugins/postfx/FXParameterPanel.h"

using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

using postfxpanel::Callback;
using postfxpanel::kEffectFilter;

// ---------------------------------------------------------------- CEffectPostProcessingModifier

CEffectPostProcessingModifier::CEffectPostProcessingModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : EffectModifier(pFactory),
      CFXParameterHost(TextureName::Empty),
      m_CScratchWidth(512u),
      m_CScratchHeight(512u),
      m_CMatchBackBuffer(true) {
  CMVGizmo* pGeneral = new CMVGizmo("General");
  pGeneral->Append(new CMVParam(&m_CFileName, "Filename", Callback(this, &CEffectPostProcessingModifier::OnFileChanged),
                                kEffectFilter));
  pGeneral->Append(new CMVParam(&m_CScratchWidth, "Scratch Texture Width",
                                Callback(this, &CEffectPostProcessingModifier::ApplyScratchSize), "[1,2048]"));
  pGeneral->Append(new CMVParam(&m_CScratchHeight, "Scratch Texture Height",
                                Callback(this, &CEffectPostProcessingModifier::ApplyScratchSize), "[1,2048]"));
  pGeneral->Append(new CMVParam(&m_CMatchBackBuffer, "Match Scratch Texture to BB Size",
                                Callback(this, &CEffectPostProcessingModifier::ApplyScratchSize)));
  m_CParamBlock.Append(pGeneral);
  m_pEffect = new vantor::EffectFilePostProcessor(512, 512);
  m_CParamBlock.Append(new CMVParam(&m_FXParameters, "FX Parameters"));
}

CEffectPostProcessingModifier::~CEffectPostProcessingModifier() {
  delete m_pEffect;
  m_pEffect = nullptr;
  m_pRenderable = nullptr;
}

const CMVString* CEffectPostProcessingModifier::GetTypeName() {
  static const CMVString s_CTypeName("Effects\\Post Processing");
  return &s_CTypeName;
}

bool CEffectPostProcessingModifier::Update(const int* piTimeMs) { return EffectModifier::Update(piTimeMs); }

vantor::EffectFilePostProcessor* CEffectPostProcessingModifier::GetPostProcessor() const {
  return dynamic_cast<vantor::EffectFilePostProcessor*>(m_pEffect);
}

void CEffectPostProcessingModifier::OnFileChanged() {
  vantor::EffectFilePostProcessor* pProcessor = GetPostProcessor();
  if (!pProcessor) return;
  // The file is compiled into a material of its own before anything is replaced: one that
  // fails (the compiler's messages, a missing file) fails the "Filename" command with that
  // text, and the old effect draws on with its technique and "FX Parameters".
  vantor::fx::FXMaterial* pMaterial = new vantor::fx::FXMaterial("<post_fx_mat>");
  try {
    pMaterial->Load(m_CFileName);
  } catch (...) {
    delete pMaterial;
    throw;
  }
  // The old effect's parameters go from the container before the effect that owns them.
  ClearFXParameters();
  pProcessor->SetTechnique(0);
  pProcessor->SetMaterial(pMaterial);
  ListMaterial(pMaterial);
  ApplyScratchSize();
}

void CEffectPostProcessingModifier::ApplyScratchSize() {
  vantor::EffectFilePostProcessor* pProcessor = GetPostProcessor();
  if (!pProcessor) return;
  pProcessor->MatchBackBufferSize();
  if (!m_CMatchBackBuffer.GetValue())
    pProcessor->CreateScratchTarget(static_cast<unsigned short>(m_CScratchWidth.GetValue()),
                                    static_cast<unsigned short>(m_CScratchHeight.GetValue()));
}

void CEffectPostProcessingModifier::OnTechniqueChanged() {
  if (vantor::EffectFilePostProcessor* pProcessor = GetPostProcessor()) pProcessor->SetTechnique(m_Techniques.GetValue());
}
