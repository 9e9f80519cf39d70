#include "engine/scene/SubMesh.h"

#include <cmath>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/core/RenderQueue.h"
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
      m_fAllowedPackingError(0.0005f),
      m_CBoundingCenter(0.0f, 0.0f, 0.0f),
      m_fBoundingRadius(0.0f) {}

SubMesh::~SubMesh() {
  for (GeometryMap::Iterator it = m_CGeometry.Begin(); it != m_CGeometry.End(); ++it) delete it->value;
  m_CGeometry.Clear();
}

void SubMesh::AddGeometry(float fTime, Geometry* pGeometry) {
  GeometryMap::Iterator it = m_CGeometry.Find(fTime);
  if (it != m_CGeometry.End()) {
    if (it->value == pGeometry) return;
    delete it->value;
    it->value = pGeometry;
  } else {
    m_CGeometry.Insert(Morvek::Common::Pair<float, Geometry*>(fTime, pGeometry));
  }
  m_uiGeometryCount = m_CGeometry.Size();
  if (fTime == 0.0f && !m_bVertexAnimated) ComputeBoundingSphere();
}

Geometry* SubMesh::GetGeometry(float fTime) {
  GeometryMap::Iterator it = m_CGeometry.Find(fTime);
  if (it != m_CGeometry.End()) return it->value;
  Morvek::IO::IMVOStream<char>* pStream = Morvek::IO::CMVLog::GetInstance().GetErrorStream();
  if (pStream)
    *pStream << "[vantor][SubMesh]: Tried to retrieve Geometry at time " << fTime << ", but there is none."
             << "\r\n";
  return nullptr;
}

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
  for (unsigned int i = 0; i < m_uiVertexCount; ++i) {
    float dx = p[3 * i] - m_CBoundingCenter.x, dy = p[3 * i + 1] - m_CBoundingCenter.y,
          dz = p[3 * i + 2] - m_CBoundingCenter.z;
    float fDistance = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)));
    if (fDistance > fRadius) fRadius = fDistance;
  }
  m_fBoundingRadius = fRadius;
}

void SubMesh::SamplePositions(float* pOut, float fTime) const {
  unsigned int uFloats = 3 * m_uiVertexCount;
  GeometryMap::ConstIterator itFirst = m_CGeometry.Begin();
  if (itFirst == m_CGeometry.End()) return;
  const Geometry* pBefore = nullptr;
  float fBefore = 0.0f;
  for (GeometryMap::ConstIterator it = itFirst; it != m_CGeometry.End(); ++it) {
    const Geometry* pKey = it->value;
    if (!pKey->m_pPositions) continue;
    if (it->key >= fTime) {
      if (!pBefore || it->key == fTime) {
        for (unsigned int i = 0; i < uFloats; ++i) pOut[i] = pKey->m_pPositions[i];
      } else {
        float fSpan = it->key - fBefore;
        if (fSpan == 0.0f) fSpan = 0.0001f;
        float f = (fTime - fBefore) / fSpan;
        for (unsigned int i = 0; i < uFloats; ++i)
          pOut[i] = pBefore->m_pPositions[i] + f * (pKey->m_pPositions[i] - pBefore->m_pPositions[i]);
      }
      return;
    }
    pBefore = pKey;
    fBefore = it->key;
  }
  if (pBefore)
    for (unsigned int i = 0; i < uFloats; ++i) pOut[i] = pBefore->m_pPositions[i];
}

void SubMesh::GetSortPosition(Vector& COut, const Vector* pEye, const D3DMATRIX& World) {
  int iMode = RenderQueue::s_iSortMode;
  if (iMode != 0 && iMode != 1) {
    COut = MatrixTransformPoint(World, m_CBoundingCenter);
    return;
  }
  COut = Vector(0.0f, 0.0f, 0.0f);
  std::vector<float> CSampled;
  const float* pPositions = nullptr;
  if (m_bVertexAnimated) {
    CSampled.assign(3 * static_cast<size_t>(m_uiVertexCount), 0.0f);
    SamplePositions(CSampled.data(), RenderQueue::s_fSortTime);
    pPositions = CSampled.data();
  } else {
    GeometryMap::Iterator it = m_CGeometry.Find(0.0f);
    if (it != m_CGeometry.End()) pPositions = it->value->m_pPositions;
  }
  if (!pPositions) return;
  Vector CEye = pEye ? *pEye : Vector(0.0f, 0.0f, 0.0f);
  // Strict comparisons: the first of equally distant vertices wins.
  float fBest = iMode == 0 ? 0.0f : 3.4028235e38f;
  for (unsigned int i = 0; i < m_uiVertexCount; ++i) {
    Vector CPoint = MatrixTransformPoint(World, Vector(pPositions[3 * i], pPositions[3 * i + 1], pPositions[3 * i + 2]));
    Vector CDelta(CPoint.x - CEye.x, CPoint.y - CEye.y, CPoint.z - CEye.z);
    float fLength = static_cast<float>(
        std::sqrt(static_cast<double>(CDelta.x * CDelta.x + CDelta.y * CDelta.y + CDelta.z * CDelta.z)));
    bool bTake = iMode == 0 ? fLength > fBest : fLength < fBest;
    if (bTake) {
      fBest = fLength;
      COut = CDelta;
    }
  }
}

}  // namespace vantor
