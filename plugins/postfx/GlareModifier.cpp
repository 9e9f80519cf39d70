#include "plugins/postfx/GlareModifier.h"

#include "demosys/MVParam.h"
#include "engine/core/Material.h"
#include "framework/gui/MVMessageBox.h"
#include "plugins/postfx/FXParameterPanel.h"

using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using postfxpanel::Callback;

namespace {

const char kGlareText[] =
    "The Glare modifier does not work on rendertextures but the backbuffer. Create a glare modifier and place it in the "
    "timeline down to what level you whish to glare your complexes.";  // "whish" as the box has always read; keep

}  // namespace

CGlareModifier::CGlareModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CHWBlurModifier(pFactory),
      m_CGlareIntensity(0.8f),
      m_CLeftRight(0.0f),
      m_CUpDown(0.0f),
      m_CSubtractColor(0.0f, 0.0f, 0.0f, 0.0f) {
  m_HWBlur.SetGlare(true);
  m_HWBlur.SetAlphaBlend(true);
  m_CGlareIntensity.SetValue(0.8f);
  m_CUpDown.SetValue(0.0f);
  m_CLeftRight.SetValue(0.0f);
  if (vantor::Material* pMaterial = m_HWBlur.GetMaterial())
    if (vantor::ShaderStage* pStage = pMaterial->GetStage(5)) pStage->SetVertexShader("glare.vsh");

  CMVGizmo* pGlare = new CMVGizmo("Glare");
  pGlare->Append(new CMVParam(&m_CGlareIntensity, "Glare Intensity", Callback(this, &CGlareModifier::OnGlareChanged),
                              "[0.0, 1.0]"));
  pGlare->Append(new CMVParam(&m_CLeftRight, "Left/Right sampling modifier",
                              Callback(this, &CGlareModifier::OnGlareChanged), "[0.0,50.0]"));
  pGlare->Append(new CMVParam(&m_CUpDown, "Up/Down sampling modifier", Callback(this, &CGlareModifier::OnGlareChanged),
                              "[0.0,50.0]"));
  pGlare->Append(new CMVParam(&m_CSubtractColor, "Subtract Col", Callback(this, &CGlareModifier::OnGlareChanged)));
  m_CParamBlock.Append(pGlare);
  ApplyParams();
}

CGlareModifier::~CGlareModifier() {}

const CMVString* CGlareModifier::GetTypeName() {
  static const CMVString s_CTypeName("Effects\\Glare");
  return &s_CTypeName;
}

void CGlareModifier::SetInput(unsigned int, Morvek::DemoSys::IModifierData*) {
  Morvek::GUI::CMVMessageBox CBox;
  CBox.Show(kGlareText);
}

void CGlareModifier::OnGlareChanged() {
  m_HWBlur.SetSamplingModifiers(m_CLeftRight.GetValue(), m_CUpDown.GetValue());
  m_HWBlur.SetColor(m_CSubtractColor * (1.0f - m_CGlareIntensity.GetValue()));
}
