// CPSysSmokeModifier, "PSys\Particle System (Smoke)": a vantor::PSysSmoke whose particles
// stream from the attached vertex towards the points of a target set read from a ".VPOS" file
// and then rise away. Adds "Smoke Parameters": "VPos Filename" (loads the sets; logs the load
// on the debug channel), "VPos Target Index" (the set, clamped by the system), the placement
// of the target points "X/Y/Z-Pos", "X/Y/Z-Rot" (degrees), "X/Y/Z-Rot-Center" (stored, not
// used: the rotation turns about the origin), "X/Y/Z-Scale", "Render VPos Targets",
// "Turbulence", and "Delta" and "Speed", whose product is the time Execute hands the system
// (the system adds the scene time of its attachment). "Number Of Particles" starts at 20000.
// The smoke callbacks reach the system at their first change (none runs at construction).
// Failures: with plain files a target file that cannot be opened fails the command (the sets
//   stay); a file or pack member that yields no target set is logged to the error channel
//   and leaves no sets (the smoke then shows nothing). The parameter keeps the new name.
// Parameters, input, output and ownership otherwise as CParticleSystemModifier.
// Threads: as that class.
#pragma once

#include "plugins/BuiltInEntityFactory.h"
#include "plugins/particles/ParticleSystemModifier.h"

class CPSysSmokeModifier;
MV_TYPE_NAME(CPSysSmokeModifier, "class CPSysSmokeModifier")

class CPSysSmokeModifier : public CParticleSystemModifier {
 public:
  explicit CPSysSmokeModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CPSysSmokeModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

  void LoadVPosFile();
  void UpdateTargetIndex();
  void UpdateTransform();
  void UpdateRenderTargets();
  void UpdateTurbulence();


 private:
  // Parameters (reached by name).
  Morvek::Data::CMVFileName m_VPosName;
  Morvek::Data::CMVObject<int, int> m_TargetIndex;
  Morvek::Data::CMVObject<float, float> m_PosX, m_PosY, m_PosZ;
  Morvek::Data::CMVObject<float, float> m_RotX, m_RotY, m_RotZ;
  Morvek::Data::CMVObject<float, float> m_RotCenterX, m_RotCenterY, m_RotCenterZ;
  Morvek::Data::CMVObject<float, float> m_ScaleX, m_ScaleY, m_ScaleZ;
  Morvek::Data::CMVObject<bool, bool> m_RenderTargets;
  Morvek::Data::CMVObject<float, float> m_Turbulence;
  Morvek::Data::CMVObject<int, int> m_Delta;
  Morvek::Data::CMVObject<float, float> m_Speed;
};

class CPSysSmokeModifierFactory : public CBuiltInEntityFactory<CPSysSmokeModifier> {};
