/*
 * Connects a plasma member to a set of parameters. The constructor first copies settings of the
 * plasma into the parameter values, then builds the groups and attaches the callbacks. After that
 * the flow is one way: a callback reads its parameter and writes the plasma, through a setter for
 * type, grid size and alpha blending and by plain field assignment for the rest. The base class
 * reaches the same plasma through the effect and renderable pointers, which the destructor clears.
 */
#include "plugins/effects/PlasmaModifier.h"

#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IModifierData;

namespace {

typedef CMVMethodPtr<CPlasmaModifier> Callback;

// Indexed by distortion type: the position becomes the key that OnTypeChanged passes to
// SetDistortionType, so reordering the names would relabel the types.
const char* const kTypeNames[] = {"Default", "Twirl", "Spiral", "Lituus Spiral", "Sine", "Fish Eye", "Water"};
static_assert(sizeof(kTypeNames) / sizeof(kTypeNames[0]) == vantor::Plasma::LAST_TYPE + 1, "distortion types 0..6");
const int kGridSizes[] = {3, 5, 11, 21, 31, 41, 51, 61, 71, 81, 91};

}  // namespace

CPlasmaModifier::CPlasmaModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : EffectModifier(pFactory), m_CAlphaEnable(false) {
  m_pEffect = &m_Plasma;

  FillLongBlendEnums(&m_CSourceBlend, &m_CDestBlend, &m_CBlendOp);
  m_CBlendOp.SetValue(D3DBLENDOP_ADD);

  // LAST_TYPE is itself a valid type, hence the <=; the keys run from 0 to 6.
  for (int i = 0; i <= vantor::Plasma::LAST_TYPE; ++i) m_CType.AddName(i, kTypeNames[i]);
  // Read from the plasma rather than repeated as literals, so a changed default there shows up
  // here as well.
  m_CAmplitude.SetValue(m_Plasma.m_fAmplitude);
  m_CType.SetValue(m_Plasma.m_iDistortionType);
  m_CFrequency.SetValue(m_Plasma.m_fFrequency);
  m_CPhase.SetValue(m_Plasma.m_fPhase);
  m_CRadius.SetValue(m_Plasma.m_fRadius);

  FillAddressEnums(&m_CAddressU, &m_CAddressV);
  m_CAddressU.SetValue(m_Plasma.m_iAddressU);
  m_CAddressV.SetValue(m_Plasma.m_iAddressV);

  // The size itself is the key: 21 is listed as "21x21", and OnDimensionChanged can pass the value
  // on without a lookup.
  for (int iSize : kGridSizes) m_CDimension.AddName(iSize, Morvek::Data::MVFormat("%dx%d", iSize, iSize));
  m_CDimension.SetValue(m_Plasma.m_nGridSize);

  // The cast goes through IAbstractRenderableModifier to choose the IModifierData base that is
  // published; the output is this modifier, not the plasma.
  m_COutputs.push_back(static_cast<IModifierData*>(static_cast<vantor::IAbstractRenderableModifier*>(this)));
  m_pRenderable = static_cast<vantor::Renderable*>(&m_Plasma);

  CMVGizmo* pBlending = new CMVGizmo("Blending");
  m_CParamBlock.Append(pBlending);
  pBlending->Append(new CMVParam(&m_CAlphaEnable, "Alpha Enable", new Callback(this, &CPlasmaModifier::OnBlendingChanged)));
  pBlending->Append(new CMVParam(&m_CBlendOp, "Blending Op", new Callback(this, &CPlasmaModifier::OnBlendingChanged)));
  pBlending->Append(new CMVParam(&m_CSourceBlend, "Source Blend", new Callback(this, &CPlasmaModifier::OnBlendingChanged)));
  pBlending->Append(new CMVParam(&m_CDestBlend, "Dest Blend", new Callback(this, &CPlasmaModifier::OnBlendingChanged)));

  CMVGizmo* pAddressing = new CMVGizmo("Texture Addressing");
  m_CParamBlock.Append(pAddressing);
  pAddressing->Append(new CMVParam(&m_CAddressU, "U-Addressing", new Callback(this, &CPlasmaModifier::OnAddressingChanged)));
  pAddressing->Append(new CMVParam(&m_CAddressV, "V-Addressing", new Callback(this, &CPlasmaModifier::OnAddressingChanged)));

  CMVGizmo* pParameters = new CMVGizmo("Parameters");
  m_CParamBlock.Append(pParameters);
  pParameters->Append(new CMVParam(&m_CAmplitude, "Amplitude", new Callback(this, &CPlasmaModifier::OnAmplitudeChanged)));
  pParameters->Append(new CMVParam(&m_CFrequency, "Frequency", new Callback(this, &CPlasmaModifier::OnFrequencyChanged)));
  pParameters->Append(new CMVParam(&m_CPhase, "Phase", new Callback(this, &CPlasmaModifier::OnPhaseChanged)));
  pParameters->Append(new CMVParam(&m_CType, "Type", new Callback(this, &CPlasmaModifier::OnTypeChanged)));
  // "Dimesion" as the parameter has always been spelled; keep.
  pParameters->Append(
      new CMVParam(&m_CDimension, "Dimesion(costly!)", new Callback(this, &CPlasmaModifier::OnDimensionChanged)));

  CMVGizmo* pFishEye = new CMVGizmo("Fish Eye");
  m_CParamBlock.Append(pFishEye);
  pFishEye->Append(new CMVParam(&m_CRadius, "Radius", new Callback(this, &CPlasmaModifier::OnRadiusChanged)));
}

CPlasmaModifier::~CPlasmaModifier() {
  // The base must not reach the plasma once the member is gone.
  m_pEffect = nullptr;
  // m_Plasma is destroyed after this body but before the EffectModifier destructor runs, so both
  // pointers have to be cleared here.
  m_pRenderable = nullptr;
}

const CMVString* CPlasmaModifier::GetTypeName() {
  static const CMVString s_CTypeName("Effects\\Plasma");
  return &s_CTypeName;
}

void CPlasmaModifier::OnAmplitudeChanged() { m_Plasma.m_fAmplitude = m_CAmplitude.GetValue(); }
void CPlasmaModifier::OnFrequencyChanged() { m_Plasma.m_fFrequency = m_CFrequency.GetValue(); }
void CPlasmaModifier::OnPhaseChanged() { m_Plasma.m_fPhase = m_CPhase.GetValue(); }
void CPlasmaModifier::OnTypeChanged() { m_Plasma.SetDistortionType(m_CType.GetValue()); }
void CPlasmaModifier::OnRadiusChanged() { m_Plasma.m_fRadius = m_CRadius.GetValue(); }
void CPlasmaModifier::OnDimensionChanged() { m_Plasma.SetGridSize(m_CDimension.GetValue()); }

// A change to one of the four blending parameters sends all four, so the first change also hands
// over the current values of the other three.
void CPlasmaModifier::OnBlendingChanged() {
  m_Plasma.SetAlphaBlend(m_CAlphaEnable.GetValue());
  m_Plasma.m_iBlendOp = m_CBlendOp.GetValue();
  m_Plasma.m_iSrcBlend = m_CSourceBlend.GetValue();
  m_Plasma.m_iDestBlend = m_CDestBlend.GetValue();
}

// Both axes are written whichever one changed; the other just receives its current parameter
// value.
void CPlasmaModifier::OnAddressingChanged() {
  m_Plasma.m_iAddressU = m_CAddressU.GetValue();
  m_Plasma.m_iAddressV = m_CAddressV.GetValue();
}
