// Internal to plugins/postfx: the "FX Parameters" container that the effect-hosting modifiers
// (the FX material host, the mixer and the effect post-processor) fill from an FX material.
// CFXParameterHost lists "techniques" (the technique names by index, when the material has
// any) and then every effect parameter in the material's order: texture parameters other than
// INPUT_TEXTURE become image file names (setting one loads the image into that effect
// parameter), the others are listed as the FX material's own parameters.
// What a technique choice does is the modifier's (OnTechniqueChanged). Each modifier appends
// the container to its own parameter block, where its parameters order it.
// Choices: technique names of an earlier material under keys the new one does not reuse stay
//   in "techniques", as the editor has always listed them. Parameters dropped by a new listing
//   lose their controller first, since a reloaded effect deletes its old parameters. File-name
//   parameters of earlier listings stay owned until the host goes: nothing reaches them but
//   the host's own lists, so keeping them costs only memory.
// Ownership: the techniques parameter and the file-name parameters and values are the host's;
//   the material's own parameters are not. Threads: the command thread.
#pragma once

#include "framework/Data/MVEnum.h"
#include "framework/Data/MVParamContainer.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVMethodPtr.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace DemoSys {
class CMVParam;
}  // namespace DemoSys
}  // namespace Morvek

namespace vantor {
namespace fx {
class FXMaterial;
class FXParameter;
}  // namespace fx
}  // namespace vantor

class CFXParameterHost {
 public:
  // Where a new image file name parameter starts: empty, or at the texture name the effect
  // parameter holds now.
  enum class TextureName { Empty, Current };

  virtual ~CFXParameterHost();

  // Called when "techniques" changes.
  virtual void OnTechniqueChanged() = 0;
  // Loads the image an image file name parameter names into its effect parameter.
  void OnTextureNameChanged();

 protected:
  // "FX Parameters" and its "techniques".
  Morvek::Data::CMVParamContainer m_FXParameters;
  Morvek::Data::CMVEnum m_Techniques;

 public:
  // Set by the callback being run (CMethodPtrEx), so OnTextureNameChanged knows its parameter.
  CMethodPtrEx<CFXParameterHost>* m_pCurrentCallback;

 protected:
  explicit CFXParameterHost(TextureName eTextureName);

  // Empties "FX Parameters", detaching controllers from the parameters it listed.
  void ClearFXParameters();
  // Lists the material's techniques and parameters after the ones already listed.
  void ListMaterial(vantor::fx::FXMaterial* pMaterial);

 private:
  Morvek::DemoSys::CMVParam* MakeTextureParam(vantor::fx::FXParameter* pParameter);

  TextureName m_eTextureName;
  // The techniques parameter, the file-name parameters with their values, and what each
  // file-name callback and parameter stand for.
  Morvek::Common::CMVSmartPtr<Morvek::DemoSys::CMVParam> m_pTechniquesParam;
  Morvek::Data::CMVArray<Morvek::Common::CMVSmartPtr<Morvek::Data::IObject>> m_TextureValues;
  Morvek::Data::CMVArray<Morvek::Common::CMVSmartPtr<Morvek::DemoSys::CMVParam>> m_TextureParams;
  Morvek::Data::CMVMap<Morvek::Common::IMethodPtr*, Morvek::DemoSys::CMVParam*,
                       Morvek::Common::Less<Morvek::Common::IMethodPtr*>>
      m_CallbackToParam;
  Morvek::Data::CMVMap<Morvek::DemoSys::CMVParam*, vantor::fx::FXParameter*,
                       Morvek::Common::Less<Morvek::DemoSys::CMVParam*>>
      m_ParamToFXParameter;
};
