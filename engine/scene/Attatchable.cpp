/*
 * Follows one vertex of a sub-mesh instance and reports where it is in the world. Attaching or
 * choosing a vertex runs UpdateTrack, which copies that vertex's object-space positions into
 * m_PositionTrack; GetWorldPosition later samples this copy at the scene's time and applies the
 * instance's world matrix. Because the track is a copy, later changes to the sub-mesh's positions
 * show only after UpdateTrack has run again.
 */
#include "engine/scene/Attatchable.h"

#include <cstring>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/scene/Camera.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SubMesh.h"
#include "engine/scene/SubMeshInstance.h"

namespace vantor {

IAttatchable::IAttatchable() : m_pSubMeshInstance(nullptr), m_iVertexIndex(0) {}

IAttatchable::~IAttatchable() { m_PositionTrack.Clear(); }

bool IAttatchable::AttachTo(SubMeshInstance* pInstance) {
  if (pInstance == m_pSubMeshInstance) return true;
  // Set before UpdateTrack, which reads the instance from this member.
  m_pSubMeshInstance = pInstance;
  if (!pInstance)
    m_PositionTrack.Clear();
  else
    UpdateTrack(m_iVertexIndex);
  return true;
}

bool IAttatchable::SetVertexIndex(int iIndex) {
  // Stored first because UpdateTrack returns early without an attachment; a later AttachTo then
  // uses this index.
  m_iVertexIndex = iIndex;
  return UpdateTrack(iIndex);
}

bool IAttatchable::UpdateTrack(int iIndex) {
  if (!m_pSubMeshInstance) return false;
  SubMesh* pSubMesh = m_pSubMeshInstance->GetSubMesh();
  const int n = pSubMesh ? static_cast<int>(pSubMesh->m_uiVertexCount) : 0;
  int iClamped = iIndex;
  // The upper bound goes first so that an empty sub-mesh ends at 0: n = 0 gives -1 here and 0 on
  // the next line. With n = 10, index 12 is stored as 9 and the call still returns false.
  if (iClamped > n - 1) iClamped = n - 1;
  if (iClamped < 0) iClamped = 0;
  m_iVertexIndex = iClamped;
  if (!pSubMesh) return false;
  if (iIndex < 0 || iIndex >= n) return false;

  m_PositionTrack.Clear();
  const unsigned int i = static_cast<unsigned int>(iIndex);
  if (pSubMesh->m_bVertexAnimated) {
    SAMPLED_ANIMATION_CONTROLLER<Vertex3>* pTrack = pSubMesh->m_pPositionTrack;
    if (!pTrack) return true;
    // Each key time samples all n vertices into this buffer and keeps only vertex i, so a rebuild
    // costs keys x vertices and is too heavy to run each frame on large meshes.
    std::vector<Vertex3> CBuffer(static_cast<size_t>(n));
    const unsigned int uKeys = pTrack->GetKeyCount();
    std::vector<float> CTimes(uKeys);
    for (unsigned int k = 0; k < uKeys; ++k) CTimes[k] = pTrack->GetKeyTime(static_cast<int>(k));
    for (unsigned int k = 0; k < uKeys; ++k) {
      pTrack->Sample(CBuffer.data(), static_cast<unsigned int>(n), CTimes[k]);
      m_PositionTrack.AddKey(Vector(CBuffer[i].x, CBuffer[i].y, CBuffer[i].z), CTimes[k]);
    }
    return true;
  }
  // Positions lie as three floats per vertex, so vertex 5 is read from floats 15 to 17. Without
  // geometry the track stays empty and the result is still true; GetWorldPosition then returns
  // false.
  Geometry* pKey = pSubMesh->GetGeometry(0.0f);
  if (pKey && pKey->m_pPositions)
    m_PositionTrack.AddKey(Vector(pKey->m_pPositions[3 * i], pKey->m_pPositions[3 * i + 1], pKey->m_pPositions[3 * i + 2]),
                           0.0f);
  return true;
}

bool IAttatchable::GetWorldPosition(Vector* pOut, float* pfTime) {
  if (!m_pSubMeshInstance || !pOut || !pfTime) return false;
  MeshInstance* pMeshInstance = m_pSubMeshInstance->m_pMeshInstance;
  Scene* pScene = pMeshInstance ? pMeshInstance->GetScene() : nullptr;
  if (!pScene) return false;
  *pfTime = pScene->GetCurrentTime();

  const unsigned int uKeys = m_PositionTrack.GetKeyCount();
  if (uKeys == 0) return false;
  Vector CPosition;
  // A single key is read directly because Sample refuses negative times, and a static vertex has a
  // position at any scene time.
  if (uKeys == 1)
    m_PositionTrack.GetKey(0, CPosition);
  else if (!m_PositionTrack.Sample(CPosition, *pfTime))
    return false;

  const D3DMATRIX* pWorld = nullptr;
  if (m_pSubMeshInstance->m_bVisible && m_pSubMeshInstance->m_bInView && pMeshInstance->m_bVisible)
    pWorld = &m_pSubMeshInstance->m_WorldMatrix;  // from the instance's last frustum test
  else
    pWorld = m_pSubMeshInstance->GetWorldMatrix(*pfTime);
  if (!pWorld) return false;
  *pOut = MatrixTransformPoint(*pWorld, CPosition);
  return true;
}

bool IAttatchable::GetCameraMatrices(D3DMATRIX* pView, D3DMATRIX* pProjection) {
  if (!pView || !pProjection || !m_pSubMeshInstance) return false;
  MeshInstance* pMeshInstance = m_pSubMeshInstance->m_pMeshInstance;
  Scene* pScene = pMeshInstance ? pMeshInstance->GetScene() : nullptr;
  if (!pScene) return false;
  Camera* pCamera = pScene->GetActiveCamera();
  if (!pCamera) return false;
  // These are the matrices of the camera's last Update; nothing is recomputed here.
  std::memcpy(pView, &pCamera->m_View, sizeof(D3DMATRIX));
  std::memcpy(pProjection, &pCamera->m_Projection, sizeof(D3DMATRIX));
  return true;
}

}  // namespace vantor
