// vantor::SubMeshInstance: one sub-mesh placed by a mesh instance and drawn with a material;
// the drawable the scene files in its render queue (every renderable of the alpha group is
// one, and the queue's distance sorts read its sub-mesh). Built so far: the fields, the
// material, the world matrix (taken from the mesh instance once that exists; until then the
// matrix the owner stores with SetWorldMatrix) and a Render that applies a plain material
// (an FX material is applied by the queue's effect pass) and draws the index buffer it has
// been given from the static or dynamic vertex streams.
// Render draws nothing without an index buffer (buffers come from the mesh instance).
// Ownership: sub-mesh, mesh instance and material are borrowed; the index buffer is held as
//   the renderable base says. Threads: main thread, inside the frame.
#pragma once

#include <d3d9.h>

#include "demosys/MVModifierData.h"
#include "engine/scene/Renderable.h"

namespace vantor {
class SubMeshInstance;
}  // namespace vantor
MV_TYPE_NAME(vantor::SubMeshInstance, "class vantor::SubMeshInstance")

namespace vantor {

class MeshInstance;
class SubMesh;

class SubMeshInstance : public Renderable, public Morvek::DemoSys::CMVModifierData<SubMeshInstance> {
 public:
  SubMeshInstance(SubMesh* pSubMesh, MeshInstance* pMeshInstance, bool bSharesBuffers);
  ~SubMeshInstance() override;

  void Render(float fTime) override;
  D3DMATRIX* GetWorldMatrix(float fTime) override;
  Material* GetMaterial() override { return m_pMaterial; }
  void SetMaterial(Material* pMaterial) override { m_pMaterial = pMaterial; }

  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }

  // The placement used while no mesh instance supplies one.
  void SetWorldMatrix(const D3DMATRIX& World) { m_WorldMatrix = World; }
  SubMesh* GetSubMesh() const { return m_pSubMesh; }

  Material* m_pMaterial;
  SubMesh* m_pSubMesh;
  MeshInstance* m_pMeshInstance;
  bool m_bSharesBuffers;
  float m_fCachedTime;
  D3DMATRIX m_WorldMatrix;

 private:
  SubMeshInstance(const SubMeshInstance&) = delete;
  SubMeshInstance& operator=(const SubMeshInstance&) = delete;
};

}  // namespace vantor
