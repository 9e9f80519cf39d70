// The two particle modifiers whose systems follow no mesh and move only through a
// "PSys\Particle System Manager" that lists them (their Execute does nothing; the manager
// updates them on its clock and draws them with its camera). Their attachable is null, so the
// sub-mesh-instance input stores nothing.
// CPSysRainModifier, "PSys\Particle System (Rain)": a vantor::PSysRain. Adds "Rain
//   Parameters" (drop widths, emission speed, trail length, emission radius, "Enable Splash",
//   emission and ground heights; UpdateRain) and "Splash" ("Splash map", "Splash Alphamap":
//   UpdateSplashTextures; start and end size: UpdateSplashSize). The rain groups reach the
//   system at their first change; a splash system made later takes the stored maps and sizes.
// CPSysSplashModifier, "PSys\Particle System (Splash)": a stand-alone, emitting
//   vantor::PSysSplash. Starts with rate 124, 360 particles, lives 0.3 to 0.5; adds "Splash"
//   ("Ending splash size", "Enable fading/scaling out", "Emission Radius", "Height of emission
//   plane"; UpdateSplash, applied at construction).
// Parameters, output, failures and ownership as CParticleSystemModifier (the rain deletes its
// own splash system). Threads: as that class.
#pragma once

#include "plugins/BuiltInEntityFactory.h"
#include "plugins/particles/ParticleSystemModifier.h"

class CPSysRainModifier;
class CPSysSplashModifier;
MV_TYPE_NAME(CPSysRainModifier, "class CPSysRainModifier")
MV_TYPE_NAME(CPSysSplashModifier, "class CPSysSplashModifier")

class CPSysRainModifier : public CParticleSystemModifier {
 public:
  explicit CPSysRainModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CPSysRainModifier() override;

  bool Execute(const int*) override { return true; }
  const Morvek::Data::CMVString* GetTypeName() override;

  void UpdateRain();
  void UpdateSplashSize();
  void UpdateSplashTextures();


 private:
  // Parameters (reached by name).
  Morvek::Data::CMVObject<float, float> m_StartWidth;
  Morvek::Data::CMVObject<float, float> m_EndWidth;
  Morvek::Data::CMVObject<float, float> m_EmissionSpeed;
  Morvek::Data::CMVObject<float, float> m_TrailLength;
  Morvek::Data::CMVObject<bool, bool> m_Splash;
  Morvek::Data::CMVObject<float, float> m_EmissionHeight;
  Morvek::Data::CMVObject<float, float> m_GroundHeight;
  Morvek::Data::CMVObject<float, float> m_RadiusFrom;
  Morvek::Data::CMVObject<float, float> m_RadiusTo;
  Morvek::Data::CMVFileName m_SplashMap;
  Morvek::Data::CMVFileName m_SplashAlphaMap;
  Morvek::Data::CMVObject<float, float> m_SplashStartSize;
  Morvek::Data::CMVObject<float, float> m_SplashEndScale;
};

class CPSysSplashModifier : public CParticleSystemModifier {
 public:
  explicit CPSysSplashModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CPSysSplashModifier() override;

  bool Execute(const int*) override { return true; }
  const Morvek::Data::CMVString* GetTypeName() override;

  void UpdateSplash();


 private:
  // Parameters (reached by name).
  Morvek::Data::CMVObject<float, float> m_EndScale;
  Morvek::Data::CMVObject<bool, bool> m_FadeOut;
  Morvek::Data::CMVObject<float, float> m_EmissionHeight;
  Morvek::Data::CMVObject<float, float> m_EmissionRadius;
};

class CPSysRainModifierFactory : public CBuiltInEntityFactory<CPSysRainModifier> {};
class CPSysSplashModifierFactory : public CBuiltInEntityFactory<CPSysSplashModifier> {};
