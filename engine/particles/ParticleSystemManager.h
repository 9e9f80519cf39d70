// vantor::ParticleSystemManager: drives a group of particle systems with one clock and one
// camera. Update passes the frame time to every registered system in registration order
// (a system registered twice is updated twice), then updates the camera; Render sets the
// camera's view and projection (leaving them as they are without a camera) and draws every
// system. SetPosition moves every system by the difference to the manager's position.
// Refuses: Remove of a system that is not registered throws CMVException "Particlesystem to
//   remove wasn't registered with Particle system manager." and leaves the list unchanged.
// Ownership: systems and camera are borrowed; their owners must remove them (or clear the
//   camera) before deleting them.
// Threads: main thread, or the command thread under the editor lock.
#pragma once

#include "engine/core/Vector.h"
#include "framework/common/MVArray.h"

namespace vantor {

class Camera;
class IParticleSystem;

class ParticleSystemManager {
 public:
  ParticleSystemManager();
  ~ParticleSystemManager();

  void Add(IParticleSystem* pSystem);
  // The first entry of that system; null does nothing.
  void Remove(IParticleSystem* pSystem);
  void Clear();
  void SetCamera(Camera* pCamera) { m_pCamera = pCamera; }
  Camera* GetCamera() const { return m_pCamera; }

  void Update(float fTime);
  void Render();
  void SetPosition(const Vector& CPosition);

  float m_fTime;
  Vector m_Position;
  Camera* m_pCamera;
  Morvek::Data::CMVArray<IParticleSystem*> m_Systems;

 private:
  ParticleSystemManager(const ParticleSystemManager&) = delete;
  ParticleSystemManager& operator=(const ParticleSystemManager&) = delete;
};

}  // namespace vantor
