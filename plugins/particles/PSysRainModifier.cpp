#include "plugins/particles/PSysRainModifier.h"

#include "demosys/MVParam.h"
#include "engine/core/Matrix.h"
#include "engine/particles/PSysRain.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

// ---------------------------------------------------------------- CPSysRainModifier

CPSysRainModifier::CPSysRainModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CParticleSystemModifier(pFactory),
      m_StartWidth(0.04f),
      m_EndWidth(0.03f),
      m_EmissionSpeed(6.0f),
      m_TrailLength(1.3f),
      m_Splash(false),
      m_EmissionHeight(3.0f),
      m_GroundHeight(-1.0f),
      m_RadiusFrom(-4.0f),
      m_RadiusTo(4.0f),
      m_SplashStartSize(0.5f),
      m_SplashEndScale(6.0f) {
  m_pParticleSystem = new vantor::PSysRain();
  UpdateParameters();

  typedef CMVMethodPtr<CPSysRainModifier> Callback;
  CMVGizmo* pRain = new CMVGizmo("Rain Parameters");
  m_CParamBlock.Append(pRain);
  const struct {
    Morvek::Data::IObject* pValue;
    const char* pszName;
  } kRain[] = {
      {&m_StartWidth, "Width at startpoint of rain drop"},
      {&m_EndWidth, "Width at endpoint of rain drop"},
      {&m_EmissionSpeed, "Emission speed"},
      {&m_TrailLength, "Length of trail"},
      {&m_RadiusFrom, "Emission Radius [from]"},
      {&m_RadiusTo, "Emission Radius [to]"},
      {&m_Splash, "Enable Splash"},
      {&m_EmissionHeight, "Height of emission plane"},
      {&m_GroundHeight, "Height of ground plane"},
  };
  for (const auto& r : kRain)
    pRain->Append(new CMVParam(r.pValue, r.pszName, new Callback(this, &CPSysRainModifier::UpdateRain)));

  CMVGizmo* pSplash = new CMVGizmo("Splash");
  m_CParamBlock.Append(pSplash);
  pSplash->Append(new CMVParam(&m_SplashMap, "Splash map", new Callback(this, &CPSysRainModifier::UpdateSplashTextures),
                               kImageFilter));
  pSplash->Append(new CMVParam(&m_SplashAlphaMap, "Splash Alphamap",
                               new Callback(this, &CPSysRainModifier::UpdateSplashTextures), kImageFilter));
  pSplash->Append(
      new CMVParam(&m_SplashStartSize, "Starting splash size", new Callback(this, &CPSysRainModifier::UpdateSplashSize)));
  pSplash->Append(
      new CMVParam(&m_SplashEndScale, "Ending splash size", new Callback(this, &CPSysRainModifier::UpdateSplashSize)));

  Publish(m_pParticleSystem);
}

CPSysRainModifier::~CPSysRainModifier() {}

const CMVString* CPSysRainModifier::GetTypeName() {
  static const CMVString s_CTypeName("PSys\\Particle System (Rain)");
  return &s_CTypeName;
}

void CPSysRainModifier::UpdateRain() {
  vantor::PSysRain* pRain = static_cast<vantor::PSysRain*>(m_pParticleSystem);
  if (!pRain) return;
  pRain->SetDropWidths(m_StartWidth.GetValue(), m_EndWidth.GetValue());
  pRain->SetEmissionSpeed(m_EmissionSpeed.GetValue());
  pRain->SetTrailLength(m_TrailLength.GetValue());
  pRain->EnableSplash(m_Splash.GetValue());
  pRain->SetEmissionRadius(m_RadiusFrom.GetValue(), m_RadiusTo.GetValue());
  pRain->SetEmissionHeight(m_EmissionHeight.GetValue());
  pRain->SetGroundHeight(m_GroundHeight.GetValue());
}

void CPSysRainModifier::UpdateSplashSize() {
  vantor::PSysRain* pRain = static_cast<vantor::PSysRain*>(m_pParticleSystem);
  if (pRain) pRain->SetSplashSizes(m_SplashStartSize.GetValue(), m_SplashEndScale.GetValue());
}

void CPSysRainModifier::UpdateSplashTextures() {
  vantor::PSysRain* pRain = static_cast<vantor::PSysRain*>(m_pParticleSystem);
  if (pRain) pRain->SetSplashMaps(m_SplashMap, m_SplashAlphaMap);
}

// ---------------------------------------------------------------- CPSysSplashModifier

CPSysSplashModifier::CPSysSplashModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CParticleSystemModifier(pFactory), m_EndScale(6.0f), m_FadeOut(true), m_EmissionHeight(0.0f), m_EmissionRadius(0.0f) {
  vantor::PSysSplash* pSplash = new vantor::PSysSplash();
  m_pParticleSystem = pSplash;
  m_EmissionRate.SetValue(124.0f);
  m_ParticleCount.SetValue(360);
  m_LifeMin.SetValue(0.3f);
  m_LifeMax.SetValue(0.5f);
  m_EmissionHeight.SetValue(0.0f);
  m_EmissionRadius.SetValue(10.0f);
  pSplash->SetEmit(true);
  UpdateParameters();
  UpdateSplash();

  typedef CMVMethodPtr<CPSysSplashModifier> Callback;
  CMVGizmo* pGroup = new CMVGizmo("Splash");
  m_CParamBlock.Append(pGroup);
  pGroup->Append(new CMVParam(&m_EndScale, "Ending splash size", new Callback(this, &CPSysSplashModifier::UpdateSplash)));
  pGroup->Append(
      new CMVParam(&m_FadeOut, "Enable fading/scaling out", new Callback(this, &CPSysSplashModifier::UpdateSplash)));
  pGroup->Append(
      new CMVParam(&m_EmissionRadius, "Emission Radius", new Callback(this, &CPSysSplashModifier::UpdateSplash)));
  pGroup->Append(new CMVParam(&m_EmissionHeight, "Height of emission plane",
                              new Callback(this, &CPSysSplashModifier::UpdateSplash)));
  Publish(pSplash);
}

CPSysSplashModifier::~CPSysSplashModifier() {}

const CMVString* CPSysSplashModifier::GetTypeName() {
  static const CMVString s_CTypeName("PSys\\Particle System (Splash)");
  return &s_CTypeName;
}

void CPSysSplashModifier::UpdateSplash() {
  vantor::PSysSplash* pSplash = static_cast<vantor::PSysSplash*>(m_pParticleSystem);
  if (!pSplash) return;
  const float R = m_EmissionRadius.GetValue();
  const float H = m_EmissionHeight.GetValue();
  pSplash->SetSize(m_Size.GetValue());
  pSplash->SetEndScale(m_EndScale.GetValue());
  pSplash->SetFadeOut(m_FadeOut.GetValue());
  pSplash->SetScaleOut(m_FadeOut.GetValue());
  pSplash->SetPositionSpread(vantor::Vector(R, H, R));
  pSplash->SetEmissionPlane(vantor::Plane(H));
}
