// CResourceManagerModifierData: a resource manager (borrowed) carried along a connection
// ("class CResourceManagerModifierData"); the scene modifier publishes its scene's material
// manager this way and makes a new one with every load.
// CMaterialManagerModifier ("Misc\Material Manager"): takes such data on its one input and
// publishes every material of the manager, in the manager's name order (ignoring case), as
// its outputs ("class vantor::Material", FX materials as their material part), so that
// material modifiers can be connected to single materials of a scene. No parameters; the
// complex never executes it (skip flag set at construction).
// Refuses: data whose manager is not a material manager: CMVException "Connection refused:
//   the resource manager is not managing materials." (no outputs, no manager kept).
// Null data (disconnecting) empties the outputs. Ownership: the manager and the materials
//   are the scene's; the complex empties this input, and so the outputs, before the scene
//   goes (a reload connects it to the new manager). Threads: command thread under the
//   editor lock.
#pragma once

#include "demosys/MVModifier.h"
#include "demosys/MVModifierData.h"

namespace vantor {
class MaterialManager;
class RessourceManager;
}  // namespace vantor

class CResourceManagerModifierData;
class CMaterialManagerModifier;
MV_TYPE_NAME(CResourceManagerModifierData, "class CResourceManagerModifierData")
MV_TYPE_NAME(CMaterialManagerModifier, "class CMaterialManagerModifier")

class CResourceManagerModifierData : public Morvek::DemoSys::CMVModifierData<CResourceManagerModifierData> {
 public:
  explicit CResourceManagerModifierData(vantor::RessourceManager* pManager) : m_pResourceManager(pManager) {}
  ~CResourceManagerModifierData() override {}

  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
  vantor::RessourceManager* GetResourceManager() const { return m_pResourceManager; }

  vantor::RessourceManager* m_pResourceManager;
};

class CMaterialManagerModifier : public Morvek::DemoSys::CMVModifier<CMaterialManagerModifier> {
 public:
  explicit CMaterialManagerModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CMaterialManagerModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
  bool Execute(const int* piTimeMs) override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  vantor::MaterialManager* m_pMaterialManager;
};
