// CParticleSystemModifier: the common base of the five particle-system modifiers (basic,
// sparks, rain, splash, smoke). It owns the engine particle system the derived constructor
// makes, publishes it as output 0 ("class vantor::IParticleSystem", this modifier its
// producer), and publishes the parameters every system understands, after the group of
// IAttatchableModifier:
//   "Textures": "Filename", "Alphamap(Filename)" (UpdateTextures);
//   "Basic Parameters (do not work with every psys!!!)": colours, fade start, size, lives,
//     masses, emission rate, "Number Of Particles", "Z Test enable?" (UpdateParameters);
//   "Spawn Position": the spawn box's centre and spread (UpdateParameters);
//   "Colors & Alpha Blending": "Alpha", the blend factors and operation (UpdateBlending).
// Each callback re-applies its whole group; UpdateParameters resizes the pool, so any change
// of its groups drops every living particle and restarts the random sequences. Nothing is
// applied while the system is null. The derived constructor applies UpdateParameters once;
// blending and textures keep the engine's defaults until their first change.
// Limits: "Number Of Particles" above MAX_PARTICLES is cut to it (logged, the parameter then
//   shows the count in use); 0 is allowed (logged) and draws nothing.
// Failures: a texture that cannot be loaded fails the command that named it (the system
//   keeps its earlier textures); running out of memory for the pool fails the command and
//   keeps the earlier pool and count.
// Destruction takes the system out of every manager that lists it, then deletes it.
// Threads: the command and frame thread, one at a time.
#pragma once

#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"
#include "engine/core/Vector.h"
#include "plugins/particles/AttatchableModifier.h"

namespace vantor {
class ParticleSystem;
}  // namespace vantor

class CParticleSystemModifier : public IAttatchableModifier {
 public:
  // Over ten times the largest default (the smoke's 20000): more than the device can draw in a
  // frame, and a pool of millions of records would only exhaust memory.
  enum { MAX_PARTICLES = 250000 };

  // The file-dialog filter of every particle texture name.
  static const char kImageFilter[];

  explicit CParticleSystemModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CParticleSystemModifier() override;

  bool Execute(const int* piTimeMs) override;

  void UpdateParameters();
  void UpdateBlending();
  void UpdateTextures();

  vantor::ParticleSystem* m_pParticleSystem;

 protected:
  // Parameters (reached by name; the derived modifiers apply some).
  Morvek::Data::CMVObject<float, float> m_SpawnX, m_SpawnY, m_SpawnZ;
  Morvek::Data::CMVObject<float, float> m_SpawnSpreadX, m_SpawnSpreadY, m_SpawnSpreadZ;
  // Published and applied by the basic modifier only.
  Morvek::Data::CMVObject<float, float> m_DirectionX, m_DirectionY, m_DirectionZ;
  Morvek::Data::CMVObject<float, float> m_DirectionSpreadX, m_DirectionSpreadY, m_DirectionSpreadZ;
  vantor::Color m_ColorMin;
  vantor::Color m_ColorMax;
  vantor::Color m_ColorDeath;
  Morvek::Data::CMVObject<float, float> m_FadeStart;
  Morvek::Data::CMVObject<float, float> m_Size;
  Morvek::Data::CMVObject<float, float> m_LifeMin, m_LifeMax;
  Morvek::Data::CMVObject<float, float> m_MassMin, m_MassMax;
  Morvek::Data::CMVObject<float, float> m_EmissionRate;
  Morvek::Data::CMVObject<float, float> m_Alpha;
  Morvek::Data::CMVEnum m_SourceBlend;
  Morvek::Data::CMVEnum m_DestBlend;
  Morvek::Data::CMVEnum m_BlendOp;
  Morvek::Data::CMVFileName m_TextureName;
  Morvek::Data::CMVFileName m_AlphaMapName;
  Morvek::Data::CMVObject<bool, bool> m_ZTest;
  Morvek::Data::CMVObject<unsigned int, unsigned int> m_ParticleCount;

  // Stores the system the derived constructor made and makes it the one output.
  void Publish(vantor::ParticleSystem* pSystem);
};
