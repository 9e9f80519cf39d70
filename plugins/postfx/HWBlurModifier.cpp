#include "plugins/postfx/HWBlurModifier.h"

#include "demosys/MVParam.h"
#include "engine/core/Material.h"
#include "framework/common/MVMethodPtr.h"
#include "framework/gui/MVMessageBox.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {

const char* const kWeightNames[CHWBlurModifier::WEIGHTS] = {
    "Kernel Weight A", "Kernel Weight B", "Kernel Weight C", "Kernel Weight D",
    "Kernel Weight E", "Kernel Weight F", "Kernel Weight G", "Kernel Weight H",
};
static_assert(sizeof(kWeightNames) / sizeof(kWeightNames[0]) == CHWBlurModifier::WEIGHTS, "one name per weight");

const char kGlareText[] =
    "The Glare modifier does not work on rendertextures but the backbuffer. Create a glare modifier and place it in the "
    "timeline down to what level you whish to glare your complexes.";  // "whish" as the box has always read; keep

template <class T>
CMVMethodPtr<T>* Callback(T* pTarget, void (T::*pfnMethod)()) {
  return new CMVMethodPtr<T>(pTarget, pfnMethod);
}

}  // namespace

// ---------------------------------------------------------------- CHWBlurModifier

CHWBlurModifier::CHWBlurModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : EffectModifier(pFactory),
      m_HWBlur(256, 256),
      m_CNumPasses(5),
      m_CAlphaBlend(true) {
  for (int i = 0; i < WEIGHTS; ++i) m_CWeights[i].SetValue(i < 4 ? 0.25f : 0.125f);
  m_pEffect = &m_HWBlur;
  m_HWBlur.SetAlphaBlend(true);
  m_HWBlur.SetGlare(false);
  m_HWBlur.SetColor(vantor::Color(0.0f, 0.0f, 0.0f, 0.0f));
  m_COutputs.push_back(static_cast<vantor::IAbstractRenderableModifier*>(this));
  m_pRenderable = static_cast<vantor::Renderable*>(&m_HWBlur);

  CMVGizmo* pParameters = new CMVGizmo("Parameters");
  pParameters->Append(new CMVParam(&m_CNumPasses, "Num Passes", Callback(this, &CHWBlurModifier::ApplyParams), "[0,100]"));
  for (int i = 0; i < WEIGHTS; ++i)
    pParameters->Append(
        new CMVParam(&m_CWeights[i], kWeightNames[i], Callback(this, &CHWBlurModifier::ApplyParams), "[0,2.0]"));
  pParameters->Append(new CMVParam(&m_CShader, "Shader", Callback(this, &CHWBlurModifier::ApplyParams)));
  m_CParamBlock.Append(pParameters);

  CMVGizmo* pBlending = new CMVGizmo("Alpha Blending");
  pBlending->Append(new CMVParam(&m_CAlphaBlend, "Alpha blend Enable", Callback(this, &CHWBlurModifier::ApplyParams)));
  pBlending->Append(new CMVParam(&m_CSourceBlend, "Source blend mode", Callback(this, &CHWBlurModifier::ApplyParams)));
  pBlending->Append(new CMVParam(&m_CDestBlend, "Dest blend mode", Callback(this, &CHWBlurModifier::ApplyParams)));
  pBlending->Append(new CMVParam(&m_CBlendOp, "Blend operation", Callback(this, &CHWBlurModifier::ApplyParams)));
  m_CParamBlock.Append(pBlending);

  FillBlendEnums(&m_CSourceBlend, &m_CDestBlend, &m_CBlendOp);
  m_CShader.AddName(0, "Pixel shader 1.1");
  m_CShader.AddName(1, "Pixel shader 2.0");
  ApplyParams();
}

CHWBlurModifier::~CHWBlurModifier() {
  // The base forgets the effect before the member it points to is gone.
  m_pEffect = nullptr;
  m_pRenderable = nullptr;
}

const CMVString* CHWBlurModifier::GetTypeName() {
  static const CMVString s_CTypeName("Effects\\Convolution Blur");
  return &s_CTypeName;
}

void CHWBlurModifier::ApplyParams() {
  m_HWBlur.SetNumPasses(static_cast<unsigned short>(m_CNumPasses.GetValue()));
  m_HWBlur.SetKernelWeightsAtoD(m_CWeights[0].GetValue(), m_CWeights[1].GetValue(), m_CWeights[2].GetValue(),
                                m_CWeights[3].GetValue());
  m_HWBlur.SetKernelWeightsEtoH(m_CWeights[4].GetValue(), m_CWeights[5].GetValue(), m_CWeights[6].GetValue(),
                                m_CWeights[7].GetValue());
  m_HWBlur.SetShader(m_CShader.GetValue());
  m_HWBlur.SetAlphaBlend(m_CAlphaBlend.GetValue());
  if (vantor::Material* pMaterial = m_HWBlur.GetMaterial())
    pMaterial->SetBlendMode(static_cast<DWORD>(m_CBlendOp.GetValue()), static_cast<DWORD>(m_CSourceBlend.GetValue()),
                            static_cast<DWORD>(m_CDestBlend.GetValue()));
}

// ---------------------------------------------------------------- CGlareModifier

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
