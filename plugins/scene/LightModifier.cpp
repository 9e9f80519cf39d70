/*
 * Edits one light of a scene through parameters. Connecting reads the light's colours and position
 * into the parameters; colour, multiplier and switch edits are then written straight to the light
 * by their callbacks. Position edits only raise a flag, and the next Execute that has a light
 * writes all three coordinates and lowers it. The colour parameters hold the unscaled values,
 * while the light receives their product with the multiplier.
 */
#include "plugins/scene/LightModifier.h"

#include "demosys/MVParam.h"
#include "engine/scene/Light.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {

// A plain channel-by-channel copy without any scaling, so it is not the inverse of ToLight unless
// the multiplier is 1.
vantor::Color FromLight(const D3DCOLORVALUE& CValue) { return vantor::Color(CValue.r, CValue.g, CValue.b, CValue.a); }

void ToLight(D3DCOLORVALUE& CTarget, const vantor::Color& CColor, float fMultiplier) {
  // Alpha is scaled with the rest: (0.5, 0.25, 0.1, 1) times 0.5 gives (0.25, 0.125, 0.05, 0.5). A
  // negative multiplier, which the parameter's range permits, turns positive channels negative.
  const vantor::Color CScaled = CColor * fMultiplier;
  CTarget.r = CScaled.r;
  CTarget.g = CScaled.g;
  CTarget.b = CScaled.b;
  CTarget.a = CScaled.a;
}

}  // namespace

CLightModifier::CLightModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CLightModifier>(pFactory),
      m_pLight(nullptr),
      m_bPositionChanged(false),
      m_CEnabled(true),
      m_CXPos(0.0f),
      m_CYPos(0.0f),
      m_CZPos(0.0f),
      m_CMultiplier(1.0f),
      m_CDiffuse(0.0f, 0.0f, 0.0f, 0.0f),
      m_CAmbient(0.0f, 0.0f, 0.0f, 0.0f),
      m_CSpecular(0.0f, 0.0f, 0.0f, 0.0f) {
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::Light>());

  CMVGizmo* pGeneral = new CMVGizmo("General");
  pGeneral->Append(new CMVParam(&m_CName, "Name"));
  pGeneral->Append(
      new CMVParam(&m_CEnabled, "Enabled", new CMVMethodPtr<CLightModifier>(this, &CLightModifier::OnEnabledChanged)));
  pGeneral->Append(new CMVParam(&m_CMultiplier, "Multiplier",
                                new CMVMethodPtr<CLightModifier>(this, &CLightModifier::OnMultiplierChanged),
                                "[-100.000,100.000]"));
  m_CParamBlock.Append(pGeneral);

  CMVGizmo* pPosition = new CMVGizmo("Position");
  // All three axes share one callback, as it only has to note that something moved.
  pPosition->Append(
      new CMVParam(&m_CXPos, "X-Pos", new CMVMethodPtr<CLightModifier>(this, &CLightModifier::OnPositionChanged)));
  pPosition->Append(
      new CMVParam(&m_CYPos, "Y-Pos", new CMVMethodPtr<CLightModifier>(this, &CLightModifier::OnPositionChanged)));
  pPosition->Append(
      new CMVParam(&m_CZPos, "Z-Pos", new CMVMethodPtr<CLightModifier>(this, &CLightModifier::OnPositionChanged)));
  m_CParamBlock.Append(pPosition);

  CMVGizmo* pColors = new CMVGizmo("Color Components");
  pColors->Append(
      new CMVParam(&m_CDiffuse, "Diffuse", new CMVMethodPtr<CLightModifier>(this, &CLightModifier::OnDiffuseChanged)));
  pColors->Append(
      new CMVParam(&m_CAmbient, "Ambient", new CMVMethodPtr<CLightModifier>(this, &CLightModifier::OnAmbientChanged)));
  pColors->Append(new CMVParam(&m_CSpecular, "Specular",
                               new CMVMethodPtr<CLightModifier>(this, &CLightModifier::OnSpecularChanged)));
  m_CParamBlock.Append(pColors);
}

CLightModifier::~CLightModifier() {}

const Morvek::Data::CMVString* CLightModifier::GetTypeName() {
  static const Morvek::Data::CMVString s_CTypeName("Scene Part\\Light");
  return &s_CTypeName;
}

void CLightModifier::SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) {
  Morvek::DemoSys::CMVModifier<CLightModifier>::SetInput(uIndex, pData);
  // Data of another type gives null, just like a disconnect.
  m_pLight = pData ? dynamic_cast<vantor::Light*>(pData) : nullptr;
  // Without a light the parameters keep the values they had last.
  if (!m_pLight) return;
  m_CName = m_pLight->m_Name;
  m_CDiffuse = FromLight(m_pLight->Diffuse);
  m_CAmbient = FromLight(m_pLight->Ambient);
  m_CSpecular = FromLight(m_pLight->Specular);
  // If a position change is still pending from before, the next Execute writes back the values
  // loaded here, unless they are edited in between.
  m_CXPos.SetValue(m_pLight->Position.x);
  m_CYPos.SetValue(m_pLight->Position.y);
  m_CZPos.SetValue(m_pLight->Position.z);
}

vantor::Light* CLightModifier::Light() {
  return m_pLight;
}

bool CLightModifier::Execute(const int*) {
  // While the flag is down the light's position is not touched, so movement coming from elsewhere
  // is not overwritten.
  if (Light() && m_bPositionChanged) {
    m_pLight->Position.x = m_CXPos.GetValue();
    m_pLight->Position.y = m_CYPos.GetValue();
    m_pLight->Position.z = m_CZPos.GetValue();
    // Lowered only after a write, so a change made without a light waits until one is connected.
    m_bPositionChanged = false;
  }
  return true;
}

void CLightModifier::OnDiffuseChanged() {
  if (Light()) ToLight(m_pLight->Diffuse, m_CDiffuse, m_CMultiplier.GetValue());
}

void CLightModifier::OnAmbientChanged() {
  if (Light()) ToLight(m_pLight->Ambient, m_CAmbient, m_CMultiplier.GetValue());
}

void CLightModifier::OnSpecularChanged() {
  if (Light()) ToLight(m_pLight->Specular, m_CSpecular, m_CMultiplier.GetValue());
}

// Each colour is recomputed from its unscaled parameter, so multipliers do not compound: a diffuse
// red of 0.4 gives 0.8 at multiplier 2 and then 1.2 at 3, not 2.4.
void CLightModifier::OnMultiplierChanged() {
  OnDiffuseChanged();
  OnAmbientChanged();
  OnSpecularChanged();
}

void CLightModifier::OnEnabledChanged() {
  if (Light()) m_pLight->m_bEnabled = m_CEnabled.GetValue();
}

// Needs no light. Changing X, Y and Z between two frames leads to a single write.
void CLightModifier::OnPositionChanged() { m_bPositionChanged = true; }
