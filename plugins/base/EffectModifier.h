// EffectModifier: the base of the screen-effect modifiers (directional blur, feedback,
// convolution blur, glare, post processing, ps 2.0 blur, plasma), and FillBlendEnums, the
// blend-factor and blend-operation lists several modifiers show.
// EffectModifier holds one engine effect (m_pEffect, set by the derived class; borrowed by
// this base) and feeds it the render target on input 0, which must come from a
// "RenderTexture" modifier. Update (time in ms) first executes that modifier when it is
// skipped (so the picture the effect reads is drawn in the same frame), then updates and
// draws the effect with the timeline time in seconds. "Enabled" ("Basic Effect Parameters")
// switches the whole link: off, the render texture stops redirecting (its input draws on the
// back buffer again) and this modifier skips itself.
// While m_pEffect is null the modifier draws nothing and only stores its input.
// Refuses: a render target whose producer is no CRenderTextureModifier throws CMVException
//   "UpdateEnabled could not access the input expected of type RenderTextureModifier." on
//   connecting (the target is then already stored and given to the effect) and on changing
//   "Enabled".
// Destruction clears the skip flag of a render texture still connected (when it exists).
// Threads: SetInput and the callback on the command thread, Update on the frame thread.
#pragma once

#include "plugins/base/AbstractRenderableModifier.h"

namespace Morvek {
namespace Data {
class CMVEnum;
}  // namespace Data
}  // namespace Morvek

namespace vantor {
class IEffect;
class RenderTarget;
}  // namespace vantor

class EffectModifier;
MV_TYPE_NAME(EffectModifier, "class EffectModifier")

class EffectModifier : public vantor::AbstractRenderableModifier<EffectModifier> {
 public:
  explicit EffectModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~EffectModifier() override;

  bool Update(const int* piTimeMs) override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;
  void UpdateEnabled();

  vantor::RenderTarget* m_pInputTarget;
  vantor::IEffect* m_pEffect;

 private:
  Morvek::Data::CMVObject<bool, bool> m_CEnabled;
  // The producer of the connected target, kept so that destruction need not read the target.
  Morvek::DemoSys::IEntity* m_pInputProducer;
};

// The fifteen D3DBLEND names into the source list (keys 1..15), the destination a copy of it;
// source "Src Alpha" (5), destination "Inv Src Alpha" (6); the five D3DBLENDOP names with
// "Add" (1) as the value.
void FillBlendEnums(Morvek::Data::CMVEnum* pSource, Morvek::Data::CMVEnum* pDestination,
                    Morvek::Data::CMVEnum* pOperation);
// The overlay's long names of the same lists ("Source Alpha", "Inverse Source Alpha" ...,
// "Add", "Sub", "Reverse Sub", "Minimum", "Maximum", keys in D3DBLENDOP order), with the same
// source and destination values; the operation's value is left to the caller.
void FillLongBlendEnums(Morvek::Data::CMVEnum* pSource, Morvek::Data::CMVEnum* pDestination,
                        Morvek::Data::CMVEnum* pOperation);
// The five D3DTEXTUREADDRESS names ("Wrap" .. "Mirror Once") into both lists; values left.
void FillAddressEnums(Morvek::Data::CMVEnum* pU, Morvek::Data::CMVEnum* pV);
