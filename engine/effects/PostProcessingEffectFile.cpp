// vantor::EffectFilePostProcessor: one technique of an effect file over the input picture.
#include "engine/core/RenderTarget.h"
#include "engine/core/mvcore.h"
#include "engine/effects/PostProcessing.h"
#include "engine/effects/PostProcessingInternal.h"
#include "engine/fx/FXMaterial.h"
#include "engine/scene/Light.h"
#include "framework/common/MVException.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

namespace {

const char kTag[] = "[vantor][effectfilepostproc]: ";

// A null handle means the effect does not declare the name, so an effect file may use whichever of
// the parameters it needs.
void SetFloatIfPresent(ID3DXEffect* pEffect, const char* pszName, float fValue) {
  if (D3DXHANDLE hParameter = pEffect->GetParameterByName(nullptr, pszName)) pEffect->SetFloat(hParameter, fValue);
}

}  // namespace

EffectFilePostProcessor::EffectFilePostProcessor(int iWidth, int iHeight)
    : PostProcessingFX(iWidth, iHeight), m_iTechnique(0) {
  // The base constructor has already made a plain Material through its own CreateMaterial; this
  // call replaces it with the FX material that loading and rendering require.
  EffectFilePostProcessor::CreateMaterial();
}

EffectFilePostProcessor::~EffectFilePostProcessor() {}

void EffectFilePostProcessor::CreateMaterial() {
  delete m_pMaterial;
  // Cleared so that an exception from the next line leaves null behind, not a deleted material
  // that the base destructor would delete again.
  m_pMaterial = nullptr;
  m_pMaterial = new fx::FXMaterial("<post_fx_mat>");
}

// SetMaterial accepts a material of another kind, and the cast then gives null, so callers have to
// check the result.
fx::FXMaterial* EffectFilePostProcessor::GetFXMaterial() const { return dynamic_cast<fx::FXMaterial*>(m_pMaterial); }

ID3DXEffect* EffectFilePostProcessor::LoadedEffect() const {
  fx::FXMaterial* pMaterial = GetFXMaterial();
  return pMaterial && pMaterial->IsLoaded() ? pMaterial->GetEffect() : nullptr;
}

// An input set before the load is not lost: Render hands the source's texture to the effect again
// on each frame through SetEffectParameters.
void EffectFilePostProcessor::LoadEffectFile(const CMVString& CFileName) {
  fx::FXMaterial* pMaterial = GetFXMaterial();
  if (!pMaterial) return;
  // The old effect goes before the new file is read, so a Load that throws does not bring it back.
  if (pMaterial->IsLoaded()) pMaterial->Unload();
  pMaterial->Load(CFileName);
}

void EffectFilePostProcessor::SetInput(RenderTarget* pInput) {
  PostProcessingFX::SetInput(pInput);
  ID3DXEffect* pEffect = LoadedEffect();
  // Without a loaded effect the input is only stored, and a null input leaves the effect's texture
  // parameter as it was until the next Render.
  if (!pInput || !pEffect) return;
  D3DXHANDLE hInput = pEffect->GetParameterByName(nullptr, "INPUT_TEXTURE");
  if (!hInput)
    throw CMVException("Unexpected: FX postprocessor could not find needed parameter \"INPUT TEXTURE\" on effect.");
  pEffect->SetTexture(hInput, postfx::TargetTexture(pInput));
}

void EffectFilePostProcessor::SetEffectParameters(ID3DXEffect* pEffect, RenderTarget* pSource) {
  if (!pEffect) return;
  if (pSource) {
    if (D3DXHANDLE hInput = pEffect->GetParameterByName(nullptr, "INPUT_TEXTURE"))
      pEffect->SetTexture(hInput, postfx::TargetTexture(pSource));
    const float fWidth = static_cast<float>(pSource->GetWidth());
    const float fHeight = static_cast<float>(pSource->GetHeight());
    SetFloatIfPresent(pEffect, "INPUT_TEXTURE_SIZE_X", fWidth);
    SetFloatIfPresent(pEffect, "INPUT_TEXTURE_SIZE_Y", fHeight);
    // One texel's step in texture coordinates: a source 800 wide gives 1 / 800 = 0.00125. The
    // viewport offsets below are computed the same way but from the viewport, whose size may
    // differ from the source's.
    SetFloatIfPresent(pEffect, "INPUT_TEXTURE_TEXEL_OFFSET_X", 1.0f / fWidth);
    SetFloatIfPresent(pEffect, "INPUT_TEXTURE_TEXEL_OFFSET_Y", 1.0f / fHeight);
  }
  Core* pCore = Core::GetInstance();
  SetFloatIfPresent(pEffect, "VIEWPORT_OFFSET_X", 1.0f / static_cast<float>(pCore->GetViewportWidth()));
  SetFloatIfPresent(pEffect, "VIEWPORT_OFFSET_Y", 1.0f / static_cast<float>(pCore->GetViewportHeight()));
}

RenderTarget* EffectFilePostProcessor::BeginFrame(fx::FXMaterial* pMaterial) {
  // The input first: without one it is the back buffer's copy, taken before the output is
  // bound (and the own target cleared).
  RenderTarget* pSource = GetInputTarget();
  pMaterial->UpdateParameters();
  BindOutput();
  return pSource;
}

void EffectFilePostProcessor::Render(float fTime) {
  ID3DXEffect* pEffect = LoadedEffect();
  if (!pEffect) return;
  fx::FXMaterial* pMaterial = GetFXMaterial();
  Core* pCore = Core::GetInstance();

  RenderTarget* pSource = BeginFrame(pMaterial);

  Morvek::Data::CMVArray<fx::Technique>& CTechniques = pMaterial->GetTechniques();
  // The output is already bound by now, and an own render target already cleared, so an index out
  // of range still affects the target even though nothing is drawn.
  if (m_iTechnique < 0 || static_cast<unsigned int>(m_iTechnique) >= CTechniques.Size()) return;
  D3DXHANDLE hTechnique = CTechniques[static_cast<unsigned int>(m_iTechnique)].m_hHandle;
  if (!hTechnique) return;
  pEffect->SetTechnique(hTechnique);

  if (pMaterial->m_pVertexDeclaration) pCore->MVSetVertexDeclaration(pMaterial->m_pVertexDeclaration);
  SetEffectParameters(pEffect, pSource);
  if (!BindQuad()) return;

  UINT uPasses = 0;
  // With these flags Begin saves no device state and End restores none, so what the passes set
  // stays on the device. The count starts at 0, so no pass runs if Begin does not write it.
  pEffect->Begin(&uPasses, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE);
  Morvek::Data::CMVArray<Light*> CNoLights;
  // The call also carries the eye position and the time, so it is made even though the list of
  // lights is empty.
  pMaterial->SetLights(&CNoLights, &pCore->GetEyePosition(), fTime);
  for (UINT i = 0; i < uPasses; ++i) postfx::DrawEffectPass(pEffect, pMaterial, i, &m_ProjectionMatrix, kTag);
  pEffect->End();
}

}  // namespace vantor
