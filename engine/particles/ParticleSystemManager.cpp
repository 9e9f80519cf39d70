/*
 * Steps and draws a borrowed list of particle systems as one group. Update stores its time in
 * m_fTime and Render hands that stored value to the systems, so Update comes before Render in a
 * frame. SetPosition shifts the group while each system keeps its offset from m_Position.
 */
#include "engine/particles/ParticleSystemManager.h"

#include "engine/core/VectorMath.h"
#include "engine/core/mvcore.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Camera.h"
#include "framework/common/MVException.h"

namespace vantor {

ParticleSystemManager::ParticleSystemManager() : m_fTime(0.0f), m_Position(0.0f, 0.0f, 0.0f), m_pCamera(nullptr) {}

ParticleSystemManager::~ParticleSystemManager() { Clear(); }

void ParticleSystemManager::Add(IParticleSystem* pSystem) { m_Systems.push_back(pSystem); }

void ParticleSystemManager::Remove(IParticleSystem* pSystem) {
  if (!pSystem) return;
  for (auto it = m_Systems.begin(); it != m_Systems.end(); ++it) {
    if (*it == pSystem) {
      // Erasing invalidates the iterator, so the loop must end here.
      m_Systems.erase(it);
      return;
    }
  }
  throw Morvek::Data::Exceptions::CMVException(
      "Particlesystem to remove wasn't registered with Particle system manager.");
}

void ParticleSystemManager::Clear() { m_Systems.clear(); }

void ParticleSystemManager::Update(float fTime) {
  m_fTime = fTime;
  for (size_t i = 0; i < m_Systems.size(); ++i) m_Systems[static_cast<unsigned int>(i)]->Update(m_fTime);
  if (m_pCamera) m_pCamera->Update(m_fTime);
}

void ParticleSystemManager::Render() {
  if (m_pCamera) {
    Core* pCore = Core::GetInstance();
    pCore->MVSetViewTransform(m_pCamera->m_View);
    pCore->MVSetProjectionTransform(m_pCamera->m_Projection);
  }
  for (size_t i = 0; i < m_Systems.size(); ++i) m_Systems[static_cast<unsigned int>(i)]->Render(m_fTime);
}

void ParticleSystemManager::SetPosition(const Vector& CPosition) {
  for (size_t i = 0; i < m_Systems.size(); ++i) {
    IParticleSystem* pSystem = m_Systems[static_cast<unsigned int>(i)];
    // From manager position (1,0,0) to (4,0,0), a system at (3,0,0) lands at (6,0,0). m_Position
    // must keep the old value until the loop is done.
    pSystem->SetPosition(pSystem->GetPosition() - m_Position + CPosition);
  }
  m_Position = CPosition;
}

}  // namespace vantor
