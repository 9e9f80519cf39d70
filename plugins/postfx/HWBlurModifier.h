// The convolution blur and glare modifiers.
// CHWBlurModifier ("Effects\Convolution Blur"): drives a vantor::HWBlur (256 x 256) that
//   reads the render target on input 0 (a "RenderTexture" modifier's, see EffectModifier.h)
//   and is itself the output, a renderable modifier whose drawable is the blur. Parameters
//   after "Basic Effect Parameters": "Parameters" ("Num Passes" 5 [0,100], "Kernel Weight
//   A".."D" 0.25 and "E".."H" 0.125 [0,2.0], "Shader" "Pixel shader 1.1" / "Pixel shader
//   2.0") and "Alpha Blending" ("Alpha blend Enable" true, the blend factor and operation
//   lists at "Src Alpha", "Inv Src Alpha", "Add"); any change re-applies all of them
//   (ApplyParams), and so does construction.
// CGlareModifier ("Effects\Glare"): the same blur in glare mode ("glare.vsh" whatever
//   "Shader" says), drawn over what the frame holds so far: it takes no input. Its group
//   "Glare" ("Glare Intensity" 0.8, "Left/Right" and "Up/Down sampling modifier" 0,
//   "Subtract Col" transparent black) reaches the blur at its first change (OnGlareChanged:
//   the sampling modifiers, and the colour "Subtract Col" x (1 - intensity)).
// Refuses: connecting anything to a glare only shows a message box; the slot stays empty
//   and no skip flag changes (the connecting command still succeeds).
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
class CGlareModifier;
MV_TYPE_NAME(CHWBlurModifier, "class CHWBlurModifier")
MV_TYPE_NAME(CGlareModifier, "class CGlareModifier")

class CHWBlurModifier : public EffectModifier {
 public:
  enum { WEIGHTS = 8 };

  explicit CHWBlurModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CHWBlurModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  void ApplyParams();

  vantor::HWBlur m_HWBlur;
  Morvek::Data::CMVObject<int, int> m_CNumPasses;
  Morvek::Data::CMVEnum m_CShader;
  Morvek::Data::CMVObject<float, float> m_CWeights[WEIGHTS];
  Morvek::Data::CMVEnum m_CSourceBlend;
  Morvek::Data::CMVEnum m_CDestBlend;
  Morvek::Data::CMVEnum m_CBlendOp;
  Morvek::Data::CMVObject<bool, bool> m_CAlphaBlend;
};

class CGlareModifier : public CHWBlurModifier {
 public:
  explicit CGlareModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CGlareModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  // Shows why a glare takes no input and stores nothing.
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;
  void OnGlareChanged();

  Morvek::Data::CMVObject<float, float> m_CGlareIntensity;
  Morvek::Data::CMVObject<float, float> m_CLeftRight;
  Morvek::Data::CMVObject<float, float> m_CUpDown;
  vantor::Color m_CSubtractColor;
};
