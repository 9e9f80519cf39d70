// CBlurModifier ("Effects\Directional Blur"): an effect modifier that is its own engine
// effect (vantor::Blur). It reads the render target of a "RenderTexture" modifier and blurs
// it onto the back buffer; it publishes nothing.
// "Parameters" ("Type", "Number of passes", "Step") reach the blur lazily: a change only
// marks them, and the next Update applies them once before drawing (also on the first
// frame, so a new modifier draws 20 passes of 0.008 "Radial", not the engine defaults).
// "Blending" ("Source Blend", "Dest Blend") goes to the blur and its material at once; the
// operation stays Add.
// Failures: without an input the blur throws "No input set for blur." out of Update;
//   connection errors are EffectModifier's.
// Threads: callbacks on the command thread, Update on the frame thread.
#pragma once

#include "engine/effects/Blur.h"
#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "plugins/BuiltInEntityFactory.h"
#include "plugins/base/EffectModifier.h"

class CBlurModifier : public vantor::Blur, public EffectModifier {
 public:
  explicit CBlurModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CBlurModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Update(const int* piTimeMs) override;
  using EffectModifier::SetInput;
  using vantor::Blur::SetInput;

  void OnParamsChanged();
  void OnBlendChanged();

  bool m_bParamsApplied;

 private:
  Morvek::Data::CMVObject<int, int> m_CPasses;
  Morvek::Data::CMVObject<float, float> m_CStep;
  Morvek::Data::CMVEnum m_CType;
  Morvek::Data::CMVEnum m_CSourceBlend;
  Morvek::Data::CMVEnum m_CDestBlend;
  Morvek::Data::CMVEnum m_CBlendOp;  // filled with the others, not published
};

class CBlurModifierFactory : public CBuiltInEntityFactory<CBlurModifier> {};
