// vantor::SubMesh: the vertex data of one material part of a mesh, as geometry keys by time
// (a static sub-mesh has one key at 0.0; a vertex-animated one a key per sampled time), and
// vantor::Geometry, one such key. Built so far: the keys (AddGeometry / GetGeometry), the
// bounding sphere of a static sub-mesh (centre = mean of the positions, radius = the largest
// distance from it, recomputed whenever the key at 0.0 changes) and GetSortPosition, the
// vector by whose length the render queue orders alpha-blended instances.
// GetSortPosition reads the render queue's published sort mode and time: mode 0 gives the
//   vector from the eye to the world-transformed vertex farthest from it, mode 1 to the
//   nearest (the first wins on ties); a vertex-animated sub-mesh uses its positions sampled
//   at the queue's time (linear between the neighbouring keys). Every other mode gives the
//   world-transformed centre, not made relative to the eye. Without positions the result is
//   the zero vector.
// Failures: GetGeometry of a time without a key writes "[vantor][SubMesh]: Tried to retrieve
//   Geometry at time <t>, but there is none.\r\n" to the error log and returns null.
// Ownership: the sub-mesh owns its keys (and each key its arrays); material and owner are
//   borrowed. Threads: main thread, or the command thread under the editor lock.
#pragma once

#include <d3d9.h>

#include "engine/core/Vector.h"
#include "framework/Data/Serialization/MVSerializable.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVString.h"

namespace vantor {

class Material;
class Mesh;

// One geometry key: arrays owned (new[]), null when absent. Indices only in the key at 0.0.
struct Geometry {
  Geometry()
      : m_pIndices(nullptr), m_pPositions(nullptr), m_pNormals(nullptr), m_pTexCoords(nullptr),
        m_pColors(nullptr), m_pTangents(nullptr), m_pBinormals(nullptr) {}
  ~Geometry();
  Geometry(const Geometry&) = delete;
  Geometry& operator=(const Geometry&) = delete;

  unsigned short* m_pIndices;  // 3 per face
  float* m_pPositions;         // 3 per vertex
  float* m_pNormals;           // 3 per vertex
  float* m_pTexCoords;         // 2 per vertex
  D3DCOLOR* m_pColors;
  float* m_pTangents;          // 3 per vertex
  float* m_pBinormals;         // 3 per vertex
};

class SubMesh : public Morvek::Data::Serialization::CMVSerializable {
 public:
  typedef Morvek::Data::CMVMap<float, Geometry*> GeometryMap;

  explicit SubMesh(Mesh* pOwner);
  ~SubMesh() override;

  // Takes ownership of the key (replacing and deleting one at the same time). The key must
  // hold the vertex count's positions; the bounding sphere follows the key at 0.0.
  void AddGeometry(float fTime, Geometry* pGeometry);
  Geometry* GetGeometry(float fTime);
  // The key positions at that time (linear between keys; the first before the first key,
  // the last after the last) into pOut (3 floats per vertex).
  void SamplePositions(float* pOut, float fTime) const;
  void GetSortPosition(Vector& COut, const Vector* pEye, const D3DMATRIX& World);

  Morvek::Data::CMVString m_CName;
  Material* m_pMaterial;  // not owned; the scene resolves it by the name
  Mesh* m_pOwner;
  GeometryMap m_CGeometry;
  unsigned int m_uiFaceCount;
  unsigned int m_uiVertexCount;
  unsigned int m_uiFVF;
  bool m_bVertexAnimated;
  unsigned int m_uiGeometryCount;
  float m_fAllowedPackingError;
  Vector m_CBoundingCenter;
  float m_fBoundingRadius;

 private:
  SubMesh(const SubMesh&) = delete;
  SubMesh& operator=(const SubMesh&) = delete;

  void ComputeBoundingSphere();
};

}  // namespace vantor
