/*
 * Keeps a pool of particles alive and turns it into point sprites. An update ages the live
 * particles first and then fills free slots with new ones, so a particle first moves in the update
 * after its birth. A render copies the pool into a dynamic vertex buffer and draws it in batches,
 * so the buffer can be smaller than the pool. The attachment supplies the offset and clock for
 * updating and the camera for rendering.
 */
#include "engine/particles/PSysBasic.h"

#include "engine/core/Material.h"
#include "engine/core/Matrix.h"
#include "engine/core/VectorMath.h"
#include "engine/core/mvcore.h"

namespace vantor {

namespace {

const DWORD kPointFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct PointVertex {
  float x, y, z;
  D3DCOLOR color;
};
static_assert(sizeof(PointVertex) == 16, "the point vertex is 16 bytes");

}  // namespace

PSysBasic::PSysBasic() : m_fGravity(0.1f), m_bGravity(false) {
  m_fEmissionRemainder = 0.0f;
  m_Particles.Resize(static_cast<int>(m_iMaxParticles));
  // Inside a constructor the virtual call stops at this class, so a derived system with its own
  // buffer has to create it itself.
  CreateVertexBuffer();
  CreateMaterial();
}

PSysBasic::PSysBasic(unsigned int uMaxParticles, const RandomRange<Vector>& CPositions,
                     const RandomRange<Vector>& CDirections, float fEmissionRate, const RandomRange<Color>& CColors,
                     const Color& CDeathColor, float fFadeStart, float fSize, const RandomRange<float>& CLives,
                     const RandomRange<float>& CMasses)
    : m_fGravity(0.1f), m_bGravity(false) {
  // Resize takes an int, so a count above 0x7FFFFFFF would turn negative in the cast below.
  m_iMaxParticles = uMaxParticles > 0x7FFFFFFFu ? 0x7FFFFFFFu : uMaxParticles;
  m_PositionRange = CPositions;
  m_DirectionRange = CDirections;
  m_ColorRange = CColors;
  m_DeathColor = CDeathColor;
  m_fFadeStart = fFadeStart;
  m_fSize = fSize;
  m_LifeRange = CLives;
  m_MassRange = CMasses;
  m_fEmissionRate = fEmissionRate;
  m_fEmissionRemainder = 0.0f;
  m_Particles.Resize(static_cast<int>(m_iMaxParticles));
  CreateVertexBuffer();
  CreateMaterial();
}

PSysBasic::~PSysBasic() { ReleaseResources(); }

Vector PSysBasic::AttachmentOffset(float& fTime) {
  Vector COffset(0.0f, 0.0f, 0.0f);
  if (!GetWorldPosition(&COffset, &fTime)) COffset = Vector(0.0f, 0.0f, 0.0f);
  return COffset;
}

void PSysBasic::AgeParticles(float fDt, bool bGravity) {
  const int iSlots = SlotCount();
  for (int i = 0; i < iSlots; ++i) {
    if (!m_Particles.IsUsed(i)) continue;
    Particle& CP = m_Particles[i];
    if (!CP.Update(fDt)) {
      m_Particles.Delete(i);
      continue;
    }
    // Applied after the move, so the new speed shows from the next update on. With gravity 0.1, a
    // step of 0.5 and mass 2, the y velocity drops by 0.025.
    if (bGravity) CP.m_Velocity.y += (-m_fGravity * fDt) * CP.m_fInvMass;
  }
}

void PSysBasic::Update(float fTime) {
  // Must come before the time difference: it may swap fTime for the scene's clock, and m_fLastTime
  // is kept in that clock.
  const Vector COffset = AttachmentOffset(fTime);
  const float fDt = fTime - m_fLastTime;
  AgeParticles(fDt, m_bGravity);
  const int iCount = EmissionCount(fDt);
  for (int k = 0; k < iCount; ++k) {
    Particle* pP = m_Particles.New();
    if (!pP) break;
    pP->m_Position = m_PositionRange.Get() + COffset;
    pP->m_Velocity = m_DirectionRange.Get();
    pP->m_fInvMass = 1.0f / m_MassRange.Get();
    pP->m_Color = m_ColorRange.Get();
    pP->m_fLife = m_LifeRange.Get();
  }
  m_fLastTime = fTime;
}

void PSysBasic::Render(float) {
  Core* pCore = Core::GetInstance();
  ApplyMaterial();
  SetRenderStates();
  Matrix CView, CProjection;
  if (!GetCameraMatrices(&CView, &CProjection)) return;
  pCore->MVSetViewTransform(CView);
  pCore->MVSetProjectionTransform(CProjection);
  // The offset went into the positions at birth, so they are world coordinates already and live
  // particles do not follow the attachment.
  pCore->MVSetWorldMatrix(IdentityMatrix);
  if (pCore->GetDevice() && m_pVertexBuffer && m_iVertexCapacity > 0) {
    pCore->MVSetStreamSource(0, m_pVertexBuffer, sizeof(PointVertex));
    pCore->MVSetFVF(kPointFVF);
    const UINT uBytes = m_iVertexCapacity * sizeof(PointVertex);
    void* pData = nullptr;
    if (SUCCEEDED(m_pVertexBuffer->Lock(0, uBytes, &pData, D3DLOCK_DISCARD)) && pData) {
      PointVertex* pPoints = static_cast<PointVertex*>(pData);
      UINT c = 0;
      const int iSlots = SlotCount();
      for (int i = 0; i < iSlots; ++i) {
        if (!m_Particles.IsUsed(i)) continue;
        const Particle& CP = m_Particles[i];
        D3DCOLOR Colour;
        // With life 4 and fade start 0.5 the particle's own colour holds until age 2; there the
        // blend factor starts at (2 - 0.5) / 4 = 0.375 and grows to 0.875 at age 4.
        if (m_fFadeStart * CP.m_fLife > CP.m_fAge) {
          Colour = CP.m_Color.GetARGB();
        } else {
          // The fade start itself comes off the age (not fade start x life); t is not clamped.
          Color CFaded(CP.m_Color);
          CFaded.Lerp(CP.m_Color, m_DeathColor, (CP.m_fAge - m_fFadeStart) / CP.m_fLife);
          Colour = CFaded.GetARGB();
        }
        pPoints[c] = {CP.m_Position.x, CP.m_Position.y, CP.m_Position.z, Colour};
        if (++c == m_iVertexCapacity) {
          m_pVertexBuffer->Unlock();
          DrawPoints(c);
          c = 0;
          pData = nullptr;
          if (FAILED(m_pVertexBuffer->Lock(0, uBytes, &pData, D3DLOCK_DISCARD)) || !pData) {
            pPoints = nullptr;
            break;
          }
          pPoints = static_cast<PointVertex*>(pData);
        }
      }
      if (pPoints) {
        m_pVertexBuffer->Unlock();
        DrawPoints(c);
      }
    }
  }
  EndPointSprites();
}

}  // namespace vantor
