// vantor::IMeshDeformer and vantor::MeshWobbler: deformers of a mesh instance's vertices.
// IMeshDeformer holds the deformed instance, the undeformed vertices (position and normal),
// the deformed ones in the same layout, and three scratch normals per face.
// SetMesh (instance) frees the vertex arrays and attaches an instance of exactly one sub-mesh
//   instance, sizing the scratch array (three per face of that sub-mesh). Null detaches and
//   changes nothing else. Any other sub-mesh instance count throws CMVException "Can only
//   work on meshes with one submesh (multimaterial not supported)" with the instance kept.
// MeshWobbler::Deform (t) moves each of the m_uiVertexCount source vertices along its normal
//   by amplitude x cos(P . influence + frequency x (t - start) + phase) into the output and
//   recomputes the output normals per face (a vertex shared by faces takes the last face's
//   normal). Without an instance it throws "Set an input first! (MeshDeformer)".
// Nothing fills the source or hands the output to the sub-mesh instance's streams: a
//   deformer only deforms what its owner has put into m_pSourceVertices / m_pOutVertices
//   (both m_uiVertexCount records, owned, freed with new[]/delete[]).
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

  MeshInstance* m_pMeshInstance;
  _sVertex* m_pSourceVertices;
  _sVertex* m_pOutVertices;
  Vector* m_pScratchNormals;
  unsigned int m_uiVertexCount;
  float m_fStartTime;
  unsigned int m_uiScratchCount;  // entries in m_pScratchNormals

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
