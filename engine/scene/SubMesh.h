// vantor::SubMesh: the vertex data of one material part of a mesh, as geometry keys by time
// (a static sub-mesh has one key at 0.0; a vertex-animated one a key per sampled time, turned
// into per-vertex sampled tracks), and vantor::Geometry, one such key.
// Record (Serialize / Deserialize, little-endian): u32 name length + name bytes, u32 faces F,
//   u32 vertices V (0 ends the record), u32 FVF, byte animated, byte tangent flag, u32 key
//   count G, then G keys: f32 time, positions, indices (first key only, 6F bytes), normals
//   (FVF 0x10), texture coordinates (FVF 0x700), colours (FVF 0x40). Under the context named
//   "compression" positions, normals and texture coordinates are a u32 byte count and the
//   mesh packer's bytes; otherwise, and always for indices and colours, raw arrays.
// Reading builds tangents and binormals for every key (from the texture coordinates when
//   there are any), then the tracks (animated) or the bounding sphere (static).
// GetSortPosition reads the render queue's published sort mode and time: mode 0 gives the
//   vector from the eye to the vertex farthest from it, mode 1 to the nearest (the first wins
//   on ties); positions are the key at 0.0 through the world matrix, or for a vertex-animated
//   sub-mesh the position track at the queue's time, untransformed. Every other mode gives the
//   vector from the eye to the world-transformed centre. Without positions modes 0 and 1 give
//   the zero vector.
// Failures: GetGeometry of a time without a key writes "[vantor][SubMesh]: Tried to retrieve
//   Geometry at time <t>, but there is none.\r\n" to the error log and returns null.
//   Deserialize throws CMVException for a record that ends early, claims more data than the
//   stream holds, names a vertex index not below V, or whose first key is not at time 0.0;
//   the sub-mesh then keeps no geometry. Serialize throws "FUCKED UP!!!" for normals the FVF
//   does not announce and logs (and stops writing keys) for such texture coordinates.
// Ownership: the sub-mesh owns its keys (and each key its arrays) and its tracks; material and
//   owner are borrowed. Threads: main thread, or the command thread under the editor lock.
#pragma once

#include <d3d9.h>

#include "engine/core/Vector.h"
#include "engine/scene/SubMeshTrack.h"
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

  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;

  // Takes ownership of the key (replacing and deleting one at the same time). The key must
  // hold the vertex count's positions. A static sub-mesh's bounding sphere follows the key at
  // 0.0; a vertex-animated one rebuilds its tracks (set m_bVertexAnimated first).
  void AddGeometry(float fTime, Geometry* pGeometry);
  Geometry* GetGeometry(float fTime);
  // Each existing track whose destination is given samples V values at that time into it.
  void Sample(float* pPositions, float* pNormals, float* pTexCoords, float* pTangents, float* pBinormals,
              float fTime);
  // One element per array the key holds (streams 0 to 5), on the Core's device; the caller
  // owns the result. Null without a device or a key.
  IDirect3DVertexDeclaration9* CreateVertexDeclaration(const Geometry* pGeometry) const;
  void GetSortPosition(Vector& COut, const Vector* pEye, const D3DMATRIX& World);
  // Deletes the tracks and builds them anew from the keys (vertex-animated sub-meshes).
  void BuildTracks();

  Morvek::Data::CMVString m_CName;
  Material* m_pMaterial;  // not owned; the scene resolves it by the name
  Mesh* m_pOwner;
  GeometryMap m_CGeometry;
  unsigned int m_uiFaceCount;
  unsigned int m_uiVertexCount;
  unsigned int m_uiFVF;
  bool m_bVertexAnimated;
  unsigned int m_uiGeometryCount;
  SAMPLED_ANIMATION_CONTROLLER<Vertex3>* m_pPositionTrack;
  SAMPLED_ANIMATION_CONTROLLER<Vertex3>* m_pNormalTrack;
  SAMPLED_ANIMATION_CONTROLLER<Vertex2>* m_pTexCoordTrack;
  SAMPLED_ANIMATION_CONTROLLER<Vertex3>* m_pTangentTrack;
  SAMPLED_ANIMATION_CONTROLLER<Vertex3>* m_pBinormalTrack;
  float m_fAllowedPackingError;
  Vector m_CBoundingCenter;
  float m_fBoundingRadius;

 private:
  SubMesh(const SubMesh&) = delete;
  SubMesh& operator=(const SubMesh&) = delete;

  void ComputeBoundingSphere();
  void DeleteTracks();
  void ClearGeometry();
};

}  // namespace vantor
