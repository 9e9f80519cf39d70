#include "plugins/particles/ForceModifier.h"

#include "engine/particles/Force.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

ForceModifier::ForceModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<ForceModifier>(pFactory),
      m_pForce(new vantor::Force()),
      m_Enabled(true),
      m_X(0.0f),
      m_Y(0.0f),
      m_Z(0.0f),
      m_Strength(0.0f) {
  m_Type.AddName(vantor::Force::ATTRACT, "Attract");
  m_Type.AddName(vantor::Force::REPEL, "Repel");
  m_Type.AddName(vantor::Force::GRAVITY, "Gravity");
  m_Type.SetValue(vantor::Force::ATTRACT);

  CMVGizmo* pGroup = new CMVGizmo("General (Position is direction in case of gravity!)");
  m_CParamBlock.Append(pGroup);
  // The entity's name object itself: setting it renames the entity.
  pGroup->Append(new CMVParam(&m_CName, "Name"));
  auto Callback = [this]() { return new CMVMethodPtr<ForceModifier>(this, &ForceModifier::UpdateForce); };
  pGroup->Append(new CMVParam(&m_Enabled, "Enabled", Callback()));
  pGroup->Append(new CMVParam(&m_X, "X-Pos", Callback()));
  pGroup->Append(new CMVParam(&m_Y, "Y-Pos", Callback()));
  pGroup->Append(new CMVParam(&m_Z, "Z-Pos", Callback()));
  pGroup->Append(new CMVParam(&m_Strength, "Strength (radius)", Callback()));
  pGroup->Append(new CMVParam(&m_Type, "Type", Callback()));

  m_pForce->SetProducer(this);
  m_COutputs.push_back(m_pForce);
}

ForceModifier::~ForceModifier() {
  delete m_pForce;
  m_pForce = nullptr;
}

bool ForceModifier::Execute(const int*) { return true; }

const Morvek::Data::CMVString* ForceModifier::GetTypeName() {
  static const Morvek::Data::CMVString s_CTypeName("PSys\\Force");
  return &s_CTypeName;
}

void ForceModifier::SetInput(unsigned int, Morvek::DemoSys::IModifierData*) {}

void ForceModifier::UpdateForce() {
  m_pForce->m_bEnabled = m_Enabled.GetValue();
  m_pForce->m_Position = vantor::Vector(m_X.GetValue(), m_Y.GetValue(), m_Z.GetValue());
  m_pForce->m_fStrength = m_Strength.GetValue();
  m_pForce->m_iType = m_Type.GetValue();
}
