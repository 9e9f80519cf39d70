/*
 * Blurs an input target by drawing it over the same rectangle many times, each pass fainter and
 * sampled from a slightly narrower or shifted part of the texture. BuildGrid lays out the
 * rectangles in a staging array and creates the vertex buffer, SetParameters rewrites their
 * colours and texture coordinates and uploads the passes in use, and Render draws them.
 * REFLEXIVE_RADIAL draws pass by pass and copies the target back into the input in between; other
 * types need one draw call. BuildGrid, which SetRenderTarget runs, puts the template values back,
 * so SetParameters has to follow it.
 */
#include "engine/effects/Blur.h"

#include <cstring>

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

// The struct must match kFVF byte for byte: 16 bytes of position with rhw, 4 of colour and 8 of
// texture coordinates make 28.
static_assert(sizeof(Blur::_sVertex) == Blur::VERTEX_BYTES, "the screen-space vertex is 28 bytes");
static_assert(Blur::STAGING_BYTES == 33600, "200 passes of 6 vertices");
// XYZRHW marks positions as already in screen space, so the device applies no world, view or
// projection matrix to them.
const DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const char kLockFailed[] = "[vantor][effects][blur]: Couldn't lock vertex buffer.";

// The template texture coordinates of a pass's six vertices (two triangles).
const float kTemplateU[Blur::VERTICES_PER_PASS] = {0, 1, 1, 0, 1, 0};
// Read together with the u values, the triangles are (0,0), (1,0), (1,1) and (0,0), (1,1), (0,1).
// BuildGrid lists its corners in the same order.
const float kTemplateV[Blur::VERTICES_PER_PASS] = {0, 0, 1, 0, 1, 1};

// Takes the pointer by reference and clears it, so a repeated call does nothing.
template <class T>
void SafeRelease(T*& pObject) {
  if (pObject) pObject->Release();
  pObject = nullptr;
}

// Level 0 of a target's texture (a new reference), or null without a slot.
IDirect3DSurface9* LevelZero(RenderTarget* pTarget) {
  ITexture* pTexture = pTarget ? pTarget->GetTexture() : nullptr;
  IDirect3DBaseTexture9* pBase = pTexture ? pTexture->GetTexture() : nullptr;
  // Cube and volume textures are turned away here, because the cast below holds for a plain 2D
  // texture only.
  if (!pBase || pBase->GetType() != D3DRTYPE_TEXTURE) return nullptr;
  IDirect3DSurface9* pSurface = nullptr;
  Core* pCore = Core::GetInstance();
  pCore->SetLastResult(static_cast<IDirect3DTexture9*>(pBase)->GetSurfaceLevel(0, &pSurface));
  return SUCCEEDED(pCore->GetLastResult()) ? pSurface : nullptr;
}

// Fractions are cut off, so 2.7 gives 2. Zero, negative and NaN counts fail the comparison and
// give 0.
int PassCount(float fPasses) { return fPasses > 0.0f ? static_cast<int>(fPasses) : 0; }

}  // namespace

Blur::Blur()
    : m_iType(RADIAL),
      m_fPasses(10.0f),
      m_fStep(0.01f),
      m_pMaterial(nullptr),
      m_pStaging(nullptr),
      m_iSrcBlend(D3DBLEND_SRCALPHA),
      m_iDestBlend(D3DBLEND_INVSRCALPHA),
      m_pVertexBuffer(nullptr),
      m_pInputSurface(nullptr),
      m_bReportedMissing(false) {
  Core* pCore = Core::GetInstance();
  try {
    // The first grid covers the current viewport and serves until SetRenderTarget gives a target's
    // size.
    BuildGrid(static_cast<int>(pCore->GetViewportX()), static_cast<int>(pCore->GetViewportY()),
              static_cast<int>(pCore->GetViewportWidth()), static_cast<int>(pCore->GetViewportHeight()));
  } catch (...) {
    // No destructor runs for a blur that was never built.
    delete[] m_pStaging;
    SafeRelease(m_pVertexBuffer);
    throw;
  }
  CreateMaterial();
}

Blur::~Blur() {
  delete[] m_pStaging;
  m_pStaging = nullptr;
  delete m_pMaterial;
  m_pMaterial = nullptr;
  SafeRelease(m_pInputSurface);
  // Render hands this buffer to the Core's stream cache, so the Core is told to forget it before
  // the last reference held here goes.
  if (m_pVertexBuffer) Core::GetInstance()->MVForgetBuffer(m_pVertexBuffer);
  SafeRelease(m_pVertexBuffer);
}

void Blur::CreateMaterial() {
  m_pMaterial = new Material("<LOCAL_BLUR_MATERIAL>");
  ShaderStage* pStage = new ShaderStage();
  // One layer without a texture name: Render puts the input on stage 0 itself.
  pStage->m_iLayerCount = 1;
  // The colour comes from the texture alone. The vertex colour acts through its alpha in the next
  // line, where it scales the texture's alpha and so sets how strongly a pass shows.
  pStage->m_ColorStages[0] = {D3DTOP_SELECTARG2, D3DTA_CURRENT, D3DTA_TEXTURE};
  pStage->m_AlphaStages[0] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
  m_pMaterial->SetStage(5, pStage);
  m_pMaterial->m_bAlphaBlending = true;
  // With the default factors a pass gives source * alpha + destination * (1 - alpha), so it is
  // mixed over what the earlier passes left.
  m_pMaterial->SetBlendMode(D3DBLENDOP_ADD, static_cast<DWORD>(m_iSrcBlend), static_cast<DWORD>(m_iDestBlend));
}

void Blur::BuildGrid(int iX, int iY, int iWidth, int iHeight) {
  Core* pCore = Core::GetInstance();
  if (m_pVertexBuffer) pCore->MVForgetBuffer(m_pVertexBuffer);
  SafeRelease(m_pVertexBuffer);
  delete[] m_pStaging;
  m_pStaging = new BYTE[STAGING_BYTES];

  // Direct3D 9 puts pixel centres on whole coordinates. Moving the edges by half a pixel lines
  // texels up with pixels: a width of 640 at x 0 runs from -0.5 to 639.5.
  const float x0 = static_cast<float>(iX) - 0.5f;
  const float y0 = static_cast<float>(iY) - 0.5f;
  const float x1 = static_cast<float>(iX + iWidth) - 0.5f;
  const float y1 = static_cast<float>(iY + iHeight) - 0.5f;
  const float afX[VERTICES_PER_PASS] = {x0, x1, x1, x0, x1, x0};
  const float afY[VERTICES_PER_PASS] = {y0, y0, y1, y0, y1, y1};
  _sVertex* pVertices = reinterpret_cast<_sVertex*>(m_pStaging);
  for (int k = 0; k < MAX_PASSES; ++k) {
    const float z = -static_cast<float>(k) / 5.0f;
    for (int i = 0; i < VERTICES_PER_PASS; ++i)
      pVertices[k * VERTICES_PER_PASS + i] = _sVertex{afX[i], afY[i], z, 1.0f, 0xFFFFFFFF, kTemplateU[i], kTemplateV[i]};
  }

  // Without a device the staging array is still filled and the buffer stays null. Upload then does
  // nothing and Render logs the lack once.
  if (!pCore->GetDevice()) return;
  pCore->SetLastResult(pCore->GetDevice()->CreateVertexBuffer(STAGING_BYTES, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                              kFVF, D3DPOOL_DEFAULT, &m_pVertexBuffer, nullptr));
  if (FAILED(pCore->GetLastResult()) || !m_pVertexBuffer) {
    m_pVertexBuffer = nullptr;
    return;
  }
  Upload(STAGING_BYTES);
}

void Blur::Upload(UINT uBytes) {
  if (!m_pVertexBuffer || uBytes == 0) return;
  void* pData = nullptr;
  // DISCARD gives up the buffer's whole earlier content, so an upload must start at byte 0 and
  // contain each pass that will be drawn; what lies beyond uBytes is undefined afterwards.
  if (FAILED(m_pVertexBuffer->Lock(0, uBytes, &pData, D3DLOCK_DISCARD)) || !pData)
    throw Morvek::Data::Exceptions::CMVException(kLockFailed);
  std::memcpy(pData, m_pStaging, uBytes);
  m_pVertexBuffer->Unlock();
}

void Blur::SetParameters(int iType, float fPasses, float fStep) {
  // A negative count would copy a negative number of bytes.
  if (fPasses > static_cast<float>(MAX_PASSES)) fPasses = static_cast<float>(MAX_PASSES);
  // Written as a negated comparison so that NaN, which passes the upper clamp unchanged, also
  // becomes 0.
  if (!(fPasses > 0.0f)) fPasses = 0.0f;
  m_iType = iType;
  if (iType >= RADIAL && iType <= REFLEXIVE_RADIAL && fPasses > 0.0f) {
    _sVertex* pVertices = reinterpret_cast<_sVertex*>(m_pStaging);
    // Running single-precision values, as the passes have always been laid out.
    const float fAlphaStep = 255.0f / fPasses;
    float fAlpha = 255.0f;
    float fLo = 0.0f, fHi = 1.0f;
    for (int k = 0; k < MAX_PASSES && static_cast<float>(VERTICES_PER_PASS * k) < VERTICES_PER_PASS * fPasses; ++k) {
      int iAlpha = static_cast<int>(fAlpha);
      if (iAlpha < 0) iAlpha = 0;
      if (iAlpha > 255) iAlpha = 255;
      const D3DCOLOR Colour = (static_cast<D3DCOLOR>(iAlpha) << 24) | 0x00FFFFFF;
      // HORIZONTAL leaves v at the template and VERTICAL leaves u, so those types stretch along
      // one axis; the others move both.
      const bool bU = iType != VERTICAL, bV = iType != HORIZONTAL;
      for (int i = 0; i < VERTICES_PER_PASS; ++i) {
        _sVertex& CVertex = pVertices[k * VERTICES_PER_PASS + i];
        CVertex.color = Colour;
        // Template 0 takes the low edge and template 1 the high edge. With a step of 0.01, pass 10
        // samples from about 0.1 to 0.9, which enlarges the image around its centre.
        CVertex.u = bU ? (kTemplateU[i] != 0.0f ? fHi : fLo) : kTemplateU[i];
        CVertex.v = bV ? (kTemplateV[i] != 0.0f ? fHi : fLo) : kTemplateV[i];
      }
      fAlpha -= fAlphaStep;
      fLo += fStep;
      fHi -= fStep;
    }
  }
  // The new count and step are stored after the upload, so a failed lock that throws leaves the
  // old ones in place.
  Upload(static_cast<UINT>(PassCount(fPasses)) * PASS_BYTES);
  m_fPasses = fPasses;
  m_fStep = fStep;
}

// The surface reference is taken now and held until the next SetInput or the destructor. It stays
// null if the input has no texture yet, and the reflexive copy is then skipped.
void Blur::SetInput(RenderTarget* pInput) {
  m_pInput = pInput;
  SafeRelease(m_pInputSurface);
  m_pInputSurface = LevelZero(pInput);
}

void Blur::SetRenderTarget(RenderTarget* pRenderTarget) {
  m_pRenderTarget = pRenderTarget;
  // A null target keeps the present grid and its parameters, although drawing then goes to the
  // back buffer.
  if (pRenderTarget) BuildGrid(0, 0, pRenderTarget->GetWidth(), pRenderTarget->GetHeight());
}

void Blur::Render(float) {
  if (!m_pInput) throw Morvek::Data::Exceptions::CMVException("No input set for blur.");
  if (!(m_fPasses > 0.0f)) return;
  if (!m_pVertexBuffer) {
    if (!m_bReportedMissing) {
      m_bReportedMissing = true;
      MVLogLine(MV_LOG_ERROR, "[vantor][effects][blur]: Vertex buffer missing; the blur is not drawn.");
    }
    return;
  }
  Core* pCore = Core::GetInstance();
  // The passes lie over one another and are meant to blend, so depth must neither reject them nor
  // be written by them.
  pCore->MVSetRenderState(D3DRS_ZENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ALPHAREF, 1);
  pCore->MVSetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  pCore->MVSetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);

  if (m_pRenderTarget)
    m_pRenderTarget->Bind(true);
  else
    RenderTarget::BindBackBuffer(false);

  if (m_pMaterial) {
    m_pMaterial->Apply();
    if (ShaderStage* pStage = m_pMaterial->GetStage(5)) {
      pStage->ApplyTextures();
      pStage->ApplyStageStates();
      pStage->ApplyShaders();
    }
  }
  pCore->MVSetFVF(kFVF);
  pCore->MVSetStreamSource(0, m_pVertexBuffer, VERTEX_BYTES);
  ITexture* pInputTexture = m_pInput->GetTexture();
  // Set after the material's pass has been applied, so that the input is what stage 0 samples.
  pCore->MVSetTexture(0, pInputTexture ? pInputTexture->GetTexture() : nullptr);

  if (m_iType != REFLEXIVE_RADIAL) {
    pCore->MVFlushStates();
    if (pCore->GetDevice())
      pCore->SetLastResult(
          pCore->GetDevice()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2 * static_cast<UINT>(PassCount(m_fPasses))));
  } else {
    RenderReflexive();
  }

  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ZENABLE, TRUE);
}

void Blur::RenderReflexive() {
  Core* pCore = Core::GetInstance();
  IDirect3DDevice9* pDevice = pCore->GetDevice();
  // The surface of a set target comes from LevelZero with a new reference, while the Core's own is
  // borrowed. That is why the release at the end depends on m_pRenderTarget.
  IDirect3DSurface9* pTargetSurface = nullptr;
  if (m_pRenderTarget)
    pTargetSurface = LevelZero(m_pRenderTarget);
  else if (pCore->GetTarget(0))
    pTargetSurface = pCore->GetTarget(0)->m_pColorSurface;

  auto BindOutput = [this](bool bClear) {
    if (m_pRenderTarget)
      m_pRenderTarget->Bind(bClear);
    else
      RenderTarget::BindBackBuffer(false);
  };
  BindOutput(true);
  int k = 0;
  // Each pass samples what the passes before it have drawn.
  for (; static_cast<float>(k) < m_fPasses - 1.0f; ++k) {
    pCore->MVFlushStates();
    if (pDevice)
      pCore->SetLastResult(pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, static_cast<UINT>(VERTICES_PER_PASS * k), 2));
    // The copy replaces the input's content, so the input target no longer holds its original
    // image after a reflexive blur.
    if (pTargetSurface && m_pInputSurface) pCore->MVStretchRect(pTargetSurface, nullptr, m_pInputSurface);
  }
  BindOutput(true);
  const int iLast = static_cast<int>(m_fPasses - 1.0f);
  pCore->MVFlushStates();
  if (pDevice)
    pCore->SetLastResult(pDevice->DrawPrimitive(D3DPT_TRIANGLELIST, static_cast<UINT>(VERTICES_PER_PASS * iLast), 2));
  if (m_pRenderTarget) SafeRelease(pTargetSurface);
}

}  // namespace vantor
