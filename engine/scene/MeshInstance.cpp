/*
 * Ties a placed mesh to its drawable parts and works out its world matrix. The constructor either
 * builds a sub-mesh instance with buffers for each sub-mesh or leaves the list empty for Clone to
 * fill from an existing instance. Settings such as visibility, render target and alpha id are
 * passed on to the sub-mesh instances, so they reach only those present at the time of the call.
 */
#include "engine/scene/MeshInstance.h"

#include "engine/scene/Mesh.h"
#include "engine/scene/SubMesh.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/common/MVString.h"

namespace vantor {

using Morvek::Data::CMVString;

// With bSkipSubInstances set, the mesh's instance count is not raised here although the destructor
// will still lower it, so the maker has to count the instance, as Clone does. A null mesh gives an
// instance with no parts, no track taken over and no shadow casting.
MeshInstance::MeshInstance(const CMVString& CName, Mesh* pMesh, bool bSkipSubInstances)
    : m_Name(CName),
      m_pMesh(pMesh),
      m_bCastShadows(pMesh ? pMesh->m_bCastShadows : false),
      m_bUserTransform(false),
      m_bShadowBuilt(false),
      m_pRenderTarget(nullptr),
      m_pScene(nullptr),
      m_Position(0.0f, 0.0f, 0.0f),
      m_Scale(1.0f, 1.0f, 1.0f),
      m_Rotation{0.0f, 0.0f, 0.0f, 1.0f},
      m_bVisible(true),
      m_pFaces(nullptr),
      m_pShadowVB(nullptr),
      m_pShadowIB(nullptr),
      m_uiShadowTriangles(0),
      m_uiShadowFaceCount(0) {
  if (pMesh) m_Track = pMesh->m_Track;
  if (bSkipSubInstances || !pMesh) return;
  for (unsigned int i = 0; i < pMesh->m_SubMeshes.Size(); ++i) {
    SubMeshInstance* pInstance = new SubMeshInstance(pMesh->m_SubMeshes[i], this, false);
    pInstance->CreateBuffers();
    m_SubMeshInstances.push_back(pInstance);
  }
  pMesh->IncrementInstanceCount();
}

// Each instance deletes its own sub-mesh instances: their buffers are reference-counted, so
// the shared index buffer goes with the last of them.
MeshInstance::~MeshInstance() {
  if (m_pMesh) m_pMesh->DecrementInstanceCount();
  for (unsigned int i = 0; i < m_SubMeshInstances.Size(); ++i) {
    m_SubMeshInstances[i]->SetRenderTarget(nullptr);
    delete m_SubMeshInstances[i];
  }
  m_SubMeshInstances.clear();
  ReleaseShadowBuffers();
  delete[] m_pFaces;
  m_pFaces = nullptr;
}

MeshInstance* MeshInstance::Clone() {
  CMVString CName = m_Name + "_Instance";
  CMVString CNumbered;
  // The number is read before the count goes up: cloning "Door" while its mesh has 1 instance
  // gives "Door_Instance1" and leaves the count at 2.
  CNumbered.Format("%s%d", CName.c_str(), m_pMesh ? m_pMesh->m_iInstanceCount : 0);
  if (m_pMesh) m_pMesh->IncrementInstanceCount();
  MeshInstance* pClone = new MeshInstance(CNumbered, m_pMesh, true);
  CloneSubMeshInstances(pClone);
  return pClone;
}

void MeshInstance::CloneSubMeshInstances(MeshInstance* pTarget) {
  for (unsigned int i = 0; i < m_SubMeshInstances.Size(); ++i)
    pTarget->m_SubMeshInstances.push_back(m_SubMeshInstances[i]->Clone(pTarget));
}

void MeshInstance::SetIsInput(bool bIsInput) {
  for (unsigned int i = 0; i < m_SubMeshInstances.Size(); ++i) m_SubMeshInstances[i]->SetIsInput(bIsInput);
}

void MeshInstance::SetRenderTarget(RenderTarget* pRenderTarget) {
  for (unsigned int i = 0; i < m_SubMeshInstances.Size(); ++i) {
    m_SubMeshInstances[i]->SetRenderTarget(pRenderTarget);
    m_SubMeshInstances[i]->SetIsInput(true);
  }
  m_pRenderTarget = pRenderTarget;
}

void MeshInstance::SetVisible(bool bVisible) {
  for (unsigned int i = 0; i < m_SubMeshInstances.Size(); ++i) m_SubMeshInstances[i]->m_bVisible = bVisible;
  m_bVisible = bVisible;
}

void MeshInstance::SetAlphaId(int iAlphaId) {
  for (unsigned int i = 0; i < m_SubMeshInstances.Size(); ++i) m_SubMeshInstances[i]->m_iAlphaId = iAlphaId;
}

void MeshInstance::SetRotation(const Vector& CAxis, float fAngle) {
  Vector CNormalised = CAxis;
  QuaternionFromAxisAngle(CNormalised, fAngle, m_Rotation);
  // GetWorldMatrix ignores position and scale as well as rotation until this flag is set.
  m_bUserTransform = true;
}

void MeshInstance::ApplySubMeshMaterials() {
  for (unsigned int i = 0; i < m_SubMeshInstances.Size(); ++i) {
    SubMeshInstance* pInstance = m_SubMeshInstances[i];
    // Undoes material changes made on the instance by going back to the sub-mesh's own; a part
    // without a sub-mesh gets null.
    pInstance->SetMaterial(pInstance->m_pSubMesh ? pInstance->m_pSubMesh->m_pMaterial : nullptr);
  }
}

void MeshInstance::GetWorldMatrix(Matrix& COut, float fTime) {
  // A track without keys leaves COut as it was passed in, and a user transform is then combined
  // with that, so the caller has to fill COut beforehand if the track may be empty.
  m_Track.Sample(COut, fTime);
  if (!m_bUserTransform) return;
  Matrix CUser;
  MatrixFromPositionRotation(m_Rotation, CUser, m_Position, m_Scale);
  MatrixMultiply(COut, CUser, COut);
}

}  // namespace vantor
