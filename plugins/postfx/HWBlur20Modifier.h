// CHWBlur20Modifier ("Effects\Convolution Blur (ps 2.0)"): the effect post-processor
// (EffectPostProcessingModifier.h) with a vantor::HWBlur20 (256 x 256) whose effect file
// "Filename" names; "Parameters" › "Num Passes" 5 [0,100]; "Blending" ("Alpha Blend with last
// pass" false, "Source Blend" and "Dest Blend" "One", "Blend Op" "Add"). It is its own output
// (a renderable modifier drawing the blur).
// Ownership: the blur is the post-processor's effect. Threads: callbacks on the command
// thread, Update on the frame thread.
#pragma once

#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "plugins/postfx/EffectPostProcessingModifier.h"

namespace vantor {
class HWBlur20;
}  // namespace vantor

class CHWBlur20Modifier;
MV_TYPE_NAME(CHWBlur20Modifier, "class CHWBlur20Modifier")

class CHWBlur20Modifier : public CEffectPostProcessingModifier {
 public:
  explicit CHWBlur20Modifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CHWBlur20Modifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  void OnPassesChanged();
  void OnBlendChanged();

  vantor::HWBlur20* m_pHWBlur20;

 private:
  Morvek::Data::CMVObject<int, int> m_CNumPasses;
  Morvek::Data::CMVEnum m_CSourceBlend;
  Morvek::Data::CMVEnum m_CDestBlend;
  Morvek::Data::CMVEnum m_CBlendOp;
  Morvek::Data::CMVObject<bool, bool> m_CBlendLastPass;
};
