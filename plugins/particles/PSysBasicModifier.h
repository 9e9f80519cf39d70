// The two particle modifiers whose emitters can follow a mesh vertex and that update and draw
// their systems in their own Execute:
// CPSysBasicModifier, "PSys\Particle System (Basic)": a vantor::PSysBasic with gravity and a
//   spawn direction. Adds "More" > "Gravity" (0.1) and "Spawn Direction" > "Spawn Dir x/y/z"
//   (0, 1, 0) and "Rand x/y/z" (0.2, 0.5, 0.2); "Emission rate" starts at 30. Gravity pulls
//   the particles down from the first time it is set (until then they fly straight). Execute updates
//   and draws the system with the timeline time in milliseconds (an attached system replaces
//   it by its scene's time in seconds).
// CPSysSparksModifier, "PSys\Particle System (Sparks)": a vantor::PSysSpark emitting bursts.
//   Adds "Sparks" > "Number of Particles per spark" (10); starts with lives 0.3 to 1.3, rate
//   30, spawn box (-5, -1, -5) +- (5, 1, 5). Execute updates and draws with 0: the sparks run
//   on the clock of the scene they are attached to, and stand still unattached.
// Both draw with the camera of that scene and draw nothing unattached. Parameters, input,
// output, failures and ownership as CParticleSystemModifier. Threads: as that class.
#pragma once

#include "plugins/BuiltInEntityFactory.h"
#include "plugins/particles/ParticleSystemModifier.h"

class CPSysBasicModifier;
class CPSysSparksModifier;
MV_TYPE_NAME(CPSysBasicModifier, "class CPSysBasicModifier")
MV_TYPE_NAME(CPSysSparksModifier, "class CPSysSparksModifier")

class CPSysBasicModifier : public CParticleSystemModifier {
 public:
  explicit CPSysBasicModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CPSysBasicModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

  void UpdateGravity();
  void UpdateDirection();


 private:
  // Parameters (reached by name).
  Morvek::Data::CMVObject<float, float> m_Gravity;
};

class CPSysSparksModifier : public CParticleSystemModifier {
 public:
  explicit CPSysSparksModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CPSysSparksModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

  void UpdateParticlesPerSpark();


 private:
  // Parameters (reached by name).
  Morvek::Data::CMVObject<int, int> m_ParticlesPerSpark;
};

class CPSysBasicModifierFactory : public CBuiltInEntityFactory<CPSysBasicModifier> {};
class CPSysSparksModifierFactory : public CBuiltInEntityFactory<CPSysSparksModifier> {};
