// CHWBlurModifier ("Effects\Convolution Blur"): drives a vantor::HWBlur (256 x 256) that
//   reads the render target on input 0 (a "RenderTexture" modifier's, see EffectModifier.h)
//   and is itself the output, a renderable modifier whose drawable is the blur. Parameters
//   after "Basic Effect Parameters": "Parameters" ("Num Passes" 5 [0,100], "Kernel Weight
//   A".."D" 0.25 and "E".."H" 0.125 [0,2.0], "Shader" "Pixel shader 1.1" / "Pixel shader
//   2.0") and "Alpha Blending" ("Alpha blend Enable" true, the blend factor and operation
//   lists at "Src Alpha", "Inv Src Alpha", "Add"); any change re-applies all of them
//   (ApplyParams), and so does construction. The glare (GlareModifier.h) derives from it.
// Failures: the blur's (HWBlur.h) pass on from Execute.
// Ownership: the blur is a member. Threads: callbacks and the message box on the command
//   thread, Update on the frame thread.
#pragma once

#include "engine/core/Vector.h"
#include "engine/effects/HWBlur.h"
#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "plugins/base/EffectModifier.h"

class CHWBlurModifier;
MV_TYPE_NAME(CHWBlurModifier, "class CHWBlurModifier")

class CHWBlurModifier : public EffectModifier {
 public:
  enum { WEIGHTS = 8 };

  explicit CHWBlurModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CHWBlurModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  void ApplyParams();

  vantor::HWBlur m_HWBlur;

 private:
  Morvek::Data::CMVObject<int, int> m_CNumPasses;
  Morvek::Data::CMVEnum m_CShader;
  Morvek::Data::CMVObject<float, float> m_CWeights[WEIGHTS];
  Morvek::Data::CMVEnum m_CSourceBlend;
  Morvek::Data::CMVEnum m_CDestBlend;
  Morvek::Data::CMVEnum m_CBlendOp;
  Morvek::Data::CMVObject<bool, bool> m_CAlphaBlend;
};
