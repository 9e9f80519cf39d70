/*
 * Draws one quad over clip space with an effect that reads two input textures. The constructor
 * makes the material, the vertex buffer and the declaration, but the material starts without an
 * effect, so Render returns at once until LoadEffectFile has succeeded. SetInputs just stores
 * pointers, and Render hands their textures to the effect each time it runs, so both inputs must
 * outlive the last Render that uses them.
 */
#include "engine/effects/Mixer.h"

#include "engine/core/RenderTarget.h"
#include "engine/core/mvcore.h"
#include "engine/effects/PostProcessingInternal.h"
#include "engine/fx/FXMaterial.h"
#include "engine/scene/Light.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::IO::MV_LOG_DEBUG;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;
using Morvek::IO::MVLogText;

namespace {

const char kTag[] = "[vantor][mixer]: ";

// An effect that does not declare the parameter is skipped too, so an effect may use just one of
// the inputs.
void SetInputTexture(ID3DXEffect* pEffect, const char* pszName, RenderTarget* pInput) {
  if (!pInput) return;
  D3DXHANDLE hParameter = pEffect->GetParameterByName(nullptr, pszName);
  if (hParameter) pEffect->SetTexture(hParameter, postfx::TargetTexture(pInput));
}

}  // namespace

Mixer::Mixer()
    : m_pInput2(nullptr),
      m_pMaterial(nullptr),
      m_WorldMatrix(IdentityMatrix),
      m_pVertexBuffer(nullptr),
      m_pQuadDeclaration(nullptr),
      m_fInvWidth(0.0f),
      m_fInvHeight(0.0f),
      m_bReportedMissingQuad(false) {
  // These members are inherited, so the initialiser list cannot set them.
  m_pInput = nullptr;
  m_uiStride = sizeof(postfx::_sQuadVertex);
  m_uiVertexCount = 4;
  m_uiPrimitiveCount = 2;
  Mixer::CreateMaterial();
  // The buffer has to exist before BuildQuad, which writes the corners into it.
  m_pVertexBuffer = postfx::CreateQuadBuffer();
  int iWidth = 0, iHeight = 0;
  postfx::BackBufferSize(iWidth, iHeight);
  Mixer::BuildQuad(static_cast<float>(iWidth), static_cast<float>(iHeight));
  m_pQuadDeclaration = postfx::CreateBillBoardDeclaration();
}

Mixer::~Mixer() {
  if (m_pVertexBuffer) m_pVertexBuffer->Release();
  m_pVertexBuffer = nullptr;
  if (m_pQuadDeclaration) m_pQuadDeclaration->Release();
  m_pQuadDeclaration = nullptr;
  delete m_pMaterial;
  m_pMaterial = nullptr;
}

void Mixer::CreateMaterial() {
  // A second call keeps the existing material and any effect loaded into it.
  if (m_pMaterial) return;
  m_pMaterial = new fx::FXMaterial(CMVString(""));
}

void Mixer::BuildQuad(float fWidth, float fHeight) {
  // Clip space is 2 units wide, so 1 / width is half a pixel: at width 1000 the left edge lies at
  // -1.001 and the right edge at 0.999. Both sizes are divisors and must not be 0.
  const float a = 1.0f / fWidth;
  const float b = 1.0f / fHeight;
  m_fInvWidth = a;
  m_fInvHeight = b;
  const postfx::_sQuadVertex Vertices[4] = {
      {-1.0f - a, 1.0f - b, 0.0f, 0xFFFFFFFF, 0.0f, 0.0f},
      {1.0f - a, 1.0f - b, 0.0f, 0xFFFFFFFF, 1.0f, 0.0f},
      {-1.0f - a, -1.0f - b, 0.0f, 0xFFFFFFFF, 0.0f, 1.0f},
      {1.0f - a, -1.0f - b, 0.0f, 0xFFFFFFFF, 1.0f, 1.0f},
  };
  postfx::WriteQuad(m_pVertexBuffer, Vertices);
  m_WorldMatrix = IdentityMatrix;
}

void Mixer::SetInputs(RenderTarget* pFirst, RenderTarget* pSecond) {
  m_pInput = pFirst;
  m_pInput2 = pSecond;
}

D3DMATRIX* Mixer::GetWorldMatrix(float) { return &m_WorldMatrix; }

Material* Mixer::GetMaterial() { return m_pMaterial; }

void Mixer::SetMaterial(Material*) {
  MVLogText(MV_LOG_DEBUG, "Mixer: Material was tried to set, Mixer does not accept external materials.\r\n");
}

void Mixer::LoadEffectFile(const CMVString& CFileName) {
  // The old effect goes first, so when Load throws, the previous effect is already gone.
  if (m_pMaterial->IsLoaded()) m_pMaterial->Unload();
  m_pMaterial->Load(CFileName);
}

void Mixer::Render(float fTime) {
  if (!m_pMaterial || !m_pMaterial->IsLoaded() || !m_pMaterial->GetEffect()) return;
  ID3DXEffect* pEffect = m_pMaterial->GetEffect();
  Core* pCore = Core::GetInstance();
  m_pMaterial->UpdateParameters();

  // The target is bound before the techniques are checked, so it is cleared even when the effect
  // then has nothing to draw.
  if (m_pRenderTarget)
    m_pRenderTarget->Bind(true);
  else
    RenderTarget::BindBackBuffer(false);

  Morvek::Data::CMVArray<fx::Technique>& CTechniques = m_pMaterial->GetTechniques();
  if (CTechniques.empty() || !CTechniques[0].m_hHandle) return;
  pEffect->SetTechnique(CTechniques[0].m_hHandle);
  if (m_pMaterial->m_pVertexDeclaration) pCore->MVSetVertexDeclaration(m_pMaterial->m_pVertexDeclaration);

  // The textures are set before a pass begins; a change inside an active pass would need
  // CommitChanges.
  SetInputTexture(pEffect, "INPUT_TEXTURE1", m_pInput);
  SetInputTexture(pEffect, "INPUT_TEXTURE2", m_pInput2);

  if (!m_pVertexBuffer) {
    if (!m_bReportedMissingQuad)
      MVLogLine(MV_LOG_ERROR, "[vantor][mixer]: Quad vertex buffer missing; nothing is mixed.");
    m_bReportedMissingQuad = true;
    return;
  }
  postfx::BindQuad(m_pVertexBuffer);

  UINT uPasses = 0;
  // With these flags the effect does not restore device state at End, so what its passes set stays
  // in force for later drawing.
  pEffect->Begin(&uPasses, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE);
  // The empty list hands the material the eye position and the time without any light.
  Morvek::Data::CMVArray<Light*> CNoLights;
  m_pMaterial->SetLights(&CNoLights, &pCore->GetEyePosition(), fTime);
  for (UINT i = 0; i < uPasses; ++i) postfx::DrawEffectPass(pEffect, m_pMaterial, i, nullptr, kTag);
  pEffect->End();
}

}  // namespace vantor
