// MixerModifier ("Effects\Mixer"): owns a vantor::Mixer that blends the render targets on
// its two inputs (each a "RenderTexture" modifier's) through the effect file "General" ›
// "Filename" names, and hosts the mixer's material as an FX material host
// (FXMatHostingModifier.h). Execute runs its skipped producers, then draws the mix with the
// timeline time in seconds.
// Failures: an effect that fails to load fails the "Filename" command with the FX material's
//   exception, "FX Parameters" emptied first (the old effect's parameters are gone). An input
//   whose producer is no render-texture modifier fails the connection with CMVException
//   "UpdateEnabled could not access the input expected of type RenderTextureModifier."
//   (input, target and skip flag are already set then).
// Ownership: the mixer is the modifier's; the inputs' targets belong to their producers.
// Threads: callbacks and message boxes on the command thread, Execute on the frame thread.
#pragma once

#include "framework/common/MVString.h"
#include "plugins/postfx/FXMatHostingModifier.h"

namespace vantor {
class Mixer;
class RenderTarget;
}  // namespace vantor

class MixerModifier;
MV_TYPE_NAME(MixerModifier, "class MixerModifier")

class MixerModifier : public CFXMatHostingModifierStub {
 public:
  explicit MixerModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~MixerModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;
  void UpdateEnabled(unsigned int uIndex);
  void OnFilenameChanged();

  vantor::Mixer* GetMixer() const { return m_pMixer; }

  vantor::Mixer* m_pMixer;
  vantor::RenderTarget* m_pInputTargets[2];
  // The modifiers that made the two inputs, skipped while connected.
  Morvek::DemoSys::IEntity* m_pInputProducers[2];

 private:
  Morvek::Data::CMVFileName m_CFileName;
};
