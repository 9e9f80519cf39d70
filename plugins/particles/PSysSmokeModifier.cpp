#include "plugins/particles/PSysSmokeModifier.h"

#include "demosys/MVParam.h"
#include "engine/core/Matrix.h"
#include "engine/particles/PSysSmoke.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {

// pi / 180 as the float the placement multiplies by.
const float kDegree = 0.017453292f;

vantor::PSysSmoke* Smoke(vantor::ParticleSystem* pSystem) { return static_cast<vantor::PSysSmoke*>(pSystem); }

}  // namespace

CPSysSmokeModifier::CPSysSmokeModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CParticleSystemModifier(pFactory),
      m_TargetIndex(0),
      m_PosX(0.0f),
      m_PosY(0.0f),
      m_PosZ(0.0f),
      m_RotX(0.0f),
      m_RotY(0.0f),
      m_RotZ(0.0f),
      m_RotCenterX(0.0f),
      m_RotCenterY(0.0f),
      m_RotCenterZ(0.0f),
      m_ScaleX(1.0f),
      m_ScaleY(1.0f),
      m_ScaleZ(1.0f),
      m_RenderTargets(false),
      m_Turbulence(100.0f),
      m_Delta(0),
      m_Speed(1.0f) {
  vantor::PSysSmoke* pSmoke = new vantor::PSysSmoke();
  m_pParticleSystem = pSmoke;
  SetAttatchable(pSmoke);
  m_ParticleCount.SetValue(20000);

  typedef CMVMethodPtr<CPSysSmokeModifier> Callback;
  CMVGizmo* pGroup = new CMVGizmo("Smoke Parameters");
  m_CParamBlock.Append(pGroup);
  pGroup->Append(new CMVParam(&m_VPosName, "VPos Filename", new Callback(this, &CPSysSmokeModifier::LoadVPosFile),
                              "Vpos Files (*.VPOS)|*.VPOS"));
  pGroup->Append(
      new CMVParam(&m_TargetIndex, "VPos Target Index", new Callback(this, &CPSysSmokeModifier::UpdateTargetIndex)));
  const struct {
    Morvek::Data::IObject* pValue;
    const char* pszName;
  } kPlacement[] = {
      {&m_PosX, "X-Pos"},          {&m_PosY, "Y-Pos"},          {&m_PosZ, "Z-Pos"},
      {&m_RotX, "X-Rot"},          {&m_RotY, "Y-Rot"},          {&m_RotZ, "Z-Rot"},
      {&m_RotCenterX, "X-Rot-Center"}, {&m_RotCenterY, "Y-Rot-Center"}, {&m_RotCenterZ, "Z-Rot-Center"},
      {&m_ScaleX, "X-Scale"},      {&m_ScaleY, "Y-Scale"},      {&m_ScaleZ, "Z-Scale"},
  };
  for (const auto& r : kPlacement)
    pGroup->Append(new CMVParam(r.pValue, r.pszName, new Callback(this, &CPSysSmokeModifier::UpdateTransform)));
  pGroup->Append(new CMVParam(&m_RenderTargets, "Render VPos Targets",
                              new Callback(this, &CPSysSmokeModifier::UpdateRenderTargets)));
  pGroup->Append(new CMVParam(&m_Turbulence, "Turbulence", new Callback(this, &CPSysSmokeModifier::UpdateTurbulence)));
  pGroup->Append(new CMVParam(&m_Delta, "Delta"));
  pGroup->Append(new CMVParam(&m_Speed, "Speed"));

  UpdateParameters();
  Publish(pSmoke);
}

CPSysSmokeModifier::~CPSysSmokeModifier() {}

const CMVString* CPSysSmokeModifier::GetTypeName() {
  static const CMVString s_CTypeName("PSys\\Particle System (Smoke)");
  return &s_CTypeName;
}

bool CPSysSmokeModifier::Execute(const int* piTimeMs) {
  IAttatchableModifier::Execute(piTimeMs);
  // Not the demo time: the system adds the scene time its attachment reports.
  const float fStep = static_cast<float>(m_Delta.GetValue()) * m_Speed.GetValue();
  m_pParticleSystem->Update(fStep);
  m_pParticleSystem->Render(0.0f);
  return true;
}

void CPSysSmokeModifier::LoadVPosFile() {
  if (!m_pParticleSystem) return;
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_DEBUG,
                        "[PSysSmokeModifier]: Loading particle smoke desc file '" + m_VPosName + "'");
  vantor::PSysSmoke* pSmoke = Smoke(m_pParticleSystem);
  pSmoke->LoadVPos(m_VPosName);
  if (pSmoke->m_TargetSets.empty())
    Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_ERROR,
                          "[PSysSmokeModifier]: '" + m_VPosName + "' holds no target points; the smoke shows nothing.");
}

void CPSysSmokeModifier::UpdateTargetIndex() {
  if (m_pParticleSystem) Smoke(m_pParticleSystem)->SelectTarget(m_TargetIndex.GetValue());
}

void CPSysSmokeModifier::UpdateTransform() {
  if (!m_pParticleSystem) return;
  const float a = m_RotX.GetValue() * kDegree;
  const float b = m_RotY.GetValue() * kDegree;
  const float c = m_RotZ.GetValue() * kDegree;
  vantor::Matrix CRotation;
  vantor::MatrixRotationEuler(CRotation, a, b, c);
  vantor::Matrix CScale = vantor::IdentityMatrix;
  CScale._11 = m_ScaleX.GetValue();
  CScale._22 = m_ScaleY.GetValue();
  CScale._33 = m_ScaleZ.GetValue();
  vantor::Matrix CPlacement;
  vantor::MatrixMultiply(CRotation, CScale, CPlacement);
  // The rotation centres take no part: the targets turn about the origin of their file.
  CPlacement._41 = m_PosX.GetValue();
  CPlacement._42 = m_PosY.GetValue();
  CPlacement._43 = m_PosZ.GetValue();
  Smoke(m_pParticleSystem)->SetTransform(CPlacement);
}

void CPSysSmokeModifier::UpdateRenderTargets() {
  if (m_pParticleSystem) Smoke(m_pParticleSystem)->SetRenderTargets(m_RenderTargets.GetValue());
}

void CPSysSmokeModifier::UpdateTurbulence() {
  if (m_pParticleSystem) Smoke(m_pParticleSystem)->SetTurbulence(m_Turbulence.GetValue());
}
