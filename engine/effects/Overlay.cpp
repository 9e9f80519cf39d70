/*
 * Turns placement values given as fractions of the target into four pixel-space vertices and draws
 * them as a textured strip. Draw obtains the buffer first, which creates the device objects on
 * first use, then lets UpdateVertices rebuild the corners, and sets states and draws only if the
 * overlay is clean afterwards. Two things decide whether it is clean: the flag m_bDirty and the
 * snapshot m_CBuiltFrom, which is compared with the current values. Both are brought up to date
 * only after a successful write, so a failed one is repeated.
 */
#include "engine/effects/Overlay.h"

#include <cstring>

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/VectorMath.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

// 4 * 28 = 112 bytes. Creation and copying share this constant, so the copy cannot run past the
// buffer.
const UINT kVertexBytes = 4 * sizeof(Overlay::_sVertex);
// The declaration's offsets depend on this layout: 16 bytes of position, colour at 16, texture
// coordinates at 20.
static_assert(sizeof(Overlay::_sVertex) == 28, "the screen-space vertex is 28 bytes");
// 0x004 | 0x040 | 0x100 = 0x144.
static_assert(Overlay::FVF == 0x144, "XYZRHW | DIFFUSE | TEX1");

const D3DVERTEXELEMENT9 kOverlayDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Pixel centres: every corner moves half a pixel up and left so texels map onto pixels.
Overlay::_sVertex Corner(float x, float y, D3DCOLOR Color, float u, float v) {
  return Overlay::_sVertex{x - 0.5f, y - 0.5f, 0.0f, 1.0f, Color, u, v};
}

}  // namespace

Overlay::Overlay()
    : BillBoard(OwnGeometry()),
      m_XPos(0.0f),
      m_YPos(0.0f),
      m_RotX(0.5f),
      m_RotY(0.5f),
      m_Angle(0.0f),
      m_XScale(1.0f),
      m_YScale(1.0f),
      m_XScaleCenter(0.5f),
      m_YScaleCenter(0.5f),
      m_RotCenterIsScaleCenter(false),
      m_Zoom(1.0f),
      m_Color(0.0f, 0.0f, 0.0f, 0.0f),
      m_U(0.0f),
      m_V(0.0f),
      m_UVWidth(1.0f),
      m_UVHeight(1.0f),
      m_iAddressU(D3DTADDRESS_WRAP),
      m_iAddressV(D3DTADDRESS_WRAP),
      m_pVertexBuffer(nullptr),
      m_bDeviceObjectsPending(false),
      m_bReportedMissingBuffer(false),
      m_afQuadViewport{0.0f, 0.0f, 0.0f, 0.0f} {
  m_bDirty = false;
  // This also gives m_CBuiltFrom its first value, which IsDirty needs.
  Overlay::BuildQuad();
}

Overlay::~Overlay() {
  if (m_pVertexBuffer) {
    m_pVertexBuffer->Release();
    m_pVertexBuffer = nullptr;
  }
  if (m_pVertexDeclaration) {
    m_pVertexDeclaration->Release();
    m_pVertexDeclaration = nullptr;
  }
}

void Overlay::BuildQuad() {
  // White leaves the picture's own colours unchanged when they are multiplied by the vertex
  // colour.
  m_Color = Color(1.0f, 1.0f, 1.0f, 1.0f);
  m_XPos.SetValue(0.0f);
  m_YPos.SetValue(0.0f);
  m_Angle.SetValue(0.0f);
  m_U.SetValue(0.0f);
  m_V.SetValue(0.0f);
  m_XScale.SetValue(1.0f);
  m_YScale.SetValue(1.0f);
  m_Zoom.SetValue(1.0f);
  m_UVWidth.SetValue(1.0f);
  m_UVHeight.SetValue(1.0f);
  m_RotX.SetValue(0.5f);
  m_RotY.SetValue(0.5f);
  m_XScaleCenter.SetValue(0.5f);
  m_YScaleCenter.SetValue(0.5f);
  m_iAddressU = D3DTADDRESS_WRAP;
  m_iAddressV = D3DTADDRESS_WRAP;
  m_bDirty = false;
  // Taken after the resets, so an untouched overlay counts as clean and draws the rectangle
  // MakeDeviceObjects writes, without a rebuild.
  m_CBuiltFrom = CurrentInputs();

  Core* pCore = Core::GetInstance();
  // The viewport is stored now because the buffer is made later, when another viewport may be set.
  m_afQuadViewport[0] = static_cast<float>(pCore->GetViewportX());
  m_afQuadViewport[1] = static_cast<float>(pCore->GetViewportY());
  m_afQuadViewport[2] = static_cast<float>(pCore->GetViewportWidth());
  m_afQuadViewport[3] = static_cast<float>(pCore->GetViewportHeight());
  if (m_pVertexBuffer) {
    m_pVertexBuffer->Release();
    m_pVertexBuffer = nullptr;
  }
  if (m_pVertexDeclaration) {
    m_pVertexDeclaration->Release();
    m_pVertexDeclaration = nullptr;
  }
  m_bDeviceObjectsPending = true;
  ResetPlacement();
}

IDirect3DVertexBuffer9* Overlay::GetVertexBuffer() {
  if (m_bDeviceObjectsPending) MakeDeviceObjects();
  return m_pVertexBuffer;
}

void Overlay::MakeDeviceObjects() {
  // Cleared before anything else: WriteVertices below calls GetVertexBuffer, which would enter
  // this method again without end if the flag were still set.
  m_bDeviceObjectsPending = false;
  Core* pCore = Core::GetInstance();
  if (!pCore->GetDevice()) return;
  // D3DLOCK_DISCARD in WriteVertices is allowed only on a buffer created with D3DUSAGE_DYNAMIC.
  pCore->SetLastResult(pCore->GetDevice()->CreateVertexBuffer(kVertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, FVF,
                                                              D3DPOOL_DEFAULT, &m_pVertexBuffer, nullptr));
  if (FAILED(pCore->GetLastResult())) m_pVertexBuffer = nullptr;
  const float vx = m_afQuadViewport[0], vy = m_afQuadViewport[1];
  const float vw = m_afQuadViewport[2], vh = m_afQuadViewport[3];
  const _sVertex Vertices[4] = {
      Corner(vx, vy, 0xFFFFFFFF, 0.0f, 0.0f),
      Corner(vx + vw, vy, 0xFFFFFFFF, 1.0f, 0.0f),
      Corner(vx, vy + vh, 0xFFFFFFFF, 0.0f, 1.0f),
      Corner(vx + vw, vy + vh, 0xFFFFFFFF, 1.0f, 1.0f),
  };
  // After a failed creation this does nothing, since WriteVertices finds no buffer.
  WriteVertices(Vertices);
  // The buffer's result stays the Core's last result.
  if (FAILED(pCore->GetDevice()->CreateVertexDeclaration(kOverlayDeclaration, &m_pVertexDeclaration)))
    m_pVertexDeclaration = nullptr;
}

// Returns false without a buffer or when the lock fails. The discarding lock hands out memory with
// undefined contents, so all four vertices are written each time, never just some.
bool Overlay::WriteVertices(const _sVertex* pVertices) {
  if (!GetVertexBuffer()) return false;
  void* pData = nullptr;
  if (FAILED(m_pVertexBuffer->Lock(0, 0, &pData, D3DLOCK_DISCARD)) || !pData) return false;
  std::memcpy(pData, pVertices, kVertexBytes);
  m_pVertexBuffer->Unlock();
  return true;
}

void Overlay::ReportMissingBuffer() {
  if (m_bReportedMissingBuffer) return;
  m_bReportedMissingBuffer = true;
  MVLogLine(MV_LOG_ERROR, "[vantor][overlay]: Vertex buffer missing or not lockable; the overlay is not drawn.");
}

void Overlay::SetRenderTarget(RenderTarget* pRenderTarget) {
  m_pRenderTarget = pRenderTarget;
  // The target's size enters the vertices but is not part of the compared inputs, so the flag has
  // to announce the change.
  m_bDirty = true;
}

D3DMATRIX* Overlay::GetWorldMatrix(float) { return m_pWorldMatrix; }

void Overlay::SetColor(const Color& CColor) {
  m_Color = CColor;
  m_bDirty = true;
}

// The number of values must match the 19 in Inputs: surplus ones do not compile, while missing
// ones would silently become 0. The switch is stored as 0 or 1 so that it fits the row of floats.
Overlay::Inputs Overlay::CurrentInputs() const {
  return Inputs{m_XPos.GetValue(),
                m_YPos.GetValue(),
                m_RotX.GetValue(),
                m_RotY.GetValue(),
                m_Angle.GetValue(),
                m_XScale.GetValue(),
                m_YScale.GetValue(),
                m_XScaleCenter.GetValue(),
                m_YScaleCenter.GetValue(),
                m_RotCenterIsScaleCenter.GetValue() ? 1.0f : 0.0f,
                m_Zoom.GetValue(),
                m_Color.r,
                m_Color.g,
                m_Color.b,
                m_Color.a,
                m_U.GetValue(),
                m_V.GetValue(),
                m_UVWidth.GetValue(),
                m_UVHeight.GetValue()};
}

// The comparison is exact, so the smallest change triggers a rebuild. A NaN differs even from
// itself: it keeps the overlay dirty, and Draw then shows nothing.
bool Overlay::IsDirty() const { return m_bDirty || CurrentInputs() != m_CBuiltFrom; }

void Overlay::UpdateVertices() {
  if (!IsDirty()) return;
  Core* pCore = Core::GetInstance();
  const float vx = static_cast<float>(pCore->GetViewportX());
  const float vy = static_cast<float>(pCore->GetViewportY());
  float W = static_cast<float>(pCore->GetViewportWidth());
  float H = static_cast<float>(pCore->GetViewportHeight());
  if (m_pRenderTarget) {
    W = static_cast<float>(m_pRenderTarget->GetWidth());
    H = static_cast<float>(m_pRenderTarget->GetHeight());
  }
  const bool bRotCenter = m_RotCenterIsScaleCenter.GetValue();
  const float cx = bRotCenter ? m_RotX.GetValue() : m_XScaleCenter.GetValue();
  const float cy = bRotCenter ? m_RotY.GetValue() : m_YScaleCenter.GetValue();
  const float sx = m_XScale.GetValue() * m_Zoom.GetValue();
  const float sy = m_YScale.GetValue() * m_Zoom.GetValue();

  // The width x1 - x0 comes out as W * sx whatever cx is. With W = 800, sx = 0.5 and vx = 0, cx =
  // 0.5 gives 200 to 600, cx = 1 gives 0 to 400 (left edge fixed) and cx = 0 gives 400 to 800
  // (right edge fixed).
  const float x0 = vx + (1.0f - sx) * (1.0f - cx) * W;
  const float x1 = vx + W * (1.0f - cx + cx * sx);
  const float y0 = vy + (1.0f - sy) * (1.0f - cy) * H;
  const float y1 = vy + H * (1.0f - cy + cy * sy);

  // The pivot lies on the scaled rectangle before the offset is applied: for 200 to 600 and m_RotX
  // = 0.5 it is 400.
  const float px = x0 + (x1 - x0) * m_RotX.GetValue();
  const float py = y0 + (y1 - y0) * m_RotY.GetValue();
  const float c = MathCos(m_Angle.GetValue());
  const float s = MathSin(m_Angle.GetValue());
  const float dx = m_XPos.GetValue() * W;
  const float dy = m_YPos.GetValue() * H;
  const D3DCOLOR Packed = m_Color.GetARGB();
  // The window is a start plus a size: m_U = 0.25 and m_UVWidth = 0.5 show 0.25 to 0.75. A size
  // above 1 repeats the picture under wrap addressing.
  const float u0 = m_U.GetValue(), u1 = m_U.GetValue() + m_UVWidth.GetValue();
  const float v0 = m_V.GetValue(), v1 = m_V.GetValue() + m_UVHeight.GetValue();

  // Rotates about the pivot, then adds the offset, so the angle does not change the direction of
  // the offset. Since y grows downwards, a quarter turn takes a point 100 pixels right of the
  // pivot to 100 pixels below it.
  auto Place = [&](float x, float y, float u, float v) {
    const float rx = px + (x - px) * c - (y - py) * s;
    const float ry = py + (x - px) * s + (y - py) * c;
    return Corner(rx + dx, ry + dy, Packed, u, v);
  };
  // Strip order: top left, top right, bottom left, bottom right.
  const _sVertex Vertices[4] = {Place(x0, y0, u0, v0), Place(x1, y0, u1, v0), Place(x0, y1, u0, v1),
                                Place(x1, y1, u1, v1)};
  if (!WriteVertices(Vertices)) {
    ReportMissingBuffer();
    return;
  }
  // Reached only after a successful write; clearing the flag earlier would leave old vertices in
  // use after a failed lock.
  m_bDirty = false;
  m_CBuiltFrom = CurrentInputs();
}

void Overlay::Draw(float) {
  if (!GetVertexBuffer()) {
    ReportMissingBuffer();
    return;
  }
  UpdateVertices();
  // A failed lock leaves the rectangle dirty: better no picture than the old one.
  if (IsDirty()) return;
  Core* pCore = Core::GetInstance();
  BindTarget();
  // The order decides which setting wins: defaults first, then the material and its first pass,
  // then the overlay's own states over both.
  pCore->MVSetDefaultRenderStates();
  if (m_pMaterial) m_pMaterial->Apply();
  if (ShaderStage* pStage = PassOne()) {
    pStage->ApplyTextures();
    pStage->ApplyStageStates();
    pStage->ApplyShaders();
  }
  BindInputTexture();
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, m_bAlphaBlend ? TRUE : FALSE);
  // A reference of 1 with GREATEREQUAL drops just the pixels whose alpha is 0, and does so even
  // while blending is off.
  pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ALPHAREF, 1);
  pCore->MVSetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  // The strip runs clockwise on screen and so survives this culling. A negative scale on one axis
  // alone reverses the winding, and the rectangle is culled.
  pCore->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_COLORVERTEX, TRUE);
  pCore->MVSetRenderState(D3DRS_COLORWRITEENABLE, 0xFFFFFFFF);
  pCore->MVSetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  pCore->MVSetSamplerState(0, D3DSAMP_ADDRESSU, static_cast<DWORD>(m_iAddressU));
  pCore->MVSetSamplerState(0, D3DSAMP_ADDRESSV, static_cast<DWORD>(m_iAddressV));
  pCore->MVSetStreamSource(0, m_pVertexBuffer, sizeof(_sVertex));
  pCore->MVSetVertexDeclaration(m_pVertexDeclaration);
  // The draw call goes directly to the device, so the flush stands after the last state call and
  // before it.
  pCore->MVFlushStates();
  if (pCore->GetDevice()) pCore->SetLastResult(pCore->GetDevice()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
  // Only this draw reads vertex colours; the state is switched off again for whatever is drawn
  // next.
  pCore->MVSetRenderState(D3DRS_COLORVERTEX, FALSE);
}

}  // namespace vantor
