/*
 * Makes the quad, scratch target and material that a full-screen effect draws with, and finds the
 * picture it reads. The postfx helpers create, fill and bind the quad and run one effect pass over
 * it; PostProcessingFX holds these objects for the effects derived from it. A frame asks for the
 * input first, which may copy the back buffer into the scratch target, and only then binds the
 * output and the quad. The scratch surface has to be taken again whenever the scratch target is
 * replaced, because the copy writes through it.
 */
#include "engine/effects/PostProcessing.h"

#include <cstring>

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "engine/effects/PostProcessingInternal.h"
#include "engine/fx/FXMaterial.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace postfx {

namespace {

// Offsets are all 0 because each element has a stream to itself. The interleaved 24-byte quad does
// not fit this layout and is bound by its FVF instead.
const D3DVERTEXELEMENT9 kBillBoardDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {3, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

void PassFailed(const char* pszTag, const char* pszWhat, UINT uPass) {
  MVLogLine(MV_LOG_ERROR, Morvek::Data::MVFormat("%s%s for pass %d in effect renderqueue failed.", pszTag, pszWhat,
                                                 static_cast<int>(uPass)));
}

}  // namespace

IDirect3DVertexBuffer9* CreateQuadBuffer() {
  Core* pCore = Core::GetInstance();
  if (!pCore->GetDevice()) return nullptr;
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  // The dynamic usage is what permits the discarding lock in WriteQuad. A default-pool buffer does
  // not survive a device reset and has to be released before one.
  pCore->SetLastResult(pCore->GetDevice()->CreateVertexBuffer(QUAD_BYTES, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                              QUAD_FVF, D3DPOOL_DEFAULT, &pBuffer, nullptr));
  return FAILED(pCore->GetLastResult()) ? nullptr : pBuffer;
}

bool WriteQuad(IDirect3DVertexBuffer9* pBuffer, const _sQuadVertex (&Vertices)[4]) {
  if (!pBuffer) return false;
  void* pData = nullptr;
  // Offset 0 and size 0 lock the whole buffer. Discarding gives up the old contents, so all 4 * 24
  // = 96 bytes have to be written again.
  if (FAILED(pBuffer->Lock(0, 0, &pData, D3DLOCK_DISCARD)) || !pData) return false;
  std::memcpy(pData, Vertices, QUAD_BYTES);
  pBuffer->Unlock();
  return true;
}

IDirect3DVertexDeclaration9* CreateBillBoardDeclaration() {
  Core* pCore = Core::GetInstance();
  IDirect3DVertexDeclaration9* pDeclaration = nullptr;
  if (!pCore->GetDevice() || FAILED(pCore->GetDevice()->CreateVertexDeclaration(kBillBoardDeclaration, &pDeclaration)))
    return nullptr;
  return pDeclaration;
}

// When it returns false both arguments are left untouched; the PostProcessingFX constructor relies
// on this to keep the size its caller passed.
bool BackBufferSize(int& iWidth, int& iHeight) {
  Core* pCore = Core::GetInstance();
  if (pCore->GetBackBufferTarget()) {
    iWidth = pCore->GetBackBufferTarget()->m_iWidth;
    iHeight = pCore->GetBackBufferTarget()->m_iHeight;
    return true;
  }
  if (!pCore->GetWidth() || !pCore->GetHeight()) return false;
  iWidth = static_cast<int>(pCore->GetWidth());
  iHeight = static_cast<int>(pCore->GetHeight());
  return true;
}

IDirect3DBaseTexture9* TargetTexture(RenderTarget* pTarget) {
  ITexture* pTexture = pTarget ? pTarget->GetTexture() : nullptr;
  return pTexture ? pTexture->GetTexture() : nullptr;
}

void BindQuad(IDirect3DVertexBuffer9* pBuffer) {
  Core* pCore = Core::GetInstance();
  pCore->MVSetStreamSource(0, pBuffer, sizeof(_sQuadVertex));
  pCore->MVSetFVF(QUAD_FVF);
}

void DrawEffectPass(ID3DXEffect* pEffect, fx::FXMaterial* pMaterial, UINT uPass, const D3DXMATRIX* pProjection,
                    const char* pszTag) {
  Core* pCore = Core::GetInstance();
  if (FAILED(pEffect->BeginPass(uPass))) PassFailed(pszTag, "BeginPass", uPass);
  const D3DXMATRIX Identity(IdentityMatrix);
  pMaterial->SetMatrices(&Identity, &Identity, pProjection ? pProjection : &Identity);
  // Values set between BeginPass and EndPass reach the device only through CommitChanges, so it
  // has to follow SetMatrices and precede the draw.
  pEffect->CommitChanges();
  pCore->MVFlushStates();
  if (pCore->GetDevice()) pCore->SetLastResult(pCore->GetDevice()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
  if (FAILED(pEffect->EndPass())) PassFailed(pszTag, "EndPass", uPass);
}

}  // namespace postfx

namespace {

const char kSurfaceFailure[] =
    "[vantor][postprocessingfx]: Couldn't get surface level 0 of one or more textures. Setting input failed.";

void SafeRelease(IUnknown* pObject) {
  if (pObject) pObject->Release();
}

// Level 0 of a 2D texture into *ppSurface (released first); false when it cannot be taken.
bool TakeLevelZero(ITexture* pTexture, IDirect3DSurface9** ppSurface) {
  // Releasing first means that a failure further down leaves the caller with null, not with the
  // surface of an earlier texture.
  SafeRelease(*ppSurface);
  *ppSurface = nullptr;
  IDirect3DBaseTexture9* pBase = pTexture ? pTexture->GetTexture() : nullptr;
  // The type check makes the downcast below valid: cube and volume textures share this base class
  // but are not IDirect3DTexture9.
  if (!pBase || pBase->GetType() != D3DRTYPE_TEXTURE) return false;
  IDirect3DSurface9* pSurface = nullptr;
  // GetSurfaceLevel adds a reference. The caller's pointer owns it from here on and has to release
  // it.
  if (FAILED(static_cast<IDirect3DTexture9*>(pBase)->GetSurfaceLevel(0, &pSurface)) || !pSurface) return false;
  *ppSurface = pSurface;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- PostProcessingFX

PostProcessingFX::PostProcessingFX(int iWidth, int iHeight)
    : m_pInputTexture(nullptr),
      m_pMaterial(nullptr),
      m_pScratch(nullptr),
      m_pScratchSurface(nullptr),
      m_pInputSurface(nullptr),
      m_WorldMatrix(IdentityMatrix),
      m_ProjectionMatrix(IdentityMatrix),
      m_pVertexBuffer(nullptr),
      m_pQuadDeclaration(nullptr),
      m_bSizeMatched(true),
      m_bReportedMissingQuad(false) {
  // The result can be ignored: if no size is known, the constructor's own arguments stay as they
  // are and size the scratch target.
  postfx::BackBufferSize(iWidth, iHeight);
  m_uiStride = sizeof(_sVertex);
  m_uiVertexCount = 4;
  m_uiPrimitiveCount = 2;
  // The destructor does not run for a constructor that throws: undo by hand.
  try {
    m_pScratch = new RenderTarget("<post_fx_scratch_tex>", iWidth, iHeight, false);
    // During construction a virtual call would stop at this class anyway, and the qualified names
    // say so. A derived class that wants its own material has to create it in its own constructor.
    PostProcessingFX::CreateMaterial();
    m_pVertexBuffer = postfx::CreateQuadBuffer();
    // From (-1, -1) with size 2 x 2 the corners reach (1, 1), which is all of clip space in x and
    // y, so identity matrices are enough.
    PostProcessingFX::BuildQuad(-1.0f, -1.0f, 2.0f, 2.0f);
    m_pQuadDeclaration = postfx::CreateBillBoardDeclaration();
    // Without a device (entities are made to describe the plug-in before one exists) there
    // is no surface to take; that is no failure of the effect.
    if (Core::GetInstance()->GetDevice()) PostProcessingFX::SetInput(nullptr);
  } catch (...) {
    ReleaseDeviceObjects();
    throw;
  }
}

PostProcessingFX::~PostProcessingFX() { ReleaseDeviceObjects(); }

// Works on a half-built object too: the constructor starts with null pointers, and both
// SafeRelease and delete accept null. Each pointer is cleared afterwards, so a second call does
// nothing. The input texture is borrowed and is only forgotten.
void PostProcessingFX::ReleaseDeviceObjects() {
  SafeRelease(m_pVertexBuffer);
  m_pVertexBuffer = nullptr;
  SafeRelease(m_pQuadDeclaration);
  m_pQuadDeclaration = nullptr;
  SafeRelease(m_pScratchSurface);
  m_pScratchSurface = nullptr;
  SafeRelease(m_pInputSurface);
  m_pInputSurface = nullptr;
  delete m_pScratch;
  m_pScratch = nullptr;
  delete m_pMaterial;
  m_pMaterial = nullptr;
  m_pInputTexture = nullptr;
}

void PostProcessingFX::CreateMaterial() {
  if (m_pMaterial) return;
  m_pMaterial = new Material("<post_fx_mat>");
  m_pMaterial->SetStage(5, new ShaderStage());
  // Both factors are one, so the source is added to what the target holds: 0.25 over 0.5 gives
  // 0.75.
  m_pMaterial->SetBlendMode(D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE);
}

// Clip-space y points up while v runs down, so the edge at y + h takes v = 0. For (-1, -1, 2, 2)
// vertex 0 is (-1, 1) with coordinates (0, 0), and vertex 3 is (1, -1) with (1, 1). The order
// upper left, upper right, lower left, lower right makes the strip's two triangles share the
// diagonal between vertices 1 and 2.
void PostProcessingFX::BuildQuad(float x, float y, float w, float h) {
  const postfx::_sQuadVertex Vertices[4] = {
      {x, y + h, 0.0f, 0xFFFFFFFF, 0.0f, 0.0f},
      {x + w, y + h, 0.0f, 0xFFFFFFFF, 1.0f, 0.0f},
      {x, y, 0.0f, 0xFFFFFFFF, 0.0f, 1.0f},
      {x + w, y, 0.0f, 0xFFFFFFFF, 1.0f, 1.0f},
  };
  postfx::WriteQuad(m_pVertexBuffer, Vertices);
}

void PostProcessingFX::SetInput(RenderTarget* pInput) {
  // Stored before anything can fail, so after an exception m_pInput already names the new target.
  m_pInput = pInput;
  if (pInput) {
    m_pInputTexture = pInput->GetTexture();
    // Clamping makes samples beyond the border repeat the edge texel instead of wrapping to the
    // opposite side. The mode is written into the input's own texture object, and nothing here
    // puts the old one back.
    if (m_pInputTexture) m_pInputTexture->m_AddressMode = D3DTADDRESS_CLAMP;
    if (!TakeLevelZero(m_pInputTexture, &m_pInputSurface)) throw CMVException(kSurfaceFailure);
    return;
  }
  // The input's texture may go with its target: nothing of it is kept.
  m_pInputTexture = nullptr;
  SafeRelease(m_pInputSurface);
  m_pInputSurface = nullptr;
  // Without an input, GetInputTarget copies the back buffer into this surface, so it is taken anew
  // here.
  if (!TakeLevelZero(m_pScratch ? m_pScratch->GetTexture() : nullptr, &m_pScratchSurface))
    throw CMVException(kSurfaceFailure);
}

D3DMATRIX* PostProcessingFX::GetWorldMatrix(float) { return &m_WorldMatrix; }

void PostProcessingFX::SetMaterial(Material* pMaterial) {
  // Setting the held material again must not delete it, since the same pointer would then be kept.
  if (pMaterial == m_pMaterial) return;
  delete m_pMaterial;
  m_pMaterial = pMaterial;
}

void PostProcessingFX::CreateScratchTarget(unsigned short uWidth, unsigned short uHeight) {
  // The name is fetched while the old target still exists; the stage comparison below needs it
  // after the delete.
  const CMVString COldName = m_pScratch ? m_pScratch->GetTargetName() : CMVString();
  SafeRelease(m_pScratchSurface);
  m_pScratchSurface = nullptr;
  delete m_pScratch;
  // Cleared before the new target is made: if that throws, the destructor finds null and does not
  // delete the old target twice.
  m_pScratch = nullptr;
  m_pScratch = new RenderTarget("<post_fx_scratch_tex>", uWidth, uHeight, false);
  // A stage layer naming the old scratch texture would keep a pointer to a freed texture.
  if (ShaderStage* pStage = m_pMaterial ? m_pMaterial->GetStage(5) : nullptr) {
    if (pStage->m_iLayerCount > 0 && pStage->m_CTextureNames[0] == COldName) {
      pStage->m_pTextures[0] = nullptr;
      pStage->SetTexture(0, m_pScratch->GetTargetName());
    }
  }
  // While an input is set the scratch surface stays null; a later SetInput(nullptr) takes it from
  // the new target.
  if (!m_pInput) SetInput(nullptr);
}

// Does nothing when the size is unknown or already equal. If the back buffer went from 1280 x 720
// to 1920 x 1080, the scratch target is rebuilt at 1920 x 1080; the casts limit each side to
// 65535.
void PostProcessingFX::MatchBackBufferSize() {
  int iWidth = 0, iHeight = 0;
  if (!postfx::BackBufferSize(iWidth, iHeight)) return;
  if (m_pScratch && m_pScratch->GetWidth() == iWidth && m_pScratch->GetHeight() == iHeight) return;
  CreateScratchTarget(static_cast<unsigned short>(iWidth), static_cast<unsigned short>(iHeight));
  m_bSizeMatched = true;
}

RenderTarget* PostProcessingFX::GetInputTarget() {
  if (m_pInput) return m_pInput;
  Core* pCore = Core::GetInstance();
  Core::_sRenderTarget* pBackBuffer = pCore->GetBackBufferTarget();
  // If either surface is missing the copy is skipped, and the scratch target is returned with
  // whatever it already holds.
  if (m_pScratchSurface && pBackBuffer && pBackBuffer->m_pColorSurface) {
    RECT Area;
    Area.left = static_cast<LONG>(pCore->GetViewportX());
    Area.top = static_cast<LONG>(pCore->GetViewportY());
    // Right and bottom are exclusive edges: a 640 x 360 viewport at (100, 50) gives the rectangle
    // 100, 50, 740, 410.
    Area.right = static_cast<LONG>(pCore->GetViewportX() + pCore->GetViewportWidth());
    Area.bottom = static_cast<LONG>(pCore->GetViewportY() + pCore->GetViewportHeight());
    pCore->MVStretchRect(pBackBuffer->m_pColorSurface, &Area, m_pScratchSurface);
  }
  return m_pScratch;
}

bool PostProcessingFX::BindQuad() {
  if (!m_pVertexBuffer) {
    if (!m_bReportedMissingQuad)
      MVLogLine(MV_LOG_ERROR, "[vantor][postprocessingfx]: Quad vertex buffer missing; the effect is not drawn.");
    m_bReportedMissingQuad = true;
    return false;
  }
  postfx::BindQuad(m_pVertexBuffer);
  return true;
}

void PostProcessingFX::BindOutput() {
  if (m_pRenderTarget)
    m_pRenderTarget->Bind(true);
  else
    RenderTarget::BindBackBuffer(false);
}

}  // namespace vantor
