// CMaterialModifier ("Scene Part\Material"): edits one vantor::Material of a loaded scene
// (input 0, "class vantor::Material") while the demo runs: its colours, bump scale, blending
// and its lighting mode, i.e. which pass stages exist (0 ambient, 1 diffuse, 2 bump,
// 3 reflection, 4 specular), which built-in vertex shader each uses and which texture sits
// in which layer. The mode (diffuse, bump, reflection) follows the "... Enabled" parameters;
// connecting reads the mode and the map names back from the material's stages.
// Outputs: four TextureModifierData (diffuse, bump, reflection, alpha; owned) for "Texture"
//   modifiers, then every material connected on input 0 (once per connection).
// Input 1 ("class vantor::Material") makes the edited material's scene draw that material in
//   its place. Refuses, with CMVException: no edited material ("Cannot override material on
//   slot 0 as there is no connection on slot 0"), an edited material of no scene ("The
//   material to be replaced does not seem to belong to any scene.").
// Every callback does nothing while no material is connected on input 0. Reading a map name
//   from a layer a stage lacks throws the stage's exception; a map that cannot be loaded
//   throws the texture manager's; both fail the command. Empty map names are not loaded.
// No per-frame work (Execute returns true). The materials are their scene's: before a scene
//   goes (replaced or destroyed) the complex tells this modifier (LetGoOf), which lets go of
//   the edited material if it is one of them (the callbacks, and the "Texture" modifiers
//   through the texture data, then do nothing) and drops them from the outputs.
//   Disconnecting changes nothing else.
//   The texture data die with this modifier. Threads: command thread under the editor lock.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "engine/core/Vector.h"
#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"
#include "demosys/MVComplex.h"

#include <vector>

namespace vantor {
class Material;
class ShaderStage;
}  // namespace vantor

class TextureModifierData;
class CMaterialModifier;
MV_TYPE_NAME(CMaterialModifier, "class CMaterialModifier")

class CMaterialModifier : public Morvek::DemoSys::CMVModifier<CMaterialModifier>,
                          public Morvek::DemoSys::CMVAnimatable,
                          public Morvek::DemoSys::IDataHolder {
 public:
  explicit CMaterialModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CMaterialModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Execute(const int* piTimeMs) override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;
  // Forgets the edited material and drops the appended materials that go.
  void LetGoOf(const std::function<bool(Morvek::DemoSys::IModifierData*)>& Goes) override;

  // A texture data of this modifier got a new name (kinds 1, 2, 3, 6; others set nothing).
  void OnTextureChanged(const Morvek::Data::CMVString& CName, int iKind);

  void ApplyColours();
  void ApplySpecial();
  void ApplyBlend();
  void ApplyMaps();
  void Rebuild();
  void SyncFromMaterial();

  vantor::Material* m_pMaterial;
  vantor::Material* m_pReplacement;

 private:
  // Parameters (reached by name).
  Morvek::Data::CMVString m_CName;
  vantor::Color m_CAmbient;
  vantor::Color m_CDiffuse;
  vantor::Color m_CSpecular;
  vantor::Color m_CEmissive;
  Morvek::Data::CMVObject<bool, bool> m_CSpecularEnable;
  Morvek::Data::CMVObject<float, float> m_CMixAmount;
  Morvek::Data::CMVObject<float, float> m_CBumpScale;
  Morvek::Data::CMVString m_CDiffuseMap;
  Morvek::Data::CMVObject<bool, bool> m_CDiffuseEnabled;
  Morvek::Data::CMVString m_CBumpMap;
  Morvek::Data::CMVObject<bool, bool> m_CBumpEnabled;
  Morvek::Data::CMVString m_CReflectionMap;
  Morvek::Data::CMVObject<bool, bool> m_CReflectionEnabled;
  Morvek::Data::CMVString m_CAlphaMap;
  Morvek::Data::CMVObject<bool, bool> m_CAlphaEnabled;
  Morvek::Data::CMVEnum m_CSourceBlend;
  Morvek::Data::CMVEnum m_CDestBlend;
  Morvek::Data::CMVEnum m_CBlendOp;

 public:
  // The mode as the last Rebuild left it: which stages this modifier may take away.
  bool m_bPrevDiffuse;
  bool m_bPrevBump;
  bool m_bPrevReflection;
  bool m_bPrevAlpha;

  TextureModifierData* m_pDiffuseData;
  TextureModifierData* m_pBumpData;
  TextureModifierData* m_pReflectionData;
  TextureModifierData* m_pAlphaData;

 private:
  // The edited material, or null.
  vantor::Material* EditedMaterial() const { return m_pMaterial; }
  // The slot of the main stage of the current mode, -1 without one.
  int MainSlot() const;
  void RemoveStage(int iSlot);
  // The map names of the mode (a bit set of diffuse, bump, reflection) from the main stage's
  // layers; a layer the stage lacks throws the stage's exception.
  void ReadMapsBack(vantor::ShaderStage* pMain, int iMode);
  void PublishNames();
};
