// vantor::IMeshDeformer and vantor::MeshWobbler: deformers of a mesh instance's vertices.
// IMeshDeformer holds the deformed instance, the undeformed vertices (position and normal),
// the deformed ones in the same layout, and three scratch normals per face.
// SetMesh (instance) frees the vertex arrays and attaches an instance of exactly one sub-mesh
//   instance: the scratch array gets three entries per face of that sub-mesh, the source its
//   vertices (the key at 0.0, in the order its 16-bit indices address), the output a copy,
//   and the sub-mesh instance draws vertices of its own from then on (clones share the
//   static range; the deformed instance must not move them). Null detaches without touching
//   the instance (it may be gone). Any other sub-mesh instance count throws CMVException
//   "Can only work on meshes with one submesh (multimaterial not supported)" with the
//   instance kept and no vertices filled.
// ReleaseMesh detaches a live instance: its sub-mesh instance draws its shared vertices again.
//   Attaching another instance does not release the previous one: the caller, who knows
//   whether it still lives, does.
// MeshWobbler::Deform (t) moves each of the m_uiVertexCount source vertices along its normal
//   by amplitude x cos(P . influence + frequency x (t - start) + phase) into the output,
//   recomputes the output normals per face (a vertex shared by faces takes the last face's
//   normal) and hands positions and normals to the sub-mesh instance, which draws them.
//   Without an instance it throws "Set an input first! (MeshDeformer)". A vertex-animated
//   sub-mesh is deformed from its key at 0.0 and stops following its tracks meanwhile.
// The wobbler's parameters are plain value objects; its modifier registers them.
// Ownership: the instance is borrowed (detach before it goes); the arrays are owned.
// Threads: main thread only.
#pragma once

#include "demosys/MVAnimatable.h"
#include "engine/core/Vector.h"
#include "framework/Data/MVObject.h"

namespace vantor {

class MeshInstance;

class IMeshDeformer {
 public:
  struct _sVertex {
    float x, y, z;
    float nx, ny, nz;
  };

  IMeshDeformer();
  virtual ~IMeshDeformer();
  virtual void Deform(float fTime) = 0;
  virtual void SetMesh(MeshInstance* pMeshInstance);
  void ReleaseMesh();

  MeshInstance* m_pMeshInstance;
  _sVertex* m_pSourceVertices;
  _sVertex* m_pOutVertices;
  Vector* m_pScratchNormals;
  unsigned int m_uiVertexCount;
  float m_fStartTime;
  unsigned int m_uiScratchCount;  // entries in m_pScratchNormals
  bool m_bHoldsOwnVertices;       // the attached sub-mesh instance draws vertices of its own

 private:
  IMeshDeformer(const IMeshDeformer&) = delete;
  IMeshDeformer& operator=(const IMeshDeformer&) = delete;
};

class MeshWobbler : public IMeshDeformer, public Morvek::DemoSys::CMVAnimatable {
 public:
  MeshWobbler();
  ~MeshWobbler() override;

  void Deform(float fTime) override;
  // Indices must name vertices below m_uiVertexCount (checked: others are skipped) and the
  // scratch array must hold 3 per face (faces beyond it are skipped).
  void RecomputeNormals(_sVertex* pVertices, unsigned int uiFaceCount, const unsigned short* pIndices);

  Morvek::Data::CMVObject<float, float> m_fAmplitude;
  Morvek::Data::CMVObject<float, float> m_fFrequency;
  Morvek::Data::CMVObject<float, float> m_fPhase;
  Morvek::Data::CMVObject<float, float> m_Influence[3];  // x, y, z
};

}  // namespace vantor
