/*
 * Simulates falling drops and the splashes they leave, and draws both as textured quads. The
 * rain's update moves the drops, turns those that reach the ground into splashes, emits new drops
 * and then updates the splash system with the same time; its render draws the drops first and the
 * splashes after them. Both systems share the buffer set-up, the vertex layout and the draw call,
 * but each fills its quads in its own corner order and so needs its own index pattern.
 */
#include "engine/particles/PSysRain.h"

#include <cmath>
#include <cstring>

#include "engine/core/Material.h"
#include "engine/core/VectorMath.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

using Morvek::Data::CMVString;

const DWORD kQuadFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const DWORD kQuadUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
const UINT kQuadBytes = 4 * sizeof(ParticleQuadVertex);
const UINT kQuadIndexBytes = 6 * sizeof(WORD);
static_assert(sizeof(ParticleQuadVertex) == 24, "the quad vertex is 24 bytes");

// The rain's colour as its bit patterns: about (217, 226, 251, 255) / 255.
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof(f));
  return f;
}

void PutVertex(ParticleQuadVertex& CVertex, const Vector& CPosition, D3DCOLOR Color, float u, float v) {
  CVertex.x = CPosition.x;
  CVertex.y = CPosition.y;
  CVertex.z = CPosition.z;
  CVertex.color = Color;
  CVertex.u = u;
  CVertex.v = v;
}

// The device's FVF directly; a failure is logged and drawing goes on.
void SetQuadFVF(Core* pCore) {
  pCore->SetLastResult(pCore->GetDevice()->SetFVF(kQuadFVF));
  if (FAILED(pCore->GetLastResult())) MVLogLine(MV_LOG_ERROR, "[vantor][core]: Could not set fvf.");
}

// Every batch starts at vertex and index 0. Three quads, for example, cover 12 vertices and 6
// triangles.
void DrawQuads(Core* pCore, UINT uQuads) {
  pCore->MVFlushStates();
  pCore->SetLastResult(pCore->GetDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * uQuads, 0, 2 * uQuads));
}

void SetQuadRenderStates(DWORD dwZEnable) {
  Core* pCore = Core::GetInstance();
  // The quads are blended in pool order, not sorted by depth; writing depth would let a near one
  // cut away those behind it that are drawn later.
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZENABLE, dwZEnable);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
}

// The material, then the particle stage's states, textures and shaders, in the order the
// rain and its splashes bind them.
void ApplyQuadMaterial(const ParticleSystem& CSystem) {
  if (!CSystem.m_pMaterial) return;
  CSystem.m_pMaterial->Apply();
  if (ShaderStage* pStage = CSystem.GetParticleStage()) {
    pStage->ApplyStageStates();
    pStage->ApplyTextures();
    pStage->ApplyShaders();
  }
}

}  // namespace

// ---------------------------------------------------------------- PSysRain

PSysRain::PSysRain()
    : m_fDropStartWidth(0.04f),
      m_fDropEndWidth(0.03f),
      m_fEmissionSpeed(6.0f),
      m_fTrailLength(1.3f),
      m_bSplash(false),
      m_EmissionRadius(-4.0f, 4.0f),
      m_EmissionPlane(Vector(0.0f, 3.0f, 0.0f), Vector(0.0f, -1.0f, 0.0f)),
      m_GroundPlane(Vector(0.0f, -4.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f)),
      m_pSplash(nullptr),
      m_fSplashEndScale(6.0f),
      m_fSplashStartSize(0.5f) {
  const Color CRain(FromBits(0x3F59D9DBu), FromBits(0x3F62E2E4u), FromBits(0x3F7BFBFDu), FromBits(0x3F800000u));
  m_ColorRange = RandomRange<Color>(CRain, CRain);
  PSysRain::CreateVertexBuffer();
}

PSysRain::~PSysRain() {
  ReleaseResources();
  delete m_pSplash;
  m_pSplash = nullptr;
}

// Releases the old pair first, so it can be called again when the maximum count changes.
// m_iVertexCapacity counts quads here, not vertices, and is set even when no buffer can be made;
// the render methods therefore test the pointers as well.
void PSysRain::CreateQuadBuffers(ParticleSystem& CSystem) {
  ReleaseParticleBuffer(CSystem.m_pVertexBuffer);
  ReleaseParticleBuffer(CSystem.m_pIndexBuffer);
  // Whole hundreds, but at least one unless the maximum is 0: 50 gives 20 quads, 250 gives 2 * 20
  // = 40, and 100000 gives 20000, which the limit below cuts to 16384.
  uint32_t uQuads = CSystem.m_iMaxParticles == 0 ? 0 : (CSystem.m_iMaxParticles < 100 ? 1 : CSystem.m_iMaxParticles / 100) * 20;
  // Indices are 16 bits: a batch can reach 65536 vertices at most.
  if (uQuads > MAX_BATCH_QUADS) uQuads = MAX_BATCH_QUADS;
  CSystem.m_iVertexCapacity = uQuads;
  Core* pCore = Core::GetInstance();
  if (!pCore->GetDevice() || uQuads == 0) return;
  pCore->SetLastResult(pCore->GetDevice()->CreateVertexBuffer(uQuads * kQuadBytes, kQuadUsage, kQuadFVF,
                                                              D3DPOOL_DEFAULT, &CSystem.m_pVertexBuffer, nullptr));
  if (FAILED(pCore->GetLastResult())) CSystem.m_pVertexBuffer = nullptr;
  pCore->SetLastResult(pCore->GetDevice()->CreateIndexBuffer(uQuads * kQuadIndexBytes, kQuadUsage, D3DFMT_INDEX16,
                                                             D3DPOOL_DEFAULT, &CSystem.m_pIndexBuffer, nullptr));
  if (FAILED(pCore->GetLastResult())) {
    CSystem.m_pIndexBuffer = nullptr;
    return;
  }
  // The rain never writes indices while drawing: the quad pattern goes in once, here.
  void* pData = nullptr;
  if (FAILED(CSystem.m_pIndexBuffer->Lock(0, 0, &pData, 0)) || !pData) return;
  ParticleSystem::WriteQuadIndices(static_cast<WORD*>(pData), uQuads);
  CSystem.m_pIndexBuffer->Unlock();
}

void PSysRain::CreateVertexBuffer() { CreateQuadBuffers(*this); }

void PSysRain::SetRenderStates() { SetQuadRenderStates(TRUE); }

// The values are kept here and also passed to an existing splash system; EnableSplash hands the
// kept ones to a new system, so it does not matter whether the sizes or the switch come first.
void PSysRain::SetSplashSizes(float fStartSize, float fEndScale) {
  m_fSplashStartSize = fStartSize;
  m_fSplashEndScale = fEndScale;
  if (m_pSplash) {
    m_pSplash->m_fSize = fStartSize;
    m_pSplash->m_fEndScale = fEndScale;
  }
}

void PSysRain::SetSplashMaps(const CMVString& CTexture, const CMVString& CAlphaMap) {
  m_CSplashMapName = CTexture;
  if (m_pSplash) m_pSplash->SetTexture(CTexture);
  m_CSplashAlphaMapName = CAlphaMap;
  if (m_pSplash) m_pSplash->SetAlphaMap(CAlphaMap);
}

// Switching off only clears the flag: the rain then neither updates nor draws the splash system,
// and its particles stand still. Its clock stands still too, so the first update after switching
// on again ages them by the whole pause.
void PSysRain::EnableSplash(bool bOn) {
  if (!bOn) {
    m_bSplash = false;
    return;
  }
  if (!m_pSplash) {
    // Owned from the start, so a texture that fails to load leaves no orphan.
    m_pSplash = new PSysSplash(Plane(m_GroundPlane.first.y));
    m_pSplash->SetMaxParticles(m_iMaxParticles);
    m_pSplash->m_ColorRange = m_ColorRange;
    m_pSplash->SetLifeRange(0.3f, 1.0f);
    m_pSplash->SetTexture(m_CSplashMapName);
    m_pSplash->m_bScaleOut = true;
    m_pSplash->m_fEndScale = m_fSplashEndScale;
    m_pSplash->m_fSize = m_fSplashStartSize;
    m_pSplash->SetAlphaMap(m_CSplashAlphaMapName);
  }
  m_bSplash = true;
}

void PSysRain::Update(float fTime) {
  const float fDt = fTime - m_fLastTime;
  PSysSplash* pSplash = m_bSplash ? m_pSplash : nullptr;
  if (pSplash) pSplash->m_ColorRange = m_ColorRange;

  const int iSlots = SlotCount();
  for (int i = 0; i < iSlots; ++i) {
    if (!m_Particles.IsUsed(i)) continue;
    Particle& CDrop = m_Particles[i];
    // Age is tested before the ground, so a drop whose life ends in this step leaves no splash
    // even if it has just passed the ground.
    if (!CDrop.Update(fDt)) {
      m_Particles.Delete(i);
      continue;
    }
    // Tested after the move, so the drop may already be below the ground and the splash is lifted
    // back to ground height. With ground -4, speed 6 and a step of 0.1, a drop goes from -3.8 to
    // -4.4 and splashes at -4.
    if (m_GroundPlane.first.y >= CDrop.m_Position.y) {
      if (pSplash) {
        const float fSize = ParticleRandom::Draw(0.1f, m_fSize, pSplash->m_iSizeSeed);
        pSplash->EmitSplash(Vector(CDrop.m_Position.x, m_GroundPlane.first.y, CDrop.m_Position.z), fSize);
      }
      m_Particles.Delete(i);
    }
  }

  const int iCount = EmissionCount(fDt);
  const Vector& CPoint = m_EmissionPlane.first;
  const Vector CVelocity = m_EmissionPlane.second * m_fEmissionSpeed;
  for (int k = 0; k < iCount; ++k) {
    Particle* pDrop = m_Particles.New();
    if (!pDrop) break;
    // Two statements fix the order of the draws: as arguments of one call they could be evaluated
    // in either order. The first goes to z, the second to x.
    const float r1 = m_EmissionRadius.Get();
    const float r2 = m_EmissionRadius.Get();
    pDrop->m_Position = Vector(CPoint.x + r2, CPoint.y, CPoint.z + r1);
    pDrop->m_Velocity = CVelocity;
    pDrop->m_Color = m_ColorRange.Get();
    pDrop->m_fLife = m_LifeRange.Get();
    pDrop->m_fInvMass = 1.0f;
  }

  if (pSplash) pSplash->Update(fTime);
  m_fLastTime = fTime;
}

void PSysRain::Render(float fTime) {
  Core* pCore = Core::GetInstance();
  ApplyQuadMaterial(*this);
  pCore->MVSetWorldMatrix(IdentityMatrix);
  if (pCore->GetDevice() && m_pVertexBuffer && m_pIndexBuffer && m_iVertexCapacity > 0) {
    pCore->MVSetStreamSource(0, m_pVertexBuffer, sizeof(ParticleQuadVertex));
    pCore->MVSetIndices(m_pIndexBuffer);
    SetQuadFVF(pCore);
    SetRenderStates();

    const D3DMATRIX& CView = pCore->GetViewTransform();
    // The first two columns of the view matrix are the camera's right and up axes in world space,
    // as long as the view has no scale.
    const Vector CRight(CView._11, CView._21, CView._31);
    const Vector CUp(CView._12, CView._22, CView._32);
    const Vector A = CRight * m_fDropStartWidth;
    const Vector B = CUp * m_fDropStartWidth;
    const Vector C = CRight * m_fDropEndWidth;
    const Vector D = CUp * m_fDropEndWidth;

    void* pData = nullptr;
    if (SUCCEEDED(m_pVertexBuffer->Lock(0, m_iVertexCapacity * kQuadBytes, &pData, D3DLOCK_DISCARD)) && pData) {
      ParticleQuadVertex* pVertices = static_cast<ParticleQuadVertex*>(pData);
      UINT n = 0;
      const int iSlots = SlotCount();
      for (int i = 0; i < iSlots && pVertices; ++i) {
        if (!m_Particles.IsUsed(i)) continue;
        const Particle& CDrop = m_Particles[i];
        const Vector& CHead = CDrop.m_Position;
        // The trail length is a time: the tail lies where the drop would have been that long ago.
        // A downward speed of 6 and a length of 1.3 put it 7.8 above the head.
        const Vector F = CHead - CDrop.m_Velocity * m_fTrailLength;
        const D3DCOLOR Color = CDrop.m_Color.GetARGB();
        ParticleQuadVertex* pQuad = pVertices + 4 * n;
        // Rows of two, head pair then tail pair; this order goes with the index pattern written in
        // CreateQuadBuffers, not with the one the splashes use.
        PutVertex(pQuad[0], CHead - A - B, Color, 0.0f, 0.0f);
        PutVertex(pQuad[1], CHead + A - B, Color, 1.0f, 0.0f);
        PutVertex(pQuad[2], F - C + D, Color, 0.0f, 1.0f);
        PutVertex(pQuad[3], F + C + D, Color, 1.0f, 1.0f);
        if (++n == m_iVertexCapacity) {
          m_pVertexBuffer->Unlock();
          DrawQuads(pCore, n);
          n = 0;
          pData = nullptr;
          if (FAILED(m_pVertexBuffer->Lock(0, m_iVertexCapacity * kQuadBytes, &pData, D3DLOCK_DISCARD)) || !pData) {
            // Null tells the code after the loop that nothing is locked, so it neither unlocks nor
            // draws.
            pVertices = nullptr;
            break;
          }
          pVertices = static_cast<ParticleQuadVertex*>(pData);
        }
      }
      if (pVertices) {
        m_pVertexBuffer->Unlock();
        if (n > 0) DrawQuads(pCore, n);
      }
    }
  }
  if (m_bSplash && m_pSplash) m_pSplash->Render(fTime);
}

// ---------------------------------------------------------------- PSysSplash

PSysSplash::PSysSplash()
    : m_iSizeSeed(ParticleRandom::kSeed),
      m_EmissionPlane(0.0f),
      m_bFadeOut(true),
      m_bScaleOut(false),
      m_fEndScale(2.0f),
      m_bEmit(false),
      m_bSplashZTest(true) {
  ParticleSystem::CreateMaterial();
  PSysRain::CreateQuadBuffers(*this);
}

PSysSplash::PSysSplash(const Plane& CPlane)
    : m_iSizeSeed(ParticleRandom::kSeed),
      m_EmissionPlane(CPlane),
      m_bFadeOut(true),
      m_bScaleOut(false),
      m_fEndScale(2.0f),
      m_bEmit(false),
      m_bSplashZTest(true) {
  m_fSize = 0.5f;
  PSysRain::CreateQuadBuffers(*this);
}

PSysSplash::~PSysSplash() { ReleaseResources(); }

void PSysSplash::SetRenderStates() { SetQuadRenderStates(m_bSplashZTest ? TRUE : FALSE); }

void PSysSplash::EmitSplash(const Vector& CPoint, float fSize) {
  Particle* pSplash = m_Particles.New();
  // Leaves before any random draw, so a splash dropped by a full pool does not advance the colour
  // and life ranges.
  if (!pSplash) return;
  pSplash->m_Color = m_ColorRange.Get();
  pSplash->m_fLife = m_LifeRange.Get();
  pSplash->m_fSize = fSize;
  pSplash->m_Position = CPoint;
  pSplash->m_Velocity = Vector(0.0f, 0.0f, 0.0f);
  pSplash->m_fInvMass = 1.0f;
}

void PSysSplash::Update(float fTime) {
  const float fDt = fTime - m_fLastTime;
  const int iSlots = SlotCount();
  for (int i = 0; i < iSlots; ++i) {
    if (m_Particles.IsUsed(i) && !m_Particles[i].Update(fDt)) m_Particles.Delete(i);
  }
  if (m_bEmit) {
    const int iCount = EmissionCount(fDt);
    // A full pool drops the splash, but every one of the count still draws its point.
    for (int k = 0; k < iCount; ++k) EmitSplash(m_PositionRange.Get(), m_fSize);
  }
  m_fLastTime = fTime;
}

void PSysSplash::GetPlaneAxes(const Plane& CPlane, Vector& CU, Vector& CV) {
  // Kind 0 gives a quad in the yz plane, 1 a flat one in xz, 2 one in xy. The zero axes of an
  // unknown kind shrink each quad to a point, so nothing is visible.
  switch (CPlane.heightFlag) {
    case 0:
      CU = Vector(0.0f, 1.0f, 0.0f);
      CV = Vector(0.0f, 0.0f, 1.0f);
      break;
    case 1:
      CU = Vector(1.0f, 0.0f, 0.0f);
      CV = Vector(0.0f, 0.0f, 1.0f);
      break;
    case 2:
      CU = Vector(1.0f, 0.0f, 0.0f);
      CV = Vector(0.0f, 1.0f, 0.0f);
      break;
    default:
      CU = Vector(0.0f, 0.0f, 0.0f);
      CV = Vector(0.0f, 0.0f, 0.0f);
      break;
  }
}

void PSysSplash::Render(float) {
  Core* pCore = Core::GetInstance();
  ApplyQuadMaterial(*this);
  if (!pCore->GetDevice() || !m_pVertexBuffer || !m_pIndexBuffer || m_iVertexCapacity == 0) return;
  pCore->MVSetStreamSource(0, m_pVertexBuffer, sizeof(ParticleQuadVertex));
  pCore->MVSetIndices(m_pIndexBuffer);
  SetQuadFVF(pCore);
  pCore->MVSetWorldMatrix(IdentityMatrix);
  SetRenderStates();

  Vector CU, CV;
  GetPlaneAxes(m_EmissionPlane, CU, CV);

  const UINT uVertexBytes = m_iVertexCapacity * kQuadBytes;
  const UINT uIndexBytes = m_iVertexCapacity * kQuadIndexBytes;
  // Locks both buffers or neither: if the index lock fails, the vertex buffer is unlocked again,
  // so the caller can return at once on false.
  auto LockBoth = [&](ParticleQuadVertex*& pVertices, WORD*& pIndices) {
    void* pV = nullptr;
    void* pI = nullptr;
    pVertices = nullptr;
    pIndices = nullptr;
    if (FAILED(m_pVertexBuffer->Lock(0, uVertexBytes, &pV, D3DLOCK_DISCARD)) || !pV) return false;
    if (FAILED(m_pIndexBuffer->Lock(0, uIndexBytes, &pI, D3DLOCK_DISCARD)) || !pI) {
      m_pVertexBuffer->Unlock();
      return false;
    }
    pVertices = static_cast<ParticleQuadVertex*>(pV);
    pIndices = static_cast<WORD*>(pI);
    return true;
  };
  auto UnlockBoth = [&]() {
    m_pVertexBuffer->Unlock();
    m_pIndexBuffer->Unlock();
  };

  ParticleQuadVertex* pVertices = nullptr;
  WORD* pIndices = nullptr;
  if (!LockBoth(pVertices, pIndices)) return;
  UINT q = 0;
  const int iSlots = SlotCount();
  for (int i = 0; i < iSlots; ++i) {
    if (!m_Particles.IsUsed(i)) continue;
    const Particle& CSplash = m_Particles[i];
    Vector A = CU * CSplash.m_fSize;
    Vector B = CV * CSplash.m_fSize;
    D3DCOLOR Color = CSplash.m_Color.GetARGB();
    if (m_bFadeOut) {
      // The share of the life that is left: at age 0.5 of a life of 1 it is 0.5, which becomes
      // alpha 127.
      float t = (CSplash.m_fLife - CSplash.m_fAge) / CSplash.m_fLife;
      // Never below 0.1 (alpha 25); NaN (a zero life) counts as below, beyond 1 as 1.
      if (!(t >= 0.1f)) t = 0.1f;
      if (t > 1.0f) t = 1.0f;
      // Replaces the colour's own alpha instead of scaling it. The clamping has to come first,
      // because converting NaN or an out-of-range float to an unsigned integer is undefined.
      Color = (Color & 0x00FFFFFFu) | (static_cast<D3DCOLOR>(t * 255.0f) << 24);
    }
    if (m_bScaleOut) {
      // Grows evenly from 1 at birth to the end scale at death: with end scale 6, half the life
      // gives 1 + 5 * 0.5 = 3.5.
      const float s = 1.0f + (m_fEndScale - 1.0f) * (1.0f - (CSplash.m_fLife - CSplash.m_fAge) / CSplash.m_fLife);
      A = A * s;
      B = B * s;
    }
    const Vector& P = CSplash.m_Position;
    ParticleQuadVertex* pQuad = pVertices + 4 * q;
    PutVertex(pQuad[0], P - A - B, Color, 0.0f, 0.0f);
    PutVertex(pQuad[1], P + A - B, Color, 1.0f, 0.0f);
    PutVertex(pQuad[2], P + A + B, Color, 1.0f, 1.0f);
    PutVertex(pQuad[3], P - A + B, Color, 0.0f, 1.0f);
    // The largest quad number in a batch is 16383, so the last index is 4 * 16383 + 3 = 65535,
    // which just fits 16 bits.
    const WORD w = static_cast<WORD>(4 * q);
    // The corners run round the quad here, so the two triangles share the diagonal from corner 1
    // to corner 3.
    const WORD kQuad[6] = {w, static_cast<WORD>(w + 3), static_cast<WORD>(w + 1),
                           static_cast<WORD>(w + 1), static_cast<WORD>(w + 3), static_cast<WORD>(w + 2)};
    std::memcpy(pIndices + 6 * q, kQuad, sizeof(kQuad));
    if (++q == m_iVertexCapacity) {
      UnlockBoth();
      DrawQuads(pCore, q);
      q = 0;
      if (!LockBoth(pVertices, pIndices)) return;
    }
  }
  UnlockBoth();
  if (q > 0) DrawQuads(pCore, q);
}

}  // namespace vantor
