// Modifiers that publish the parameters of one FX material (an effect file's material) as
// demo parameters inside the container "FX Parameters", so that the editor and controllers
// can drive them. The mixer (MixerModifier.h) is one too.
// CFXMatHostingModifierStub: the base. HostMaterial rebuilds the container: "techniques" (the
//   technique names by index, when the material has any), then every effect parameter in the
//   material's order, texture parameters other than INPUT_TEXTURE as image file names that
//   start with the parameter's current texture name (setting one loads the image into it),
//   the others as the FX material's own parameters.
// CFXMaterialModifier ("Scene Part\FX Material"): hosts the FX material of a scene connected
//   on its one input ("class vantor::fx::FXMaterial"); its complex skips it and Execute does
//   nothing. "General" › "[NOT USED!]" is an effect file name nothing reads.
// Choices: technique names of an earlier material under keys the new one does not reuse stay
//   in "techniques", as the editor has always listed them; choosing one selects nothing.
//   Parameters dropped from "FX Parameters" by a new hosting lose their controller first,
//   since a reloaded effect deletes its old parameters. File-name parameters of earlier
//   hostings stay owned until the modifier goes.
// Failures: exceptions while hosting show their text in a message box; the hosted material
//   then stays as it was. Disconnecting the FX material modifier's input empties "FX
//   Parameters". An image that cannot be loaded fails the parameter command with the
//   texture manager's exception.
// Ownership: the techniques parameter and the file-name parameters and values are the
//   modifier's; the hosted material and its parameters are not.
// Threads: callbacks and message boxes on the command thread, Execute on the frame thread.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "framework/common/MVString.h"
#include "plugins/postfx/FXParameterHost.h"

namespace vantor {
namespace fx {
class FXMaterial;
}  // namespace fx
}  // namespace vantor

class CFXMatHostingModifierStub;
class CFXMaterialModifier;
MV_TYPE_NAME(CFXMatHostingModifierStub, "class CFXMatHostingModifierStub")
MV_TYPE_NAME(CFXMaterialModifier, "class CFXMaterialModifier")

class CFXMatHostingModifierStub : public Morvek::DemoSys::CMVModifier<CFXMatHostingModifierStub>,
                                  public Morvek::DemoSys::CMVAnimatable,
                                  public CFXParameterHost {
 public:
  explicit CFXMatHostingModifierStub(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CFXMatHostingModifierStub() override;

  void HostMaterial(vantor::fx::FXMaterial* pMaterial);
  void OnTechniqueChanged() override;

  vantor::fx::FXMaterial* GetHostedMaterial() const { return m_pHostedMaterial; }

  vantor::fx::FXMaterial* m_pHostedMaterial;

 protected:
  // Builds the container; a CMVException goes to a message box.
  void BuildFromMaterial(vantor::fx::FXMaterial* pMaterial);
};

class CFXMaterialModifier : public CFXMatHostingModifierStub {
 public:
  explicit CFXMaterialModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CFXMaterialModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;
  void OnEffectFileChanged() {}

  vantor::fx::FXMaterial* m_pMaterial;

 private:
  Morvek::Data::CMVFileName m_CEffectFile;
};
