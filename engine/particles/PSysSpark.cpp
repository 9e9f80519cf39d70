/*
 * Emits bursts in place of single particles: Update ages the pool, asks EmissionCount how many
 * sparks the step owes, and EmitSpark fills each burst from the pool. The clock moves on even
 * while emission is off, so switching it on brings no backlog.
 */
#include "engine/particles/PSysSpark.h"

#include "engine/core/VectorMath.h"

namespace vantor {

namespace {
// The single-precision pi (3.1415927410125732).
const float kPi = 3.1415927f;
}  // namespace

PSysSpark::PSysSpark() : m_iSparkSeed(ParticleRandom::kSeed), m_iParticlesPerSpark(10), m_bEmit(false) {
  m_fSize = 0.5f;
  m_fLastTime = 0.0f;
  CreateMaterial();
}

PSysSpark::~PSysSpark() { ReleaseResources(); }

void PSysSpark::Update(float fTime) {
  const Vector COffset = AttachmentOffset(fTime);
  const float fDt = fTime - m_fLastTime;
  // Ageing comes before emission, so particles born in this step are not aged by it.
  AgeParticles(fDt, false);
  if (m_bEmit) {
    const int iCount = EmissionCount(fDt);
    // Every spark of the count draws its point, also once the pool is full.
    for (int k = 0; k < iCount; ++k) EmitSpark(m_PositionRange.Get() + COffset, m_fSize);
  }
  m_fLastTime = fTime;
}

void PSysSpark::EmitSpark(const Vector& CPoint, float fSize) {
  for (int i = 0; i < m_iParticlesPerSpark; ++i) {
    Particle* pP = m_Particles.New();
    if (!pP) return;
    pP->m_Color = m_ColorRange.Get();
    pP->m_fLife = m_LifeRange.Get();
    pP->m_fSize = fSize;
    pP->m_Position = CPoint;
    // Three draws per particle in a fixed order; reordering them changes every later spark.
    const float u1 = ParticleRandom::Uniform(ParticleRandom::Step(m_iSparkSeed));
    const float u2 = ParticleRandom::Uniform(ParticleRandom::Step(m_iSparkSeed));
    const float u3 = ParticleRandom::Uniform(ParticleRandom::Step(m_iSparkSeed));
    const float fAlpha = 2.0f * kPi * u1;
    const float fBeta = kPi * u2 * 0.25f;
    const float fSinBeta = MathSin(fBeta), fCosBeta = MathCos(fBeta);
    const float fSinAlpha = MathSin(fAlpha), fCosAlpha = MathCos(fAlpha);
    // u3 scales only the upward part; the horizontal speed is sin(beta), at most about 0.71.
    pP->m_Velocity = Vector(fSinBeta * fCosAlpha, 1.5f * u3 * fCosBeta, fSinAlpha * fSinBeta);
    pP->m_fInvMass = 1.0f;
  }
}

}  // namespace vantor
