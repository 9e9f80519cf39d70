// vantor::SubMeshInstance: one sub-mesh placed by a mesh instance and drawn with a material;
// the drawable the scene files in its render queue (every renderable of the alpha group is
// one, and the queue's distance sorts read its sub-mesh).
// CreateBuffers puts the sub-mesh's key at 0.0 into the Core's shared vertex streams (static
//   set, or reserved room in the dynamic set for a vertex-animated sub-mesh), creates and
//   fills a 16-bit index buffer and the vertex declaration. Clone makes an instance for
//   another mesh instance that shares this one's base vertex and index buffer and never
//   writes the streams. Update refreshes the dynamic streams of an animated sub-mesh (not
//   for sharing instances); Render applies a plain material (an FX material is applied by the
//   queue's effect pass), binds the streams and draws the triangle list. Cull tests the
//   bounding sphere against the camera's frustum (animated sub-meshes are never culled).
// GetWorldMatrix takes the mesh instance's matrix at the time; without a mesh instance, the
//   matrix stored with SetWorldMatrix.
// Own vertices (for a deformer that rewrites positions and normals every frame): the static
//   range is shared by every clone of the instance, so writing it would deform them all.
//   AcquireOwnVertices gives this instance a range of the dynamic streams that it alone draws
//   from (made on the first acquisition and kept for later ones, since the pool never takes
//   ranges back), copies the key at 0.0 into it and draws from it until every acquirer has
//   called ReleaseOwnVertices. Meanwhile Update leaves a vertex-animated sub-mesh's range
//   alone: the deformer owns the vertices. WriteOwnVertices writes positions (and normals,
//   where the sub-mesh has them) into the own range; nothing while none is acquired.
// Failures: a refused index buffer is logged; such an instance draws nothing. Failed stream
//   locks and unlocks are logged and drawing goes on.
// Ownership: sub-mesh, mesh instance and material are borrowed. Each instance holds one
//   reference on the index buffer (shared ones are add-referenced) and owns its declaration.
//   Threads: main thread, inside the frame.
#pragma once

#include <d3d9.h>

#include "demosys/MVModifierData.h"
#include "engine/core/Matrix.h"
#include "engine/scene/Renderable.h"

namespace vantor {
class SubMeshInstance;
}  // namespace vantor
MV_TYPE_NAME(vantor::SubMeshInstance, "class vantor::SubMeshInstance")

namespace vantor {

class Camera;
class MeshInstance;
class SubMesh;

class SubMeshInstance : public Renderable, public Morvek::DemoSys::CMVModifierData<SubMeshInstance> {
 public:
  SubMeshInstance(SubMesh* pSubMesh, MeshInstance* pMeshInstance, bool bSharesBuffers);
  ~SubMeshInstance() override;

  void Render(float fTime) override;
  D3DMATRIX* GetWorldMatrix(float fTime) override;
  void Update(float fTime) override;
  virtual void RebindBuffers(unsigned int uiBaseVertex, IDirect3DIndexBuffer9* pIndexBuffer);

  void CreateBuffers();
  SubMeshInstance* Clone(MeshInstance* pMeshInstance);
  // Works on pInstance (the scene passes the instance itself).
  static void Cull(SubMeshInstance* pInstance, Camera* pCamera, float fTime);
  Material* GetMaterial() override { return m_pMaterial; }
  void SetMaterial(Material* pMaterial) override { m_pMaterial = pMaterial; }

  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }

  // False when the pool or the sub-mesh's key at 0.0 is missing (nothing changes then).
  bool AcquireOwnVertices();
  void ReleaseOwnVertices();
  bool DrawsOwnVertices() const { return m_iOwnVertexUsers > 0; }
  // uCount records of uFloatStride floats each: position at 0, normal at 3.
  void WriteOwnVertices(const float* pData, unsigned int uCount, unsigned int uFloatStride);

  // The placement used while no mesh instance supplies one.
  void SetWorldMatrix(const D3DMATRIX& World) { m_WorldMatrix = World; }
  SubMesh* GetSubMesh() const { return m_pSubMesh; }

  Material* m_pMaterial;
  SubMesh* m_pSubMesh;
  MeshInstance* m_pMeshInstance;
  bool m_bSharesBuffers;
  float m_fCachedTime;
  Matrix m_WorldMatrix;

 private:
  unsigned int m_uiSharedBaseVertex;  // the base vertex while own vertices are drawn
  unsigned int m_uiOwnBaseVertex;
  bool m_bHasOwnRange;
  int m_iOwnVertexUsers;

  SubMeshInstance(const SubMeshInstance&) = delete;
  SubMeshInstance& operator=(const SubMeshInstance&) = delete;
};

}  // namespace vantor
