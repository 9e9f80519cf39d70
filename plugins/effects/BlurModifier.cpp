/*
 * Wires a blur effect to its parameters along two routes. Type, pass count and step go through a
 * dirty flag: OnParamsChanged clears it, and Update hands the three values to SetParameters in one
 * call before the base class update runs. The blend factors skip the flag and are written straight
 * from OnBlendChanged.
 */
#include "plugins/effects/BlurModifier.h"

#include "engine/core/Material.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {
typedef CMVMethodPtr<CBlurModifier> Callback;
}  // namespace

CBlurModifier::CBlurModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : vantor::Blur(), EffectModifier(pFactory), m_bParamsApplied(false), m_CPasses(20), m_CStep(0.008f) {
  // The object serves as its own effect; the cast picks its IEffect base.
  m_pEffect = static_cast<vantor::IEffect*>(this);
  // Keys are the blur types; the names in the order the list has always shown them.
  m_CType.AddName(RADIAL, "Radial");
  m_CType.AddName(HORIZONTAL, "Horizontal");
  m_CType.AddName(VERTICAL, "Vertical");
  m_CType.AddName(REFLEXIVE_RADIAL, "Reflexive Radial");
  m_CType.SetValue(RADIAL);
  // The helper takes all three enums, but OnBlendChanged passes D3DBLENDOP_ADD whatever m_CBlendOp
  // holds.
  FillBlendEnums(&m_CSourceBlend, &m_CDestBlend, &m_CBlendOp);

  CMVGizmo* pParameters = new CMVGizmo("Parameters");
  m_CParamBlock.Append(pParameters);
  pParameters->Append(new CMVParam(&m_CType, "Type", new Callback(this, &CBlurModifier::OnParamsChanged)));
  pParameters->Append(
      new CMVParam(&m_CPasses, "Number of passes", new Callback(this, &CBlurModifier::OnParamsChanged), "[1,200]"));
  pParameters->Append(new CMVParam(&m_CStep, "Step", new Callback(this, &CBlurModifier::OnParamsChanged), "[0.0,0.3]"));

  CMVGizmo* pBlending = new CMVGizmo("Blending");
  m_CParamBlock.Append(pBlending);
  pBlending->Append(new CMVParam(&m_CSourceBlend, "Source Blend", new Callback(this, &CBlurModifier::OnBlendChanged)));
  pBlending->Append(new CMVParam(&m_CDestBlend, "Dest Blend", new Callback(this, &CBlurModifier::OnBlendChanged)));
}

CBlurModifier::~CBlurModifier() {}

const CMVString* CBlurModifier::GetTypeName() {
  static const CMVString s_CTypeName("Effects\\Directional Blur");
  return &s_CTypeName;
}

bool CBlurModifier::Update(const int* piTimeMs) {
  // Several changes between two frames cost one call with the latest values. The flag is set after
  // SetParameters returns, so a throw there leaves the values pending for the next Update.
  if (!m_bParamsApplied) {
    SetParameters(m_CType.GetValue(), static_cast<float>(m_CPasses.GetValue()), m_CStep.GetValue());
    m_bParamsApplied = true;
  }
  EffectModifier::Update(piTimeMs);
  return true;
}

void CBlurModifier::OnParamsChanged() { m_bParamsApplied = false; }

void CBlurModifier::OnBlendChanged() {
  m_iSrcBlend = m_CSourceBlend.GetValue();
  m_iDestBlend = m_CDestBlend.GetValue();
  // Without a material the factors are still kept in the two fields above.
  if (m_pMaterial)
    m_pMaterial->SetBlendMode(D3DBLENDOP_ADD, static_cast<DWORD>(m_iSrcBlend), static_cast<DWORD>(m_iDestBlend));
}
