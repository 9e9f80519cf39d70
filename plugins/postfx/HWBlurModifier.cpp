#include "plugins/postfx/HWBlurModifier.h"

#include "demosys/MVParam.h"
#include "engine/core/Material.h"
#include "plugins/postfx/FXParameterPanel.h"

using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using postfxpanel::Callback;

namespace {

const char* const kWeightNames[CHWBlurModifier::WEIGHTS] = {
    "Kernel Weight A", "Kernel Weight B", "Kernel Weight C", "Kernel Weight D",
    "Kernel Weight E", "Kernel Weight F", "Kernel Weight G", "Kernel Weight H",
};
static_assert(sizeof(kWeightNames) / sizeof(kWeightNames[0]) == CHWBlurModifier::WEIGHTS, "one name per weight");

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
