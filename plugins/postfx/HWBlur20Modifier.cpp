#include "plugins/postfx/HWBlur20Modifier.h"

#include <d3dx9.h>

#include "demosys/MVParam.h"
#include "engine/effects/HWBlur.h"
#include "plugins/postfx/FXParameterPanel.h"

using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

using postfxpanel::Callback;

CHWBlur20Modifier::CHWBlur20Modifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CEffectPostProcessingModifier(pFactory), m_pHWBlur20(nullptr), m_CNumPasses(5), m_CBlendLastPass(false) {
  delete m_pEffect;
  m_pEffect = nullptr;
  m_pHWBlur20 = new vantor::HWBlur20(256, 256);
  m_pEffect = m_pHWBlur20;
  m_COutputs.push_back(static_cast<vantor::IAbstractRenderableModifier*>(this));
  m_pRenderable = static_cast<vantor::Renderable*>(m_pHWBlur20);

  CMVGizmo* pParameters = new CMVGizmo("Parameters");
  pParameters->Append(
      new CMVParam(&m_CNumPasses, "Num Passes", Callback(this, &CHWBlur20Modifier::OnPassesChanged), "[0,100]"));
  m_CParamBlock.Append(pParameters);
  FillBlendEnums(&m_CSourceBlend, &m_CDestBlend, &m_CBlendOp);
  m_pHWBlur20->SetPasses(5);

  CMVGizmo* pBlending = new CMVGizmo("Blending");
  pBlending->Append(
      new CMVParam(&m_CBlendLastPass, "Alpha Blend with last pass", Callback(this, &CHWBlur20Modifier::OnBlendChanged)));
  pBlending->Append(new CMVParam(&m_CSourceBlend, "Source Blend", Callback(this, &CHWBlur20Modifier::OnBlendChanged)));
  pBlending->Append(new CMVParam(&m_CDestBlend, "Dest Blend", Callback(this, &CHWBlur20Modifier::OnBlendChanged)));
  pBlending->Append(new CMVParam(&m_CBlendOp, "Blend Op", Callback(this, &CHWBlur20Modifier::OnBlendChanged)));
  m_CParamBlock.Append(pBlending);

  m_CBlendLastPass.SetValue(false);
  m_CBlendOp.SetValue(D3DBLENDOP_ADD);
  m_CSourceBlend.SetValue(D3DBLEND_ONE);
  m_CDestBlend.SetValue(D3DBLEND_ONE);
  m_pHWBlur20->SetBlend(D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE);
  m_pHWBlur20->SetAlphaBlendWithLastPass(false);
}

CHWBlur20Modifier::~CHWBlur20Modifier() { m_pHWBlur20 = nullptr; }

const CMVString* CHWBlur20Modifier::GetTypeName() {
  static const CMVString s_CTypeName("Effects\\Convolution Blur (ps 2.0)");
  return &s_CTypeName;
}

void CHWBlur20Modifier::OnPassesChanged() {
  if (m_pEffect && m_pHWBlur20) m_pHWBlur20->SetPasses(m_CNumPasses.GetValue());
}

void CHWBlur20Modifier::OnBlendChanged() {
  if (!m_pEffect || !m_pHWBlur20) return;
  m_pHWBlur20->SetBlend(m_CBlendOp.GetValue(), m_CSourceBlend.GetValue(), m_CDestBlend.GetValue());
  m_pHWBlur20->SetAlphaBlendWithLastPass(m_CBlendLastPass.GetValue());
}
