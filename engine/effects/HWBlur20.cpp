// vantor::HWBlur20: the convolution blur through an effect file (techniques 0 horizontal,
// 1 vertical, 2 composite).
#include "engine/core/RenderTarget.h"
#include "engine/core/mvcore.h"
#include "engine/effects/HWBlur.h"
#include "engine/effects/PostProcessingInternal.h"
#include "engine/fx/FXMaterial.h"

namespace vantor {

namespace {

const char kTag[] = "[vantor][effectfilepostproc]: ";
const DWORD kBeginFlags = D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE;

}  // namespace

HWBlur20::HWBlur20(int iWidth, int iHeight)
    : EffectFilePostProcessor(iWidth, iHeight),
      m_nPasses(1),
      m_pTarget(nullptr),
      m_bBlendLastPass(true),
      m_iBlendOp(D3DBLENDOP_ADD),
      m_iSrcBlend(D3DBLEND_ONE),
      m_iDestBlend(D3DBLEND_ONE) {
  // A takes the size B (the scratch target) has, the back buffer's: passes that alternated
  // between a smaller A and B would halve the picture's sharpness every other pass.
  m_pTarget = new RenderTarget("<post_fx_rt>", m_pScratch ? m_pScratch->GetWidth() : iWidth,
                               m_pScratch ? m_pScratch->GetHeight() : iHeight, true);
}

HWBlur20::~HWBlur20() {
  delete m_pTarget;
  m_pTarget = nullptr;
}

void HWBlur20::DrawPass(ID3DXEffect* pEffect, fx::FXMaterial* pMaterial) {
  postfx::DrawEffectPass(pEffect, pMaterial, 0, nullptr, kTag);
}

void HWBlur20::Render(float) {
  ID3DXEffect* pEffect = LoadedEffect();
  if (m_nPasses < 1 || !pEffect) return;
  fx::FXMaterial* pMaterial = GetFXMaterial();
  Core* pCore = Core::GetInstance();

  RenderTarget* pSource = BeginFrame(pMaterial);

  Morvek::Data::CMVArray<fx::Technique>& CTechniques = pMaterial->GetTechniques();
  if (CTechniques.Size() < 3) return;
  D3DXHANDLE hTechniques[3];
  for (unsigned int i = 0; i < 3; ++i) {
    hTechniques[i] = CTechniques[i].m_hHandle;
    if (!hTechniques[i]) return;
  }

  SetEffectParameters(pEffect, pSource);
  if (pMaterial->m_pVertexDeclaration) pCore->MVSetVertexDeclaration(pMaterial->m_pVertexDeclaration);
  if (!BindQuad()) return;

  // Drawing into the texture a pass samples is undefined: the passes of both directions
  // alternate between the own target and the scratch target, as the shader blur does,
  // the first reading the source.
  RenderTarget* const pTargets[2] = {m_pTarget, m_pScratch};
  unsigned int uNext = 0;
  for (unsigned int t = 0; t < 2; ++t) {
    pEffect->SetTechnique(hTechniques[t]);
    UINT uPasses = 0;
    pEffect->Begin(&uPasses, kBeginFlags);
    for (int k = 0; k < m_nPasses; ++k) {
      RenderTarget* pTarget = pTargets[uNext];
      uNext ^= 1u;
      pTarget->Bind(true);
      DrawPass(pEffect, pMaterial);
      SetEffectParameters(pEffect, pTarget);
      pEffect->CommitChanges();
    }
    pEffect->End();
  }

  if (m_pRenderTarget) {
    m_pRenderTarget->Bind(false);
    m_pRenderTarget->Bind(true);
  } else {
    RenderTarget::BindBackBuffer(false);
  }
  pEffect->SetTechnique(hTechniques[2]);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, m_bBlendLastPass ? TRUE : FALSE);
  pCore->MVSetRenderState(D3DRS_BLENDOP, static_cast<DWORD>(m_iBlendOp));
  pCore->MVSetRenderState(D3DRS_SRCBLEND, static_cast<DWORD>(m_iSrcBlend));
  pCore->MVSetRenderState(D3DRS_DESTBLEND, static_cast<DWORD>(m_iDestBlend));
  UINT uPasses = 0;
  pEffect->Begin(&uPasses, kBeginFlags);
  DrawPass(pEffect, pMaterial);
  pEffect->End();
}

}  // namespace vantor
