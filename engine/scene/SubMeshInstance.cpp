#include "engine/scene/SubMeshInstance.h"

#include "engine/core/Material.h"
#include "engine/core/Matrix.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/mvcore.h"
#include "engine/scene/SubMesh.h"

namespace vantor {

SubMeshInstance::SubMeshInstance(SubMesh* pSubMesh, MeshInstance* pMeshInstance, bool bSharesBuffers)
    : m_pMaterial(nullptr),
      m_pSubMesh(pSubMesh),
      m_pMeshInstance(pMeshInstance),
      m_bSharesBuffers(bSharesBuffers),
      m_fCachedTime(-100000.0f),
      m_WorldMatrix(IdentityMatrix) {}

SubMeshInstance::~SubMeshInstance() {
  if (m_pVertexDeclaration) m_pVertexDeclaration->Release();
  m_pVertexDeclaration = nullptr;
}

D3DMATRIX* SubMeshInstance::GetWorldMatrix(float) { return &m_WorldMatrix; }

void SubMeshInstance::Render(float fTime) {
  Core* pCore = Core::GetInstance();
  bool bEffect = m_pMaterial && m_pMaterial->m_iKind == 1;
  if (m_pMaterial && !bEffect) {
    m_pMaterial->Apply();
    pCore->MVSetRenderState(D3DRS_FILLMODE, static_cast<DWORD>(m_iFillMode));
  }
  Update(fTime);
  if (!m_pIndexBuffer || !m_pSubMesh) return;
  pCore->m_VertexBufferCore.Bind(m_pSubMesh->m_bVertexAnimated ? VertexBufferCore::Dynamic : VertexBufferCore::Static);
  pCore->MVSetIndices(m_pIndexBuffer);
  if (m_pRenderTarget)
    m_pRenderTarget->Bind(true);
  else
    RenderTarget::BindBackBuffer(false);
  IDirect3DVertexDeclaration9* pDeclaration = m_pVertexDeclaration;
  if (bEffect && m_pMaterial->m_pVertexDeclaration) pDeclaration = m_pMaterial->m_pVertexDeclaration;
  if (pDeclaration) pCore->MVSetVertexDeclaration(pDeclaration);
  pCore->MVFlushStates();
  if (!pCore->m_pDevice) return;
  pCore->m_hrLast = pCore->m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(m_uiBaseVertex), 0,
                                                           m_uiVertexCount, 0, m_uiPrimitiveCount);
}

}  // namespace vantor
