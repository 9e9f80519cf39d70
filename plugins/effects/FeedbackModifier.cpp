/*
 * Exposes the fade and zoom settings of a feedback effect as parameters. The constructor registers
 * the object as its own effect and ties the three parameters to one handler. OnParamChanged then
 * sends the full set to the effect, whichever of them changed.
 */
#include "plugins/effects/FeedbackModifier.h"

#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {
typedef CMVMethodPtr<CFeedbackModifier> Callback;
}  // namespace

CFeedbackModifier::CFeedbackModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : vantor::Feedback(), EffectModifier(pFactory), m_CAlphaStep(0.98f), m_CZoomStep(0.01f), m_CZoomEnabled(false) {
  m_pEffect = static_cast<vantor::IEffect*>(this);
  CMVGizmo* pParameters = new CMVGizmo("Parameters");
  m_CParamBlock.Append(pParameters);
  pParameters->Append(
      new CMVParam(&m_CAlphaStep, "Alpha step", new Callback(this, &CFeedbackModifier::OnParamChanged), "[0.0,1.0]"));
  pParameters->Append(
      new CMVParam(&m_CZoomStep, "Zoom step", new Callback(this, &CFeedbackModifier::OnParamChanged), "[0.0,1.0]"));
  pParameters->Append(new CMVParam(&m_CZoomEnabled, "Zoom enabled", new Callback(this, &CFeedbackModifier::OnParamChanged)));
}

CFeedbackModifier::~CFeedbackModifier() {}

const CMVString* CFeedbackModifier::GetTypeName() {
  static const CMVString s_CTypeName("Effects\\Feedback");
  return &s_CTypeName;
}

void CFeedbackModifier::OnParamChanged() {
  // SetAlphaStep also takes the zoom switch, so toggling zoom has to resend the alpha step: from
  // the starting values, switching zoom on calls SetAlphaStep(0.98f, true).
  SetAlphaStep(m_CAlphaStep.GetValue(), m_CZoomEnabled.GetValue());
  SetZoomStep(m_CZoomStep.GetValue());
  m_bZoom = m_CZoomEnabled.GetValue();
}
