// CFeedbackModifier ("Effects\Feedback"): an effect modifier that is its own engine effect
// (vantor::Feedback). It reads the render target of a "RenderTexture" modifier, lays the
// faded (optionally zoomed) previous frame over it and shows the result on the back buffer;
// it publishes nothing. "Alpha step", "Zoom step" and "Zoom enabled" reach the effect at
// their change; their defaults are the effect's own, so nothing is applied at construction.
// Failures: none of its own; connection errors are EffectModifier's. Without an input the
//   effect draws nothing.
// Threads: callbacks on the command thread, Update on the frame thread.
#pragma once

#include "engine/effects/Feedback.h"
#include "framework/Data/MVObject.h"
#include "plugins/BuiltInEntityFactory.h"
#include "plugins/base/EffectModifier.h"

class CFeedbackModifier : public vantor::Feedback, public EffectModifier {
 public:
  explicit CFeedbackModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CFeedbackModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  using EffectModifier::SetInput;
  using vantor::Feedback::SetInput;
  using EffectModifier::Update;
  using vantor::Feedback::Update;

  void OnParamChanged();

 private:
  Morvek::Data::CMVObject<float, float> m_CAlphaStep;
  Morvek::Data::CMVObject<float, float> m_CZoomStep;
  Morvek::Data::CMVObject<bool, bool> m_CZoomEnabled;
};

class CFeedbackModifierFactory : public CBuiltInEntityFactory<CFeedbackModifier> {};
