// CGlareModifier ("Effects\Glare"): the convolution blur (HWBlurModifier.h) in glare mode
//   ("glare.vsh" whatever "Shader" says), drawn over what the frame holds so far: it takes no
//   input. Its group "Glare" ("Glare Intensity" 0.8, "Left/Right" and "Up/Down sampling
//   modifier" 0, "Subtract Col" transparent black) reaches the blur at its first change
//   (OnGlareChanged: the sampling modifiers, and the colour "Subtract Col" x (1 - intensity)).
// Refuses: connecting anything only shows a message box; the slot stays empty and no skip
//   flag changes (the connecting command still succeeds).
// Failures: the blur's (HWBlur.h) pass on from Execute.
// Ownership: the blur is a member. Threads: callbacks and the message box on the command
//   thread, Update on the frame thread.
#pragma once

#include "engine/core/Vector.h"
#include "framework/Data/MVObject.h"
#include "plugins/postfx/HWBlurModifier.h"

class CGlareModifier;
MV_TYPE_NAME(CGlareModifier, "class CGlareModifier")

class CGlareModifier : public CHWBlurModifier {
 public:
  explicit CGlareModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CGlareModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  // Shows why a glare takes no input and stores nothing.
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;
  void OnGlareChanged();

 private:
  Morvek::Data::CMVObject<float, float> m_CGlareIntensity;
  Morvek::Data::CMVObject<float, float> m_CLeftRight;
  Morvek::Data::CMVObject<float, float> m_CUpDown;
  vantor::Color m_CSubtractColor;
};
