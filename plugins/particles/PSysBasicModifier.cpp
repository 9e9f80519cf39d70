#include "plugins/particles/PSysBasicModifier.h"

#include "demosys/MVParam.h"
#include "engine/particles/PSysSpark.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using vantor::Color;
using vantor::RandomRange;
using vantor::Vector;

// ---------------------------------------------------------------- CPSysBasicModifier

CPSysBasicModifier::CPSysBasicModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CParticleSystemModifier(pFactory), m_Gravity(0.1f) {
  m_DirectionSpreadX.SetValue(0.2f);
  m_DirectionSpreadY.SetValue(0.5f);
  m_DirectionSpreadZ.SetValue(0.2f);
  m_DirectionX.SetValue(0.0f);
  m_DirectionY.SetValue(1.0f);
  m_DirectionZ.SetValue(0.0f);
  m_EmissionRate.SetValue(30.0f);

  const Vector CPosition(m_SpawnX.GetValue(), m_SpawnY.GetValue(), m_SpawnZ.GetValue());
  const Vector CPositionSpread(m_SpawnSpreadX.GetValue(), m_SpawnSpreadY.GetValue(), m_SpawnSpreadZ.GetValue());
  const Vector CDirection(m_DirectionX.GetValue(), m_DirectionY.GetValue(), m_DirectionZ.GetValue());
  const Vector CDirectionSpread(m_DirectionSpreadX.GetValue(), m_DirectionSpreadY.GetValue(),
                                m_DirectionSpreadZ.GetValue());
  vantor::PSysBasic* pSystem = new vantor::PSysBasic(
      m_ParticleCount.GetValue(),
      RandomRange<Vector>(CPosition - CPositionSpread, CPosition + CPositionSpread),
      RandomRange<Vector>(CDirection - CDirectionSpread, CDirection + CDirectionSpread), m_EmissionRate.GetValue(),
      RandomRange<Color>(m_ColorMin, m_ColorMax), m_ColorDeath, m_FadeStart.GetValue(), m_Size.GetValue(),
      RandomRange<float>(m_LifeMin.GetValue(), m_LifeMax.GetValue()),
      RandomRange<float>(m_MassMin.GetValue(), m_MassMax.GetValue()));
  m_pParticleSystem = pSystem;
  SetAttatchable(pSystem);

  pSystem->SetDirection(CDirection);
  pSystem->SetDirectionSpread(CDirectionSpread);
  UpdateParameters();
  UpdateDirection();

  typedef CMVMethodPtr<CPSysBasicModifier> Callback;
  CMVGizmo* pMore = new CMVGizmo("More");
  m_CParamBlock.Append(pMore);
  pMore->Append(new CMVParam(&m_Gravity, "Gravity", new Callback(this, &CPSysBasicModifier::UpdateGravity)));

  CMVGizmo* pDirection = new CMVGizmo("Spawn Direction");
  m_CParamBlock.Append(pDirection);
  const struct {
    Morvek::Data::IObject* pValue;
    const char* pszName;
  } kDirection[] = {
      {&m_DirectionX, "Spawn Dir x"},   {&m_DirectionY, "Spawn Dir y"},   {&m_DirectionZ, "Spawn Dir z"},
      {&m_DirectionSpreadX, "Rand x"}, {&m_DirectionSpreadY, "Rand y"}, {&m_DirectionSpreadZ, "Rand z"},
  };
  for (const auto& r : kDirection)
    pDirection->Append(new CMVParam(r.pValue, r.pszName, new Callback(this, &CPSysBasicModifier::UpdateDirection)));

  Publish(pSystem);
}

CPSysBasicModifier::~CPSysBasicModifier() {}

const CMVString* CPSysBasicModifier::GetTypeName() {
  static const CMVString s_CTypeName("PSys\\Particle System (Basic)");
  return &s_CTypeName;
}

bool CPSysBasicModifier::Execute(const int* piTimeMs) {
  if (!m_pParticleSystem) return false;
  IAttatchableModifier::Execute(piTimeMs);
  const float fTime = static_cast<float>(*piTimeMs);
  m_pParticleSystem->Update(fTime);
  m_pParticleSystem->Render(fTime);
  return true;
}

void CPSysBasicModifier::UpdateGravity() {
  if (!m_pParticleSystem) return;
  vantor::PSysBasic* pSystem = static_cast<vantor::PSysBasic*>(m_pParticleSystem);
  pSystem->SetGravity(m_Gravity.GetValue());
  // Left to us: setting the value is what switches the term on. A script that never sets it
  // keeps its particles on straight lines, as they have always flown.
  pSystem->m_bGravity = true;
}

void CPSysBasicModifier::UpdateDirection() {
  if (!m_pParticleSystem) return;
  m_pParticleSystem->SetDirection(Vector(m_DirectionX.GetValue(), m_DirectionY.GetValue(), m_DirectionZ.GetValue()));
  m_pParticleSystem->SetDirectionSpread(
      Vector(m_DirectionSpreadX.GetValue(), m_DirectionSpreadY.GetValue(), m_DirectionSpreadZ.GetValue()));
}

// ---------------------------------------------------------------- CPSysSparksModifier

CPSysSparksModifier::CPSysSparksModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CParticleSystemModifier(pFactory), m_ParticlesPerSpark(10) {
  vantor::PSysSpark* pSystem = new vantor::PSysSpark();
  m_pParticleSystem = pSystem;
  SetAttatchable(pSystem);

  m_ParticlesPerSpark.SetValue(10);
  m_LifeMin.SetValue(0.3f);
  m_LifeMax.SetValue(1.3f);
  m_EmissionRate.SetValue(30.0f);
  m_SpawnX.SetValue(-5.0f);
  m_SpawnY.SetValue(-1.0f);
  m_SpawnZ.SetValue(-5.0f);
  m_SpawnSpreadX.SetValue(5.0f);
  m_SpawnSpreadY.SetValue(1.0f);
  m_SpawnSpreadZ.SetValue(5.0f);

  pSystem->SetEmit(true);
  UpdateParameters();
  pSystem->SetParticlesPerSpark(10);

  CMVGizmo* pSparks = new CMVGizmo("Sparks");
  m_CParamBlock.Append(pSparks);
  pSparks->Append(new CMVParam(&m_ParticlesPerSpark, "Number of Particles per spark",
                               new CMVMethodPtr<CPSysSparksModifier>(this, &CPSysSparksModifier::UpdateParticlesPerSpark)));
  Publish(pSystem);
}

CPSysSparksModifier::~CPSysSparksModifier() {}

const CMVString* CPSysSparksModifier::GetTypeName() {
  static const CMVString s_CTypeName("PSys\\Particle System (Sparks)");
  return &s_CTypeName;
}

bool CPSysSparksModifier::Execute(const int* piTimeMs) {
  IAttatchableModifier::Execute(piTimeMs);
  // The scene the sparks are attached to gives their clock; unattached they stand still.
  m_pParticleSystem->Update(0.0f);
  m_pParticleSystem->Render(0.0f);
  return true;
}

void CPSysSparksModifier::UpdateParticlesPerSpark() {
  static_cast<vantor::PSysSpark*>(m_pParticleSystem)->SetParticlesPerSpark(m_ParticlesPerSpark.GetValue());
}
