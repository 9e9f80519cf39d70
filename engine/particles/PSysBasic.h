// vantor::PSysBasic: the general-purpose emitter. It spawns particles at its emission rate at
// random points of a box (offset by the vertex it is attached to), with random start velocity,
// colour, life and mass, moves them in straight lines and draws them as point sprites that fade
// from their colour towards the death colour, with the view and projection of the active
// camera of the scene its sub-mesh instance belongs to. It is also the base of PSysSpark.
// Time: the attachment replaces the caller's time by its scene's time; the system works with
// the difference to its previous update. Update comes before Render each frame.
// Refuses nothing. Without attachment or camera it updates and emits but draws nothing; a
// missing vertex buffer or a failed lock skips the draw. A full pool ends the emission of
// that update.
// Ownership: the pool, buffers and material are the system's; the attachment is borrowed.
// Threads: main thread, or the command thread under the editor lock.
#pragma once

#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Attatchable.h"

namespace vantor {

class PSysBasic : public ParticleSystem, public IAttatchable {
 public:
  PSysBasic();
  // Ranges are copied with their generator states; the centres and spreads stay zero.
  PSysBasic(unsigned int uMaxParticles, const RandomRange<Vector>& CPositions, const RandomRange<Vector>& CDirections,
            float fEmissionRate, const RandomRange<Color>& CColors, const Color& CDeathColor, float fFadeStart,
            float fSize, const RandomRange<float>& CLives, const RandomRange<float>& CMasses);
  ~PSysBasic() override;

  void Update(float fTime) override;
  void Render(float fTime) override;

  void SetGravity(float fGravity) { m_fGravity = fGravity; }

  float m_fGravity;
  // The term applies only while this is set; the basic modifier's "Gravity" parameter sets it.
  bool m_bGravity;

 protected:
  // The attachment point (or (0, 0, 0)); fTime becomes the scene's time when attached.
  Vector AttachmentOffset(float& fTime);
  // Ages and moves every live particle by dt and frees the dead ones.
  void AgeParticles(float fDt, bool bGravity);
};

}  // namespace vantor
