// CParticleSystemManagerModifier, type name "PSys\Particle System Manager": updates and draws
// the particle systems connected to its 40 inputs ("class vantor::IParticleSystem") on the
// local time of its timeline entry in seconds, with its own static dummy camera
// ("ParticleSystemManager cam", eye (0, 3, -20), target (0, 0, 0)), which it publishes as
// output 0 so a camera modifier can move it. Until something gives the camera a shape, it takes
// the back buffer's at the first execution.
// Parameters, group "Parameters": "Name" (stored only), "Enable dummy camera" (the manager draws
// with the dummy camera, or with whatever view and projection are current), "pos x", "pos y",
// "pos z" (every registered system moves by the difference to the previous position).
// SetInput: a connection registers the system with the manager; a disconnection removes the
//   slot's system; a connection to an occupied slot removes the earlier system first, so a
//   replaced system is no longer updated. Data that is not a particle system is stored and
//   never registered.
// A system's modifier, and the manager with its camera, are released only after the slots
//   that hold their outputs were emptied (the complex does so), so a manager never lists a
//   freed system and a camera modifier never keeps the freed camera. Before each update a
//   manager has the modifier of every attached system check that its sub-mesh instance
//   still exists.
// Failures: none of its own; the exceptions of the systems pass to the caller.
// Ownership: the camera is owned; the systems belong to their own modifiers.
// Threads: command and frame thread, one at a time.
#pragma once

#include "demosys/MVModifier.h"
#include "engine/particles/ParticleSystemManager.h"
#include "framework/Data/MVObject.h"
#include "plugins/BuiltInEntityFactory.h"

namespace vantor {
class Camera;
class IParticleSystem;
}  // namespace vantor

class CParticleSystemManagerModifier : public Morvek::DemoSys::CMVModifier<CParticleSystemManagerModifier>,
                                       public Morvek::DemoSys::CMVAnimatable {
 public:
  enum { INPUTS = 40 };

  explicit CParticleSystemManagerModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CParticleSystemManagerModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  void UpdateCamera();
  void UpdatePosition();

  vantor::ParticleSystemManager m_Manager;
  vantor::Camera* m_pDummyCamera;

 private:
  // Parameters (reached by name).
  // Published as "Name"; read by nothing (the entity's own name is another).
  Morvek::Data::CMVString m_CName;
  Morvek::Data::CMVObject<bool, bool> m_EnableDummyCamera;
  Morvek::Data::CMVObject<float, float> m_PosX;
  Morvek::Data::CMVObject<float, float> m_PosY;
  Morvek::Data::CMVObject<float, float> m_PosZ;
};

MV_TYPE_NAME(CParticleSystemManagerModifier, "class CParticleSystemManagerModifier")

class CParticleSystemManagerModifierFactory : public CBuiltInEntityFactory<CParticleSystemManagerModifier> {};
