/*
 * Blurs a source picture by drawing a quad back and forth between two targets, first for the
 * horizontal and then for the vertical direction, and lays the last result onto the output without
 * shaders. The setters only store values or name a shader; Render reads them afresh each time. Tap
 * offsets, weights and colour go into a shader object shared with other blurs, so Render fills it
 * before binding and binds it again after each change that a later pass needs. The shader kind
 * decides how many texture stages carry the picture.
 */
#include "engine/effects/HWBlur.h"

#include <utility>

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/mvcore.h"
#include "engine/effects/PostProcessingInternal.h"

namespace vantor {

using Morvek::Data::CMVString;

namespace {

const Color kNoColor(0.0f, 0.0f, 0.0f, 0.0f);

// A strip of two triangles uses four vertices, taken from the stream that BindQuad has set, so
// that call must have succeeded first.
void DrawQuad(Core* pCore) {
  pCore->MVFlushStates();
  if (pCore->GetDevice()) pCore->SetLastResult(pCore->GetDevice()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
}

}  // namespace

// The starting kind of 1 matches the "blur20.vsh" that CreateMaterial names, so the blur is
// consistent even if SetShader is never called.
HWBlur::HWBlur(int iWidth, int iHeight)
    : PostProcessingFX(iWidth, iHeight),
      m_pTarget(nullptr),
      m_fSampleOffsetX(0.0f),
      m_fSampleOffsetY(0.0f),
      m_bAlphaBlend(false),
      m_Color(0.5f, 0.5f, 0.5f, 0.0f),
      m_nPasses(1),
      m_bGlare(false),
      m_iShaderKind(1) {
  // Eight taps of 0.125 add up to 1, so a plain weighted sum keeps the picture's brightness.
  for (float& fWeight : m_fWeights) fWeight = 0.125f;
  // A takes the size B (the scratch target) has, the back buffer's: passes that alternated
  // between a smaller A and B would halve the picture's sharpness every other pass.
  m_pTarget = new RenderTarget("<post_fx_rt>", m_pScratch ? m_pScratch->GetWidth() : iWidth,
                               m_pScratch ? m_pScratch->GetHeight() : iHeight, true);
  HWBlur::CreateMaterial();
  m_pInput = nullptr;
}

HWBlur::~HWBlur() {
  delete m_pTarget;
  m_pTarget = nullptr;
}

// Can be called again: an existing material and an existing pass 5 are reused and only their
// settings are written anew.
void HWBlur::CreateMaterial() {
  if (!m_pMaterial) PostProcessingFX::CreateMaterial();
  ShaderStage* pStage = m_pMaterial->GetStage(5);
  if (!pStage) {
    pStage = new ShaderStage();
    m_pMaterial->SetStage(5, pStage);
  }
  pStage->SetVertexShader("blur20.vsh");
  if (m_pScratch) pStage->SetTexture(0, m_pScratch->GetTargetName());
  pStage->m_ColorStages[0].m_dwArg1 = D3DTA_DIFFUSE;
  pStage->m_ColorStages[0].m_dwArg2 = D3DTA_TEXTURE;
  // Render reads these factors back for the composite, where ONE and ONE add the blur to what the
  // output already holds, provided alpha blending is switched on.
  m_pMaterial->SetBlendMode(D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE);
}

void HWBlur::SetKernelWeightsAtoD(float a, float b, float c, float d) {
  m_fWeights[0] = a;
  m_fWeights[1] = b;
  m_fWeights[2] = c;
  m_fWeights[3] = d;
}

void HWBlur::SetKernelWeightsEtoH(float e, float f, float g, float h) {
  m_fWeights[4] = e;
  m_fWeights[5] = f;
  m_fWeights[6] = g;
  m_fWeights[7] = h;
}

// The kind is stored even when pass 5 does not exist, because Render also uses it to choose the
// texture stages and constants.
void HWBlur::SetShader(int iKind) {
  m_iShaderKind = iKind;
  ShaderStage* pStage = m_pMaterial ? m_pMaterial->GetStage(5) : nullptr;
  if (!pStage) return;
  pStage->SetVertexShader(m_bGlare ? "glare.vsh" : (iKind == 1 ? "blur20.vsh" : "blur.vsh"));
}

// Null also results when the registered object is of another class, through the dynamic_cast.
// Render checks for null before each use.
BlurShader* HWBlur::SharedBlurShader() const {
  ShaderManager::ShaderMap* pMap = ShaderManager::GetShaderMap();
  if (!pMap->Contains("blur.vsh")) return nullptr;
  return dynamic_cast<BlurShader*>(ShaderManager::GetShader(pMap, "blur.vsh"));
}

// Kind 1 reads everything from stage 0. The other kinds need the same picture on stages 0 to 3, so
// each change of source must replace all four.
void HWBlur::SetSourceTexture(IDirect3DBaseTexture9* pTexture) {
  Core* pCore = Core::GetInstance();
  pCore->MVSetTexture(0, pTexture);
  if (m_iShaderKind == 1) return;
  for (DWORD dwStage = 1; dwStage < 4; ++dwStage) pCore->MVSetTexture(dwStage, pTexture);
}

void HWBlur::Render(float) {
  Core* pCore = Core::GetInstance();
  pCore->MVSetWorldMatrix(IdentityMatrix);
  pCore->MVSetViewTransform(IdentityMatrix);
  pCore->MVSetProjectionTransform(m_ProjectionMatrix);
  pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  pCore->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  if (!BindQuad()) return;

  ShaderStage* pStage = m_pMaterial ? m_pMaterial->GetStage(5) : nullptr;
  // Applied before the textures, constants and shaders below, so that the settings made there have
  // the last word.
  if (m_pMaterial) m_pMaterial->Apply();
  if (pStage) pStage->ApplyStageStates();

  RenderTarget* pSource = GetInputTarget();
  IDirect3DBaseTexture9* pSourceTexture = postfx::TargetTexture(pSource);
  if (m_iShaderKind == 1) {
    pCore->MVSetTexture(0, pSourceTexture);
    pCore->MVSetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    pCore->MVSetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // One register holds four floats, so this sends m_fWeights[4] to m_fWeights[7] together.
    pCore->MVSetPSConstantFloat(5, &m_fWeights[4], 1);
  } else {
    SetSourceTexture(pSourceTexture);
  }

  BlurShader* pBlur = SharedBlurShader();
  if (pBlur) {
    pBlur->m_fW0 = m_fWeights[0];
    pBlur->m_fW1 = m_fWeights[1];
    pBlur->m_fW2 = m_fWeights[2];
    pBlur->m_fW3 = m_fWeights[3];
    pBlur->m_fSpreadX = m_fSampleOffsetX;
    pBlur->m_fSpreadY = m_fSampleOffsetY;
  }
  Shader* pShader = nullptr;
  if (pStage && pStage->m_bVertexShaderSet)
    pShader = ShaderManager::GetShader(ShaderManager::GetShaderMap(), pStage->m_CVertexShaderName);
  // Without a named or registered shader both become null, and the passes run through the
  // fixed-function pipeline.
  pCore->MVSetVertexShader(pShader ? pShader->m_pVertexShader : nullptr);
  pCore->MVSetPixelShader(pShader ? pShader->m_pPixelShader : nullptr);

  m_pTarget->Bind(true);
  if (pBlur) {
    // All blur passes work with the source's size, or 0 without a source; it is not changed
    // between the passes.
    pBlur->m_fWidth = static_cast<float>(pSource ? pSource->GetWidth() : 0);
    pBlur->m_fHeight = static_cast<float>(pSource ? pSource->GetHeight() : 0);
    // The object is shared by every blur: a plain blur must not inherit a glare's colour.
    pBlur->m_CColor = m_bGlare ? m_Color : kNoColor;
    pBlur->m_bVertical = false;
    pBlur->Bind();
  }

  // A and B take turns: each pass draws into one and then reads it from the other.
  RenderTarget* pDrawing = m_pTarget;
  // Captured by reference below, so the vertical passes continue where the horizontal ones
  // stopped. With two passes per direction the path is source to A, A to B, B to A, A to B. The
  // total is even, so the final picture lies in B.
  RenderTarget* pOther = m_pScratch;
  IDirect3DBaseTexture9* pLast = pSourceTexture;
  auto Passes = [&](bool bFirstDirection) {
    for (unsigned int k = 0; k < m_nPasses; ++k) {
      DrawQuad(pCore);
      // The glare colour may act on the first draw only; repeated passes would take it off again
      // and again. The new value reaches the shader through the second Bind.
      if (bFirstDirection && k == 0 && pBlur) {
        pBlur->m_CColor = kNoColor;
        pBlur->Bind();
      }
      // The other target is bound before the one just drawn becomes a texture, since Direct3D 9
      // does not allow sampling a surface that is still being drawn into.
      pOther->Bind(false);
      pLast = postfx::TargetTexture(pDrawing);
      SetSourceTexture(pLast);
      std::swap(pDrawing, pOther);
    }
  };
  Passes(true);
  if (pBlur) {
    pBlur->m_bVertical = true;
    pBlur->Bind();
  }
  Passes(false);

  // Composite of the last result onto the output, fixed function.
  int iOutWidth = 0, iOutHeight = 0;
  if (m_pRenderTarget) {
    iOutWidth = m_pRenderTarget->GetWidth();
    iOutHeight = m_pRenderTarget->GetHeight();
    m_pRenderTarget->Bind(false);
  } else {
    postfx::BackBufferSize(iOutWidth, iOutHeight);
    RenderTarget::BindBackBuffer(false);
  }
  if (pBlur) {
    pBlur->m_fWidth = static_cast<float>(iOutWidth);
    pBlur->m_fHeight = static_cast<float>(iOutHeight);
  }
  pCore->MVSetVertexShader(nullptr);
  pCore->MVSetPixelShader(nullptr);
  // Without alpha blending the composite simply overwrites the output. With it, the test against a
  // reference of 1 also drops pixels whose alpha is 0.
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, m_bAlphaBlend ? TRUE : FALSE);
  pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, m_bAlphaBlend ? TRUE : FALSE);
  pCore->MVSetRenderState(D3DRS_ALPHAREF, 1);
  pCore->MVSetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  if (m_pMaterial) {
    pCore->MVSetRenderState(D3DRS_BLENDOP, m_pMaterial->m_BlendOp);
    pCore->MVSetRenderState(D3DRS_SRCBLEND, m_pMaterial->m_SrcBlend);
    pCore->MVSetRenderState(D3DRS_DESTBLEND, m_pMaterial->m_DestBlend);
  }
  // The composite reads stage 0 only, so the pictures left on the other three stages by the blur
  // passes are taken off.
  if (m_iShaderKind != 1)
    for (DWORD dwStage = 1; dwStage < 4; ++dwStage) pCore->MVSetTexture(dwStage, nullptr);
  // With zero passes this is still the source texture, so the output receives the unblurred
  // picture.
  pCore->MVSetTexture(0, pLast);
  DrawQuad(pCore);
}

}  // namespace vantor
