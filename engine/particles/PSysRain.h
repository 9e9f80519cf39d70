// Rain and splash particle systems (namespace vantor).
// PSysRain: drops fall from a square of the emission plane at the emission speed and are
//   drawn as camera-facing streaks (quads from head back along the velocity); a drop at or
//   below the ground height dies there and, with splashes on, leaves a splash in the
//   PSysSplash the rain owns, updates and draws.
// PSysSplash: motionless quads in a plane (axes by the plane's orientation kind) that fade
//   (alpha never below 25) and grow over their life; a system of its own when it emits.
// Both draw 24-byte XYZ|DIFFUSE|TEX1 quads (four vertices, six 16-bit indices each) in
//   batches of the quad capacity, 20 quads per hundred particles, with whatever view and
//   projection are current (normally the particle-system manager's).
// Limits: a batch holds at most 16384 quads, the most 16-bit indices can reach.
// Failures: a failed SetFVF is logged ("[vantor][core]: Could not set fvf.") and the draw
//   goes on; a missing buffer or a failed lock skips the draw; a full pool ends the rain's
//   emission and drops splashes silently.
// Ownership: the rain owns its splash system (made on the first switch-on, deleted with it).
// Threads: main thread, or the command thread under the editor lock.
#pragma once

#include "engine/core/Matrix.h"
#include "engine/particles/ParticleSystem.h"

namespace vantor {

class PSysSplash;

// The quad vertex of both systems (FVF 0x142).
struct ParticleQuadVertex {
  float x, y, z;
  D3DCOLOR color;
  float u, v;
};

class PSysRain : public ParticleSystem {
 public:
  enum { MAX_BATCH_QUADS = 16384 };

  PSysRain();
  ~PSysRain() override;

  // The quad vertex buffer and its index buffer, filled once with the quad pattern.
  void CreateVertexBuffer() override;
  void SetRenderStates() override;
  void Update(float fTime) override;
  void Render(float fTime) override;

  void SetDropWidths(float fStart, float fEnd) {
    m_fDropStartWidth = fStart;
    m_fDropEndWidth = fEnd;
  }
  void SetEmissionSpeed(float fSpeed) { m_fEmissionSpeed = fSpeed; }
  void SetTrailLength(float fLength) { m_fTrailLength = fLength; }
  void SetEmissionRadius(float fFrom, float fTo) { m_EmissionRadius = RandomRange<float>(fFrom, fTo); }
  void SetEmissionHeight(float fHeight) { m_EmissionPlane.first.y = fHeight; }
  void SetGroundHeight(float fHeight) { m_GroundPlane.first.y = fHeight; }
  void SetSplashSizes(float fStartSize, float fEndScale);
  void SetSplashMaps(const Morvek::Data::CMVString& CTexture, const Morvek::Data::CMVString& CAlphaMap);
  // Off keeps the splash system and its particles; on makes one the first time.
  void EnableSplash(bool bOn);

  // Shared by rain and splash: the quad buffers for the maximum count of `system`.
  static void CreateQuadBuffers(ParticleSystem& CSystem);

  float m_fDropStartWidth;
  float m_fDropEndWidth;
  float m_fEmissionSpeed;
  float m_fTrailLength;
  bool m_bSplash;
  RandomRange<float> m_EmissionRadius;
  VectorPair m_EmissionPlane;
  VectorPair m_GroundPlane;
  PSysSplash* m_pSplash;
  Morvek::Data::CMVString m_CSplashMapName;
  Morvek::Data::CMVString m_CSplashAlphaMapName;
  float m_fSplashEndScale;
  float m_fSplashStartSize;
};

class PSysSplash : public ParticleSystem {
 public:
  PSysSplash();
  explicit PSysSplash(const Plane& CPlane);
  ~PSysSplash() override;

  void CreateVertexBuffer() override { PSysRain::CreateQuadBuffers(*this); }
  void SetRenderStates() override;
  void Update(float fTime) override;
  void Render(float fTime) override;

  void SetEmissionPlane(const Plane& CPlane) { m_EmissionPlane = CPlane; }
  void SetEndScale(float fScale) { m_fEndScale = fScale; }
  void SetFadeOut(bool bOn) { m_bFadeOut = bOn; }
  void SetScaleOut(bool bOn) { m_bScaleOut = bOn; }
  void SetEmit(bool bOn) { m_bEmit = bOn; }
  // One motionless splash at the point; a full pool drops it.
  void EmitSplash(const Vector& CPoint, float fSize);

  // The quads' two axes from the plane's orientation kind (zero axes for unknown kinds).
  static void GetPlaneAxes(const Plane& CPlane, Vector& CU, Vector& CV);

  uint32_t m_iSizeSeed;
  Plane m_EmissionPlane;
  bool m_bFadeOut;
  bool m_bScaleOut;
  float m_fEndScale;
  bool m_bEmit;
  bool m_bSplashZTest;
};

}  // namespace vantor
