/*
 * Holds the geometry keys of a sub-mesh and keeps the data derived from them up to date.
 * AddGeometry is the entry point: it stores a key, then rebuilds the sampled tracks of a
 * vertex-animated sub-mesh or, for the static key at 0.0, the bounding sphere. Sample and
 * GetSortPosition read those results, and CreateVertexDeclaration describes a key's arrays to
 * Direct3D. The loops and tracks take their length from m_uiVertexCount, so it and
 * m_bVertexAnimated must be set before keys are added.
 */
#include "engine/scene/SubMesh.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/Matrix.h"
#include "engine/core/RenderQueue.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::CMVString;

Geometry::~Geometry() {
  delete[] m_pIndices;
  delete[] m_pPositions;
  delete[] m_pNormals;
  delete[] m_pTexCoords;
  delete[] m_pColors;
  delete[] m_pTangents;
  delete[] m_pBinormals;
}

SubMesh::SubMesh(Mesh* pOwner)
    : m_CName("none"),
      m_pMaterial(nullptr),
      m_pOwner(pOwner),
      m_uiFaceCount(0),
      m_uiVertexCount(0),
      m_uiFVF(3),
      m_bVertexAnimated(false),
      m_uiGeometryCount(0),
      m_pPositionTrack(nullptr),
      m_pNormalTrack(nullptr),
      m_pTexCoordTrack(nullptr),
      m_pTangentTrack(nullptr),
      m_pBinormalTrack(nullptr),
      m_fAllowedPackingError(0.0005f),
      m_CBoundingCenter(0.0f, 0.0f, 0.0f),
      m_fBoundingRadius(0.0f) {}

SubMesh::~SubMesh() {
  DeleteTracks();
  ClearGeometry();
}

// The map holds plain pointers, so each key is deleted before Clear drops the entries.
void SubMesh::ClearGeometry() {
  DeleteTracks();
  for (GeometryMap::Iterator it = m_CGeometry.Begin(); it != m_CGeometry.End(); ++it) delete it->value;
  m_CGeometry.Clear();
}

// Setting the pointers to null makes repeated calls harmless: the destructor gets here twice, once
// directly and once through ClearGeometry.
void SubMesh::DeleteTracks() {
  delete m_pPositionTrack;
  delete m_pNormalTrack;
  delete m_pTexCoordTrack;
  delete m_pTangentTrack;
  delete m_pBinormalTrack;
  m_pPositionTrack = m_pNormalTrack = m_pTangentTrack = m_pBinormalTrack = nullptr;
  m_pTexCoordTrack = nullptr;
}

// The first key in the map decides which tracks exist; an array that only later keys hold gets no
// track. Colours are not sampled at all. Without keys the sub-mesh is left without tracks.
void SubMesh::BuildTracks() {
  DeleteTracks();
  GeometryMap::Iterator itFirst = m_CGeometry.Begin();
  if (itFirst == m_CGeometry.End()) return;
  const Geometry* pFirst = itFirst->value;
  if (pFirst->m_pPositions) m_pPositionTrack = new SAMPLED_ANIMATION_CONTROLLER<Vertex3>();
  if (pFirst->m_pNormals) m_pNormalTrack = new SAMPLED_ANIMATION_CONTROLLER<Vertex3>();
  if (pFirst->m_pTangents) m_pTangentTrack = new SAMPLED_ANIMATION_CONTROLLER<Vertex3>();
  if (pFirst->m_pBinormals) m_pBinormalTrack = new SAMPLED_ANIMATION_CONTROLLER<Vertex3>();
  if (pFirst->m_pTexCoords) m_pTexCoordTrack = new SAMPLED_ANIMATION_CONTROLLER<Vertex2>();
  // A key without one of the first key's arrays is left out of that track rather than
  // handing the track a null array to interpolate from.
  for (GeometryMap::Iterator it = itFirst; it != m_CGeometry.End(); ++it) {
    Geometry* pKey = it->value;
    if (m_pPositionTrack && pKey->m_pPositions) m_pPositionTrack->AddKey(it->key, pKey->m_pPositions, m_uiVertexCount);
    if (m_pNormalTrack && pKey->m_pNormals) m_pNormalTrack->AddKey(it->key, pKey->m_pNormals, m_uiVertexCount);
    if (m_pTexCoordTrack && pKey->m_pTexCoords) m_pTexCoordTrack->AddKey(it->key, pKey->m_pTexCoords, m_uiVertexCount);
    if (m_pTangentTrack && pKey->m_pTangents) m_pTangentTrack->AddKey(it->key, pKey->m_pTangents, m_uiVertexCount);
    if (m_pBinormalTrack && pKey->m_pBinormals) m_pBinormalTrack->AddKey(it->key, pKey->m_pBinormals, m_uiVertexCount);
  }
}

// Destinations need room for 3 floats per vertex, texture coordinates for 2. A destination whose
// track does not exist keeps its old contents.
void SubMesh::Sample(float* pPositions, float* pNormals, float* pTexCoords, float* pTangents, float* pBinormals,
                     float fTime) {
  if (m_pPositionTrack && pPositions) m_pPositionTrack->Sample(pPositions, m_uiVertexCount, fTime);
  if (m_pNormalTrack && pNormals) m_pNormalTrack->Sample(pNormals, m_uiVertexCount, fTime);
  if (m_pTexCoordTrack && pTexCoords) m_pTexCoordTrack->Sample(pTexCoords, m_uiVertexCount, fTime);
  if (m_pTangentTrack && pTangents) m_pTangentTrack->Sample(pTangents, m_uiVertexCount, fTime);
  if (m_pBinormalTrack && pBinormals) m_pBinormalTrack->Sample(pBinormals, m_uiVertexCount, fTime);
}

IDirect3DVertexDeclaration9* SubMesh::CreateVertexDeclaration(const Geometry* pGeometry) const {
  if (!pGeometry) return nullptr;
  Core* pCore = Core::GetInstance();
  if (!pCore || !pCore->GetDevice()) return nullptr;
  // Room for the six possible arrays and the end marker.
  D3DVERTEXELEMENT9 Elements[7];
  unsigned int n = 0;
  // Each array is a stream of its own, hence the offset of 0. Stream numbers are fixed per kind
  // and do not close up: a key with positions and texture coordinates but no normals uses streams
  // 0 and 2, so buffers must be bound by the same numbers.
  auto Add = [&](WORD wStream, BYTE byType, BYTE byUsage) {
    D3DVERTEXELEMENT9 E = {wStream, 0, byType, D3DDECLMETHOD_DEFAULT, byUsage, 0};
    Elements[n++] = E;
  };
  Add(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION);
  if (pGeometry->m_pNormals) Add(1, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL);
  if (pGeometry->m_pTexCoords) Add(2, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD);
  if (pGeometry->m_pColors) Add(3, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR);
  if (pGeometry->m_pTangents) Add(4, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT);
  if (pGeometry->m_pBinormals) Add(5, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL);
  D3DVERTEXELEMENT9 End = D3DDECL_END();
  Elements[n] = End;
  IDirect3DVertexDeclaration9* pDeclaration = nullptr;
  pCore->SetLastResult(pCore->GetDevice()->CreateVertexDeclaration(Elements, &pDeclaration));
  if (FAILED(pCore->GetLastResult())) return nullptr;
  return pDeclaration;
}

void SubMesh::AddGeometry(float fTime, Geometry* pGeometry) {
  GeometryMap::Iterator it = m_CGeometry.Find(fTime);
  if (it != m_CGeometry.End()) {
    // Adding the stored key again must not delete it. This also skips the refresh below, so arrays
    // edited in place do not update the tracks or the sphere this way.
    if (it->value == pGeometry) return;
    delete it->value;
    it->value = pGeometry;
  } else {
    m_CGeometry.Insert(Morvek::Common::Pair<float, Geometry*>(fTime, pGeometry));
  }
  m_uiGeometryCount = m_CGeometry.Size();
  // Each added key rebuilds the tracks from all keys so far: four keys added one by one cost 1 + 2
  // + 3 + 4 = 10 key insertions per track. A static key at a time other than 0.0 changes neither
  // tracks nor sphere.
  if (m_bVertexAnimated)
    BuildTracks();
  else if (fTime == 0.0f)
    ComputeBoundingSphere();
}

// Looks up a stored key and does not interpolate between two; values between keys come from
// Sample. The returned key still belongs to the sub-mesh.
Geometry* SubMesh::GetGeometry(float fTime) {
  GeometryMap::Iterator it = m_CGeometry.Find(fTime);
  if (it != m_CGeometry.End()) return it->value;
  CMVString CLine("[vantor][SubMesh]: Tried to retrieve Geometry at time ");
  CLine += Morvek::Data::CMVValueTraits<float>::ToText(fTime);
  CLine += ", but there is none.";
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_ERROR, CLine);
  return nullptr;
}

// The centre is the average of the vertices, not the middle of their extent, so the sphere
// encloses them all but need not be the smallest: x values 0, 0 and 3 give centre 1 and radius 2,
// where 1.5 would do. Without a key at 0.0, positions or vertices the old sphere stays.
void SubMesh::ComputeBoundingSphere() {
  GeometryMap::Iterator it = m_CGeometry.Find(0.0f);
  if (it == m_CGeometry.End() || !it->value->m_pPositions || !m_uiVertexCount) return;
  const float* p = it->value->m_pPositions;
  float fX = 0.0f, fY = 0.0f, fZ = 0.0f;
  for (unsigned int i = 0; i < m_uiVertexCount; ++i) {
    fX += p[3 * i];
    fY += p[3 * i + 1];
    fZ += p[3 * i + 2];
  }
  float fCount = static_cast<float>(m_uiVertexCount);
  m_CBoundingCenter = Vector(fX / fCount, fY / fCount, fZ / fCount);
  float fRadius = 0.0f;
  // A second pass is needed because distances can be measured only once the centre is final.
  for (unsigned int i = 0; i < m_uiVertexCount; ++i) {
    float dx = p[3 * i] - m_CBoundingCenter.x, dy = p[3 * i + 1] - m_CBoundingCenter.y,
          dz = p[3 * i + 2] - m_CBoundingCenter.z;
    float fDistance = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)));
    if (fDistance > fRadius) fRadius = fDistance;
  }
  m_fBoundingRadius = fRadius;
}

void SubMesh::GetSortPosition(Vector& COut, const Vector* pEye, const D3DMATRIX& World) {
  int iMode = RenderQueue::s_iSortMode;
  // Copied before COut is written, so the caller may pass the same vector for both. A null eye
  // counts as the origin.
  const Vector CEye = pEye ? *pEye : Vector(0.0f, 0.0f, 0.0f);
  // The centre is taken relative to the eye: its length is the distance from the camera,
  // so the queue draws far objects before near ones wherever the camera stands.
  if (iMode != 0 && iMode != 1) {
    const Vector CCentre = MatrixTransformPoint(World, m_CBoundingCenter);
    COut = Vector(CCentre.x - CEye.x, CCentre.y - CEye.y, CCentre.z - CEye.z);
    return;
  }
  // Set before the exits below, so that a sub-mesh without positions yields a defined result.
  COut = Vector(0.0f, 0.0f, 0.0f);
  std::vector<float> CSampled;
  const float* pPositions = nullptr;
  bool bTransform = true;
  if (m_bVertexAnimated) {
    if (!m_pPositionTrack) return;
    // Sampled into a temporary buffer on each call, so the cost grows with the vertex count.
    CSampled.assign(3 * static_cast<size_t>(m_uiVertexCount), 0.0f);
    m_pPositionTrack->Sample(CSampled.data(), m_uiVertexCount, RenderQueue::s_fSortTime);
    pPositions = CSampled.data();
    bTransform = false;
  } else {
    GeometryMap::Iterator it = m_CGeometry.Find(0.0f);
    if (it != m_CGeometry.End()) pPositions = it->value->m_pPositions;
  }
  if (!pPositions) return;
  // Strict comparisons: the first of equally distant vertices wins.
  float fBest = iMode == 0 ? 0.0f : 3.4028235e38f;
  for (unsigned int i = 0; i < m_uiVertexCount; ++i) {
    Vector CPoint(pPositions[3 * i], pPositions[3 * i + 1], pPositions[3 * i + 2]);
    if (bTransform) CPoint = MatrixTransformPoint(World, CPoint);
    Vector CDelta(CPoint.x - CEye.x, CPoint.y - CEye.y, CPoint.z - CEye.z);
    float fLength = static_cast<float>(
        std::sqrt(static_cast<double>(CDelta.x * CDelta.x + CDelta.y * CDelta.y + CDelta.z * CDelta.z)));
    // With distances 2, 5 and 5, mode 0 takes the second vertex and mode 1 the first. In mode 0 a
    // vertex exactly at the eye is not taken, but its vector would be the zero already in COut.
    bool bTake = iMode == 0 ? fLength > fBest : fLength < fBest;
    if (bTake) {
      fBest = fLength;
      COut = CDelta;
    }
  }
}

}  // namespace vantor
