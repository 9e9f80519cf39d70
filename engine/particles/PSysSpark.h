// vantor::PSysSpark: a basic particle system whose emission makes sparks: each spark is a
// burst of particles leaving one random point of the spawn box in random directions of an
// upward cone (azimuth 0..2 pi, at most pi/4 from the vertical, upward speed up to 1.5),
// drawn on the spark generator's own state. It emits only while switched on; drawing is the
// basic system's. Failures and ownership as PSysBasic. Threads: main thread.
#pragma once

#include "engine/particles/PSysBasic.h"

namespace vantor {

class PSysSpark : public PSysBasic {
 public:
  PSysSpark();
  ~PSysSpark() override;

  void Update(float fTime) override;
  // Up to the particles per spark, all at the point; a full pool ends the burst.
  void EmitSpark(const Vector& CPoint, float fSize);

  void SetParticlesPerSpark(int iCount) { m_iParticlesPerSpark = iCount; }
  void SetEmit(bool bOn) { m_bEmit = bOn; }

  uint32_t m_iSparkSeed;
  int m_iParticlesPerSpark;
  bool m_bEmit;
};

}  // namespace vantor
