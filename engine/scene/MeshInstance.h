// vantor::MeshInstance: one placement of a Mesh in a scene, and modifier data
// ("class vantor::MeshInstance"). It owns one SubMeshInstance per sub-mesh (what the render
// queue draws), a copy of the mesh's transform track, an optional user transform (position,
// scale, axis-angle rotation as a quaternion) applied after the track, and the stencil
// shadow volume (ShadowVolume.cpp).
// Creation from a mesh makes the sub-mesh instances and their buffers and counts the instance
// on the mesh; Clone makes a new instance of the same mesh named <name>_Instance<n> (n = the
// mesh's count before the clone) whose sub-mesh instances share this one's vertices and
// index buffer; the clone starts with the mesh's track and no user transform.
// GetWorldMatrix (out, t): the track sampled at t (out untouched without keys), times the user
//   transform when one is set.
// Shadow volume: BuildShadowVolume builds the per-face table, the edge table of shared edges
//   and the 24-byte XYZ|NORMAL vertex buffer and 16-bit index buffer (faces, then two
//   degenerate triangles per shared edge); RenderShadowVolume draws it in two stencil passes
//   (depth-fail: back faces increment, front faces decrement) with "shadowvolume.vsh".
//   Meshes above 21845 faces get no volume (logged). A failed buffer creation leaves no volume.
// Destruction counts the instance off the mesh, deletes its own sub-mesh instances and frees
// the shadow buffers. Ownership: the mesh, scene and render target are borrowed; the scene
// owns its instances. Threads: main thread; the mesh-instance modifier writes the user
// transform under the editor lock.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include "demosys/MVModifierData.h"
#include "engine/core/Matrix.h"
#include "engine/core/Vector.h"
#include "engine/scene/AnimationController.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVString.h"

namespace vantor {
class MeshInstance;
}  // namespace vantor
MV_TYPE_NAME(vantor::MeshInstance, "class vantor::MeshInstance")

namespace vantor {

class Light;
class Mesh;
class RenderTarget;
class Scene;
class SubMeshInstance;

class MeshInstance : public Morvek::DemoSys::CMVModifierData<MeshInstance> {
 public:
  // Faces of the shadow volume, one per face of the mesh (across all sub-meshes).
  struct _sShadowFace {
    Vector m_Corners[3];
    Vector m_Normal;
    _sShadowFace* m_pNeighbours[3];  // across edge 0 (p0-p1), 1 (p1-p2), 2 (p2-p0)
    unsigned short m_usIndices[3];
  };

  // Shared edges: each entry is the start and end vertex of one face's edge and the matching
  // corners of the other face (a, b, c, d); free slots hold -1.
  struct _sEdgeTable {
    explicit _sEdgeTable(unsigned int uiCapacity);
    ~_sEdgeTable();
    // Throws CMVException when every slot is taken.
    void Add(int a, int b, int c, int d);

    unsigned int m_uiCapacity;
    unsigned int m_uiCount;
    int (*m_pEntries)[4];

   private:
    _sEdgeTable(const _sEdgeTable&) = delete;
    _sEdgeTable& operator=(const _sEdgeTable&) = delete;
  };

  MeshInstance(const Morvek::Data::CMVString& CName, Mesh* pMesh, bool bSkipSubInstances);
  ~MeshInstance() override;

  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
  Morvek::Data::CMVString* GetName() override { return &m_Name; }
  virtual MeshInstance* Clone();
  virtual void SetIsInput(bool bIsInput);

  void CloneSubMeshInstances(MeshInstance* pTarget);
  void SetRenderTarget(RenderTarget* pRenderTarget);
  void SetVisible(bool bVisible);
  void SetAlphaId(int iAlphaId);
  // Normalises a copy of the axis; marks the user transform.
  void SetRotation(const Vector& CAxis, float fAngle);
  void ApplySubMeshMaterials();
  Scene* GetScene() const { return m_pScene; }
  void GetWorldMatrix(Matrix& COut, float fTime);

  void BuildShadowVolume();
  void RenderShadowVolume(float fTime, Light* pLight);
  void BuildFaceTable();
  void BuildEdgeTable(_sEdgeTable& CTable);

  Morvek::Data::CMVString m_Name;
  Mesh* m_pMesh;
  bool m_bCastShadows;
  bool m_bUserTransform;
  bool m_bShadowBuilt;
  RenderTarget* m_pRenderTarget;
  Scene* m_pScene;
  Vector m_Position;
  Vector m_Scale;
  D3DXQUATERNION m_Rotation;
  bool m_bVisible;
  _sShadowFace* m_pFaces;
  IDirect3DVertexBuffer9* m_pShadowVB;
  IDirect3DIndexBuffer9* m_pShadowIB;
  unsigned int m_uiShadowTriangles;
  AnimationControllerTM m_Track;
  Morvek::Data::CMVArray<SubMeshInstance*> m_SubMeshInstances;

  // The largest face count whose 3 vertices a face still fit 16-bit indices.
  enum { MAX_SHADOW_FACES = 21845 };

 private:
  MeshInstance(const MeshInstance&) = delete;
  MeshInstance& operator=(const MeshInstance&) = delete;

  void ReleaseShadowBuffers();
  unsigned int m_uiShadowFaceCount;  // faces in m_pFaces
};

}  // namespace vantor
