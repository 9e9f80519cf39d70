// vantor::Mesh: the shared, named geometry of a scene: its sub-meshes (one per material, in
// file order), the sum of their face counts, a cast-shadow flag that new mesh instances take
// over, the count of live mesh instances, and the mesh's transform track.
// Record (little-endian): u32 name length L + L name bytes, u32 sub-mesh count N, N sub-mesh
//   records (SubMesh.h), one transform-track record. The serialization context is handed on
//   to the sub-meshes and the track, which pick their packed or plain forms by its name.
// Instance counting logs each change to the debug log; destroying a mesh that still has
//   instances logs an error and destroys it anyway.
// Failures: Deserialize throws CMVException for a record that ends early, a name or a
//   sub-mesh count larger than the stream can hold, or a sub-mesh or track the readers
//   refuse; sub-meshes read before the failure stay with the mesh (deleted with it).
// Ownership: the mesh owns its sub-meshes and track; MeshManager owns its meshes.
// Threads: main thread only.
#pragma once

#include "demosys/MVModifierData.h"
#include "engine/core/Ressource.h"
#include "engine/scene/AnimationController.h"
#include "framework/Data/Serialization/MVSerializable.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVString.h"

namespace vantor {
class Mesh;
}  // namespace vantor
MV_TYPE_NAME(vantor::Mesh, "class vantor::Mesh")

namespace vantor {

class SubMesh;

class Mesh : public Ressource,
             public Morvek::Data::Serialization::CMVSerializable,
             public Morvek::DemoSys::CMVModifierData<Mesh> {
 public:
  explicit Mesh(const Morvek::Data::CMVString& CName);
  ~Mesh() override;

  void Load() override;
  void Unload() override;

  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;

  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
  // The resource name (the registry key), also the modifier data's name.
  Morvek::Data::CMVString* GetName() override { return &(this->Ressource::m_CName); }
  const Morvek::Data::CMVString& GetMeshName() const { return this->Ressource::m_CName; }

  void IncrementInstanceCount();
  void DecrementInstanceCount();

  Morvek::Data::CMVArray<SubMesh*> m_SubMeshes;
  unsigned int m_uiSubMeshCount;
  unsigned int m_uiTotalFaceCount;
  bool m_bCastShadows;
  int m_iInstanceCount;
  AnimationControllerTM m_Track;

 private:
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
};

}  // namespace vantor
