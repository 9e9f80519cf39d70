// vantor::MeshManager: the registry of one scene's meshes by name (a RessourceManager).
// Create (name) makes and registers an empty Mesh of that name and adds its size to the total;
// a registered name is left alone. The scene reader registers the meshes it reads with
// Register (mesh, false) instead. Ownership: the manager deletes its meshes (Clear, destructor),
// which must happen after their mesh instances are gone. Threads: main thread only.
#pragma once

#include "engine/core/Ressource.h"

namespace vantor {

class MeshManager : public RessourceManager {
 public:
  MeshManager() {}
  ~MeshManager() override {}

  void Create(const Morvek::Data::CMVString& CName) override;
};

}  // namespace vantor
