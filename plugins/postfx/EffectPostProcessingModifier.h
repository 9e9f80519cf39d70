// CEffectPostProcessingModifier ("Effects\Post Processing"): runs an effect file (".fx") as a
//   full-screen pass through a vantor::EffectFilePostProcessor (512 x 512) over the render
//   target on input 0, or, without one, over what the back buffer holds so far. Parameters
//   after "Basic Effect Parameters": "General" ("Filename", "Scratch Texture Width" and
//   "Height" 512 [1,2048], "Match Scratch Texture to BB Size" true) and "FX Parameters", a
//   container rebuilt by each "Filename": "techniques" (the technique names by index, when
//   the effect has any), then the effect's parameters in the material's order, texture
//   parameters other than INPUT_TEXTURE as new image file names (setting one loads the image
//   into that effect parameter), the others as the FX material's own parameters.
//   The ps 2.0 blur (HWBlur20Modifier.h) derives from it.
// Choices: technique names of an earlier effect under keys the new one does not reuse stay
//   in "techniques", as the editor has always listed them; the post-processor draws nothing
//   for such an index. File-name parameters made for earlier effects stay alive until the
//   modifier goes: nothing can reach them but the modifier's own lists, so keeping them
//   costs only memory.
//   Parameters dropped from "FX Parameters" by a reload lose their controller first, since
//   the effect's own parameters are deleted with the old effect.
// Failures: a failing load (missing file, compiler messages) fails the "Filename" command with
//   the FX material's exception and leaves the old effect, its technique and its "FX
//   Parameters" as they were ("Filename" reads the new name); an effect without INPUT_TEXTURE refuses a
//   render texture with CMVException "Unexpected: FX postprocessor could not find needed
//   parameter \"INPUT TEXTURE\" on effect."; an image that cannot be loaded fails the
//   parameter command with the texture manager's exception.
// Ownership: the effect, the techniques parameter and the file-name parameters and values are
//   the modifier's; the effect's own parameters belong to its FX material.
// Threads: callbacks and message boxes on the command thread, Update on the frame thread.
#pragma once

#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"
#include "plugins/base/EffectModifier.h"
#include "plugins/postfx/FXParameterHost.h"

namespace vantor {
class EffectFilePostProcessor;
}  // namespace vantor

class CEffectPostProcessingModifier;
MV_TYPE_NAME(CEffectPostProcessingModifier, "class CEffectPostProcessingModifier")

class CEffectPostProcessingModifier : public EffectModifier, public CFXParameterHost {
 public:
  explicit CEffectPostProcessingModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CEffectPostProcessingModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Update(const int* piTimeMs) override;

  void OnFileChanged();
  void ApplyScratchSize();
  void OnTechniqueChanged() override;

  // The post-processor (or the ps 2.0 blur) as the effect-file processor it is.
  vantor::EffectFilePostProcessor* GetPostProcessor() const;

 private:
  Morvek::Data::CMVFileName m_CFileName;
  Morvek::Data::CMVObject<unsigned int, unsigned int> m_CScratchWidth;
  Morvek::Data::CMVObject<unsigned int, unsigned int> m_CScratchHeight;
  Morvek::Data::CMVObject<bool, bool> m_CMatchBackBuffer;
};
