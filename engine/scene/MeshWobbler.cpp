/*
 * Displaces the vertices of one mesh instance in a travelling or pulsing wave. SetMesh snapshots
 * the undeformed vertices, and each Deform computes a fresh output from that snapshot and the
 * time, so displacement never accumulates. The output then gets face normals and goes to the
 * sub-mesh instance, provided it agreed to hold vertices of its own. A live instance should be let
 * go with ReleaseMesh, because neither SetMesh nor the destructor gives it back its shared
 * vertices.
 */
#include "engine/scene/MeshWobbler.h"

#include <cmath>

#include "engine/core/VectorMath.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/SubMesh.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/common/MVException.h"

namespace vantor {

using Morvek::Data::Exceptions::CMVException;

IMeshDeformer::IMeshDeformer()
    : m_pMeshInstance(nullptr),
      m_pSourceVertices(nullptr),
      m_pOutVertices(nullptr),
      m_pScratchNormals(nullptr),
      m_uiVertexCount(0),
      m_fStartTime(0.0f),
      m_uiScratchCount(0),
      m_bHoldsOwnVertices(false) {}

// Frees only the arrays. The instance is not touched, since it may already be gone.
IMeshDeformer::~IMeshDeformer() {
  delete[] m_pSourceVertices;
  delete[] m_pOutVertices;
  delete[] m_pScratchNormals;
}

namespace {

// The vertex records go to the sub-mesh instance as plain floats.
const unsigned int kFloatsPerVertex = 6;
// Deform hands over the record array as a plain float pointer, so padding or an extra field would
// misplace every vertex after the first.
static_assert(sizeof(IMeshDeformer::_sVertex) == kFloatsPerVertex * sizeof(float), "a vertex record is six floats");

// The single sub-mesh instance of the deformed instance, when it has exactly one.
SubMeshInstance* TheSubMeshInstance(MeshInstance* pInstance) {
  // Looked up on each use instead of cached, so a changed sub-mesh instance list gives null, not a
  // stale pointer.
  return pInstance && pInstance->m_SubMeshInstances.Size() == 1 ? pInstance->m_SubMeshInstances[0] : nullptr;
}

}  // namespace

void IMeshDeformer::SetMesh(MeshInstance* pMeshInstance) {
  // The previous instance is not touched here: it may be gone (ReleaseMesh is for one that lives).
  m_bHoldsOwnVertices = false;
  // Detaching keeps the arrays and the count; Deform throws on the null instance before it looks
  // at them.
  if (!pMeshInstance) {
    m_pMeshInstance = nullptr;
    return;
  }
  delete[] m_pSourceVertices;
  delete[] m_pOutVertices;
  m_pSourceVertices = nullptr;
  m_pOutVertices = nullptr;
  // The vertex arrays are gone, so nothing is left to deform.
  m_uiVertexCount = 0;
  // Stored before the count check, so after the exception the instance is attached with no
  // vertices, and Deform returns without doing anything.
  m_pMeshInstance = pMeshInstance;
  if (pMeshInstance->m_SubMeshInstances.Size() != 1)
    throw CMVException("Can only work on meshes with one submesh (multimaterial not supported)");
  SubMeshInstance* pSub = pMeshInstance->m_SubMeshInstances[0];
  SubMesh* pSubMesh = pSub ? pSub->m_pSubMesh : nullptr;
  delete[] m_pScratchNormals;
  m_uiScratchCount = pSubMesh ? 3 * pSubMesh->m_uiFaceCount : 0;
  // At least one entry is allocated, so the pointer is not null even for a sub-mesh without faces.
  m_pScratchNormals = new Vector[m_uiScratchCount ? m_uiScratchCount : 1];

  Geometry* pKey = pSubMesh ? pSubMesh->GetGeometry(0.0f) : nullptr;
  if (!pKey || !pKey->m_pPositions || !pSubMesh->m_uiVertexCount) return;
  const unsigned int V = pSubMesh->m_uiVertexCount;
  m_pSourceVertices = new _sVertex[V];
  m_pOutVertices = new _sVertex[V];
  for (unsigned int i = 0; i < V; ++i) {
    const float* P = &pKey->m_pPositions[3 * i];
    const float* N = pKey->m_pNormals ? &pKey->m_pNormals[3 * i] : nullptr;
    // A key without normals gives zero normals, and such vertices do not move, since displacement
    // runs along the source normal.
    m_pSourceVertices[i] = {P[0], P[1], P[2], N ? N[0] : 0.0f, N ? N[1] : 0.0f, N ? N[2] : 0.0f};
    m_pOutVertices[i] = m_pSourceVertices[i];
  }
  // Set only once both arrays are filled, because Deform takes a nonzero count as permission to
  // use them.
  m_uiVertexCount = V;
  m_bHoldsOwnVertices = pSub && pSub->AcquireOwnVertices();
}

// Reads the instance to reach its sub-mesh instance, so it must be called while that instance
// still lives.
void IMeshDeformer::ReleaseMesh() {
  if (m_bHoldsOwnVertices)
    if (SubMeshInstance* pSub = TheSubMeshInstance(m_pMeshInstance)) pSub->ReleaseOwnVertices();
  m_bHoldsOwnVertices = false;
  m_pMeshInstance = nullptr;
}

MeshWobbler::MeshWobbler() {
  // With amplitude 0, Deform leaves positions at their source values but still recomputes normals.
  m_fAmplitude.SetValue(0.0f);
  m_fFrequency.SetValue(0.0f);
  m_fPhase.SetValue(0.0f);
  for (int i = 0; i < 3; ++i) m_Influence[i].SetValue(0.0f);
}

MeshWobbler::~MeshWobbler() {}

void MeshWobbler::Deform(float fTime) {
  if (!m_pMeshInstance) throw CMVException("Set an input first! (MeshDeformer)");
  const float e = fTime - m_fStartTime;
  if (!m_uiVertexCount || !m_pSourceVertices || !m_pOutVertices) return;
  const float fIx = m_Influence[0].GetValue(), fIy = m_Influence[1].GetValue(), fIz = m_Influence[2].GetValue();
  for (unsigned int i = 0; i < m_uiVertexCount; ++i) {
    const _sVertex& S = m_pSourceVertices[i];
    _sVertex& O = m_pOutVertices[i];
    // The influence makes the angle depend on position, so a wave runs across the mesh. With
    // influence 0, all vertices share one angle: amplitude 2 with frequency and phase 0 gives
    // cos(0) = 1 and holds each vertex 2 normal lengths out.
    const float a = S.x * fIx + S.y * fIy + S.z * fIz + m_fFrequency.GetValue() * e + m_fPhase.GetValue();
    const float c = static_cast<float>(std::cos(static_cast<double>(a)));
    const float s = c * m_fAmplitude.GetValue();
    O.x = s * S.nx + S.x;
    O.y = s * S.ny + S.y;
    O.z = s * S.nz + S.z;
    // Source normals are the fallback for vertices that no valid face uses, and for meshes without
    // indices.
    O.nx = S.nx;
    O.ny = S.ny;
    O.nz = S.nz;
  }
  SubMeshInstance* pSub = TheSubMeshInstance(m_pMeshInstance);
  SubMesh* pSubMesh = pSub ? pSub->m_pSubMesh : nullptr;
  Geometry* pKey = pSubMesh ? pSubMesh->GetGeometry(0.0f) : nullptr;
  // Must follow the displacement loop, since face normals are derived from the moved positions.
  if (pKey && pKey->m_pIndices) RecomputeNormals(m_pOutVertices, pSubMesh->m_uiFaceCount, pKey->m_pIndices);
  // Without vertices of its own the result stays in the output array, so the range shared with
  // clones is not overwritten.
  if (pSub && m_bHoldsOwnVertices)
    pSub->WriteOwnVertices(reinterpret_cast<const float*>(m_pOutVertices), m_uiVertexCount, kFloatsPerVertex);
}

// Works in two passes, first one normal per face stored at its three corners, then normalising and
// copying to the vertices. Corners are not summed across faces, so edges are not smoothed.
void MeshWobbler::RecomputeNormals(_sVertex* pVertices, unsigned int uiFaceCount, const unsigned short* pIndices) {
  if (!pVertices || !pIndices || !m_pScratchNormals) return;
  unsigned int F = uiFaceCount;
  // Limits the faces to what the scratch array was sized for when the mesh was attached.
  if (3 * F > m_uiScratchCount) F = m_uiScratchCount / 3;
  for (unsigned int i = 0; i < 3 * F; ++i) m_pScratchNormals[i] = Vector(0.0f, 0.0f, 0.0f);
  // Both passes need this test: 16-bit indices can exceed the vertex count and would reach outside
  // the vertex array.
  auto Valid = [&](unsigned int f) {
    return pIndices[3 * f] < m_uiVertexCount && pIndices[3 * f + 1] < m_uiVertexCount &&
           pIndices[3 * f + 2] < m_uiVertexCount;
  };
  for (unsigned int f = 0; f < F; ++f) {
    if (!Valid(f)) continue;
    const _sVertex& A = pVertices[pIndices[3 * f]];
    const _sVertex& B = pVertices[pIndices[3 * f + 1]];
    const _sVertex& C = pVertices[pIndices[3 * f + 2]];
    // The winding decides the side: A = (1,0,0), B = (0,1,0) and C at the origin give (0,0,1).
    Vector n = Vector::Cross(Vector(A.x - C.x, A.y - C.y, A.z - C.z), Vector(B.x - C.x, B.y - C.y, B.z - C.z));
    for (int k = 0; k < 3; ++k) m_pScratchNormals[3 * f + k] = m_pScratchNormals[3 * f + k] + n;
  }
  for (unsigned int f = 0; f < F; ++f) {
    if (!Valid(f)) continue;
    for (int k = 0; k < 3; ++k) {
      Vector& n = m_pScratchNormals[3 * f + k];
      n.Normalize();
      _sVertex& V = pVertices[pIndices[3 * f + k]];
      V.nx = n.x;
      V.ny = n.y;
      V.nz = n.z;
    }
  }
}

}  // namespace vantor
