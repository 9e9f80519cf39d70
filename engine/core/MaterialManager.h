// Material registries (namespace vantor): MaterialManager, the registry each loaded scene owns
// (its importer fills it with Register), and MaterialManagerSingleton, the program's own.
// Create (name) enters a new, unloaded vantor::Material of that name; a name already
// registered throws CMVException "[vantor][MaterialManager]: Material <name> has already been
// registered. Not creating." and leaves the registered material untouched.
// Ownership: as every RessourceManager, the registry owns and deletes what it holds.
// Threads: none of its own; main thread, or the command thread under the editor lock.
#pragma once

#include "engine/core/Material.h"
#include "engine/core/Ressource.h"

namespace vantor {

class MaterialManager : public RessourceManager {
 public:
  MaterialManager() {}
  void Create(const Morvek::Data::CMVString& CName) override;
};

class MaterialManagerSingleton : public MaterialManager {
 public:
  // Made on the first call; the engine's shutdown deletes it, after which a call makes a
  // new, empty one.
  static MaterialManagerSingleton* GetInstance();
  ~MaterialManagerSingleton() override;

 private:
  MaterialManagerSingleton() {}
  static MaterialManagerSingleton* s_pInstance;
};

}  // namespace vantor
