/*
 * Lays last frame's picture, kept in a scratch target, over the input target, then copies the
 * blended input back into the scratch target and draws it to the output. The constructor builds
 * four quads and one index buffer, and Render uses three of the quads per frame, changing targets
 * and textures between the draws. The size members, the scratch target and the quads must agree,
 * which FitTo restores when the input's size changes. The remembered input pointer decides whether
 * the trail draw happens at all, and clearing it drops the trails for one frame.
 */
#include "engine/effects/Feedback.h"

#include <cstring>

#include "engine/core/Matrix.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/Texture.h"
#include "engine/core/Vector.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

// The member order is the one kFVF describes to Direct3D: 16 bytes of transformed position, 4 of
// diffuse colour, 8 of texture coordinates. Reordering or adding a member breaks the drawing even
// if the size stays the same.
struct _sQuadVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
static_assert(sizeof(_sQuadVertex) == 28, "the screen-space vertex is 28 bytes");

const DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(kFVF == 0x144, "XYZRHW | DIFFUSE | TEX1");
const UINT kQuadBytes = 4 * sizeof(_sQuadVertex);
// Triangles 0-1-2 and 2-3-0 share the diagonal from the top left to the bottom right corner, and
// both run clockwise on screen, the winding that D3DCULL_CCW keeps.
const WORD kIndices[6] = {0, 1, 2, 2, 3, 0};

// Corners in index order 0..3, clockwise from the top left, with the half-pixel shift.
void FillQuad(_sQuadVertex* pQuad, float fX, float fY, float fW, float fH, D3DCOLOR Color, float fLo, float fHi) {
  // Direct3D 9 puts pixel centres on whole coordinates but texel centres on halves. A 512-wide
  // quad therefore runs from -0.5 to 511.5, so pixel 0 samples u = 0.5 / 512, the middle of texel
  // 0, and a same-size copy stays sharp. fLo and fHi bound the texture window on both axes.
  const float afX[4] = {fX, fX + fW, fX + fW, fX};
  const float afY[4] = {fY, fY, fY + fH, fY + fH};
  const float afU[4] = {fLo, fHi, fHi, fLo};
  const float afV[4] = {fLo, fLo, fHi, fHi};
  for (int i = 0; i < 4; ++i) pQuad[i] = _sQuadVertex{afX[i] - 0.5f, afY[i] - 0.5f, 0.0f, 1.0f, Color, afU[i], afV[i]};
}

// Returns null without a device or when creation fails, and Render later refuses to draw on such a
// null. The caller owns the returned reference.
IDirect3DVertexBuffer9* CreateQuad(DWORD dwUsage, const _sQuadVertex* pQuad) {
  Core* pCore = Core::GetInstance();
  if (!pCore->GetDevice()) return nullptr;
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  pCore->SetLastResult(
      pCore->GetDevice()->CreateVertexBuffer(kQuadBytes, dwUsage, kFVF, D3DPOOL_DEFAULT, &pBuffer, nullptr));
  if (FAILED(pCore->GetLastResult()) || !pBuffer) return nullptr;
  void* pData = nullptr;
  // A discarding lock is valid only on a buffer created with D3DUSAGE_DYNAMIC, so the static quads
  // lock with no flags.
  const DWORD dwFlags = (dwUsage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0;
  if (SUCCEEDED(pBuffer->Lock(0, 0, &pData, dwFlags)) && pData) {
    std::memcpy(pData, pQuad, kQuadBytes);
    pBuffer->Unlock();
  }
  return pBuffer;
}

// Lets the Core forget a buffer about to be freed, so a later buffer at the same address
// is not taken for one already bound.
void ForgetStream(IDirect3DVertexBuffer9* pBuffer) {
  Core::GetInstance()->MVForgetBuffer(pBuffer);
}

// Takes the pointer by reference so that the caller's own variable becomes null, which makes a
// second release do nothing.
template <class T>
void SafeRelease(T*& pObject) {
  if (pObject) pObject->Release();
  pObject = nullptr;
}

IDirect3DBaseTexture9* TargetTexture(RenderTarget* pTarget) {
  ITexture* pTexture = pTarget ? pTarget->GetTexture() : nullptr;
  return pTexture ? pTexture->GetTexture() : nullptr;
}

}  // namespace

// The starting size has to equal the one CreateResources builds with, because FitTo returns early
// when the input already matches it. The null last input makes the first frame draw without
// trails.
Feedback::Feedback()
    : m_fAlpha(0.98f),
      m_fZoomStep(0.01f),
      m_bZoom(false),
      m_pCopyQuad(nullptr),
      m_pFadeQuad(nullptr),
      m_pScreenQuad(nullptr),
      m_pZoomQuad(nullptr),
      m_pQuadIndices(nullptr),
      m_pScratch(nullptr),
      m_pLastInput(nullptr),
      m_iWidth(SCRATCH_SIZE),
      m_iHeight(SCRATCH_SIZE),
      m_bReportedMissing(false) {
  CreateResources();
}

Feedback::~Feedback() {
  ReleaseResources();
  delete m_pScratch;
  m_pScratch = nullptr;
}

void Feedback::CreateResources() {
  Core* pCore = Core::GetInstance();
  m_pScratch = new RenderTarget("<FEEDBACK_SCRATCH>", SCRATCH_SIZE, SCRATCH_SIZE, false);

  const float fSize = static_cast<float>(SCRATCH_SIZE);
  const D3DCOLOR Faded = Color(1.0f, 1.0f, 1.0f, m_fAlpha).GetARGB();
  _sQuadVertex Quad[4];
  FillQuad(Quad, 0.0f, 0.0f, fSize, fSize, 0xFFFFFFFF, 0.0f, 1.0f);
  m_pCopyQuad = CreateQuad(D3DUSAGE_WRITEONLY, Quad);
  FillQuad(Quad, 0.0f, 0.0f, fSize, fSize, Faded, 0.0f, 1.0f);
  m_pFadeQuad = CreateQuad(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, Quad);
  // The screen quad takes its place from the viewport, and FitTo leaves it alone. Its texture
  // window is the full 0 to 1, so an input of another size is stretched over it.
  FillQuad(Quad, static_cast<float>(pCore->GetViewportX()), static_cast<float>(pCore->GetViewportY()),
           static_cast<float>(pCore->GetViewportWidth()), static_cast<float>(pCore->GetViewportHeight()), 0xFFFFFFFF,
           0.0f, 1.0f);
  m_pScreenQuad = CreateQuad(D3DUSAGE_WRITEONLY, Quad);
  // With the default step of 0.01 the window runs from 0.01 to 0.99, so 98% of the old picture
  // fills the whole quad and grows by about 1 / 0.98, or 2%, each frame.
  FillQuad(Quad, 0.0f, 0.0f, fSize, fSize, Faded, m_fZoomStep, 1.0f - m_fZoomStep);
  m_pZoomQuad = CreateQuad(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, Quad);

  if (!pCore->GetDevice()) return;
  pCore->SetLastResult(pCore->GetDevice()->CreateIndexBuffer(sizeof(kIndices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                             D3DPOOL_DEFAULT, &m_pQuadIndices, nullptr));
  if (FAILED(pCore->GetLastResult()) || !m_pQuadIndices) {
    m_pQuadIndices = nullptr;
    return;
  }
  void* pData = nullptr;
  if (SUCCEEDED(m_pQuadIndices->Lock(0, 0, &pData, 0)) && pData) {
    std::memcpy(pData, kIndices, sizeof(kIndices));
    m_pQuadIndices->Unlock();
  }
}

void Feedback::ReleaseResources() {
  Core* pCore = Core::GetInstance();
  // Holds the addresses of the members, so that SafeRelease nulls the members themselves and not
  // copies of them.
  IDirect3DVertexBuffer9** apBuffers[4] = {&m_pCopyQuad, &m_pFadeQuad, &m_pScreenQuad, &m_pZoomQuad};
  for (IDirect3DVertexBuffer9** ppBuffer : apBuffers) {
    if (*ppBuffer) ForgetStream(*ppBuffer);
    SafeRelease(*ppBuffer);
  }
  if (m_pQuadIndices) pCore->MVForgetBuffer(m_pQuadIndices);
  SafeRelease(m_pQuadIndices);
}

// Only the chosen quad gets the new colour; the other keeps the one it had. The loop leaves
// positions and texture coordinates as they are. m_bZoom, which picks the quad that Render draws,
// is not touched here.
void Feedback::SetAlphaStep(float fAlpha, bool bZoom) {
  m_fAlpha = fAlpha;
  IDirect3DVertexBuffer9* pBuffer = bZoom ? m_pZoomQuad : m_pFadeQuad;
  void* pData = nullptr;
  if (!pBuffer || FAILED(pBuffer->Lock(0, 0, &pData, D3DLOCK_NOOVERWRITE)) || !pData) return;
  _sQuadVertex* pQuad = static_cast<_sQuadVertex*>(pData);
  const D3DCOLOR Faded = Color(1.0f, 1.0f, 1.0f, fAlpha).GetARGB();
  for (int i = 0; i < 4; ++i) pQuad[i].color = Faded;
  pBuffer->Unlock();
}

void Feedback::SetZoomStep(float fStep) {
  m_fZoomStep = fStep;
  void* pData = nullptr;
  if (!m_pZoomQuad || FAILED(m_pZoomQuad->Lock(0, 0, &pData, D3DLOCK_NOOVERWRITE)) || !pData) return;
  _sQuadVertex* pQuad = static_cast<_sQuadVertex*>(pData);
  // A step of 0 shows the whole picture, 0.5 shrinks the window to a single point, and larger
  // steps swap the two ends and mirror the picture.
  const float fLo = fStep, fHi = 1.0f - fStep;
  const float afU[4] = {fLo, fHi, fHi, fLo};
  const float afV[4] = {fLo, fLo, fHi, fHi};
  for (int i = 0; i < 4; ++i) {
    pQuad[i].u = afU[i];
    pQuad[i].v = afV[i];
  }
  m_pZoomQuad->Unlock();
}

// Rewrites positions only, so the fade colour and the zoom window survive a resize. Sizes of zero
// or less are ignored and the old fit stays.
void Feedback::FitTo(int iWidth, int iHeight) {
  if (iWidth <= 0 || iHeight <= 0 || (iWidth == m_iWidth && iHeight == m_iHeight)) return;
  m_pScratch->SetSize(iWidth, iHeight);
  m_iWidth = iWidth;
  m_iHeight = iHeight;
  // The new scratch target holds no picture to lay over the next frame.
  m_pLastInput = nullptr;
  const float fW = static_cast<float>(iWidth), fH = static_cast<float>(iHeight);
  const float afX[4] = {0.0f, fW, fW, 0.0f}, afY[4] = {0.0f, 0.0f, fH, fH};
  for (IDirect3DVertexBuffer9* pBuffer : {m_pCopyQuad, m_pFadeQuad, m_pZoomQuad}) {
    void* pData = nullptr;
    // The copy quad is a static buffer, and D3DLOCK_NOOVERWRITE is only valid on dynamic ones.
    const DWORD dwFlags = pBuffer == m_pCopyQuad ? 0 : D3DLOCK_NOOVERWRITE;
    if (!pBuffer || FAILED(pBuffer->Lock(0, 0, &pData, dwFlags)) || !pData) continue;
    _sQuadVertex* pQuad = static_cast<_sQuadVertex*>(pData);
    for (int i = 0; i < 4; ++i) {
      pQuad[i].x = afX[i] - 0.5f;
      pQuad[i].y = afY[i] - 0.5f;
    }
    pBuffer->Unlock();
  }
}

void Feedback::Render(float) {
  if (!m_pInput) return;
  if (!m_pCopyQuad || !m_pFadeQuad || !m_pScreenQuad || !m_pZoomQuad || !m_pQuadIndices) {
    if (!m_bReportedMissing) {
      m_bReportedMissing = true;
      MVLogLine(MV_LOG_ERROR, "[vantor][feedback]: Vertex or index buffer missing; the feedback is not drawn.");
    }
    return;
  }
  // Must come before the comparison below: a resize clears m_pLastInput, which turns the trail
  // draw off for this frame.
  FitTo(m_pInput->GetWidth(), m_pInput->GetHeight());
  // A new source starts without trails: the scratch target still holds the old one.
  const bool bFeedback = m_pInput == m_pLastInput;
  // Stored only after the comparison. An input that alternates between two targets on successive
  // frames therefore never shows trails.
  m_pLastInput = m_pInput;

  Core* pCore = Core::GetInstance();
  IDirect3DDevice9* pDevice = pCore->GetDevice();
  pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  pCore->MVSetRenderState(D3DRS_STENCILENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ZENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  // The result is old picture * a + input * (1 - a). With m_fAlpha at 0.98 the squared a is about
  // 0.96, so each frame keeps 96% of the trail and lets in 4% of the new input.
  pCore->MVSetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  pCore->MVSetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  pCore->MVSetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  pCore->MVSetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  // At stage 0 CURRENT is the diffuse colour, so the alpha is the vertex alpha squared.
  pCore->MVSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  pCore->MVSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  pCore->MVSetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  pCore->MVSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  pCore->MVSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  pCore->MVSetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // The texture stage settings above only count in the fixed-function pipeline, so both shaders
  // have to be off.
  pCore->MVSetVertexShader(nullptr);
  pCore->MVSetPixelShader(nullptr);
  pCore->MVSetWorldMatrix(IdentityMatrix);

  pCore->MVSetStreamSource(0, m_bZoom ? m_pZoomQuad : m_pFadeQuad, sizeof(_sQuadVertex));
  pCore->MVSetFVF(kFVF);
  // Stays bound for all three draws; only the vertex stream changes between them.
  pCore->MVSetIndices(m_pQuadIndices);

  auto Draw = [pCore, pDevice]() {
    pCore->MVFlushStates();
    if (pDevice) pCore->SetLastResult(pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
  };

  // Here the scratch target is read and the input is drawn into, so the input's own content is
  // changed. The two copies below depend on that.
  if (bFeedback) {
    pCore->MVSetTexture(0, TargetTexture(m_pScratch));
    m_pInput->Bind(false);
    Draw();
  }

  // The remaining draws are plain copies: no blending, and alpha straight from the texture instead
  // of the squared vertex alpha. Their quads are white, so the colour modulation changes nothing.
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  pCore->MVSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  pCore->MVSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  pCore->MVSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);

  pCore->MVSetTexture(0, TargetTexture(m_pInput));
  // The roles swap: the input, now holding the trails, is read and the scratch target written.
  // Next frame fades this copy again, which is how older pictures die away step by step.
  m_pScratch->Bind(true);
  pCore->MVSetStreamSource(0, m_pCopyQuad, sizeof(_sQuadVertex));
  Draw();

  if (m_pRenderTarget)
    m_pRenderTarget->Bind(true);
  else
    RenderTarget::BindBackBuffer(false);
  // The input's texture is still on stage 0, so the output shows the same blended picture that was
  // just saved.
  pCore->MVSetStreamSource(0, m_pScreenQuad, sizeof(_sQuadVertex));
  Draw();

  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

}  // namespace vantor
