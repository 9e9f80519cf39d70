/*
 * Puts sub-mesh geometry into the Core's shared vertex streams and draws it from there as an
 * indexed triangle list. CreateBuffers fills an instance from its sub-mesh, while Clone goes
 * through RebindBuffers to reuse a range that is already filled; one of the two has to run before
 * Render has an index buffer to draw with. The base vertex is the state that ties the methods
 * together: acquiring own vertices swaps it for a private dynamic range, and the last release
 * swaps it back. Render calls Update itself, so animated vertices are written just before they are
 * drawn.
 */
#include "engine/scene/SubMeshInstance.h"

#include <cstring>

#include "engine/core/Material.h"
#include "engine/core/Matrix.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/mvcore.h"
#include "engine/scene/Camera.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/SubMesh.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

// Creates no device objects; CreateBuffers or RebindBuffers does that. The cached time starts at
// -100000 so that the first Cull at an ordinary scene time sees a different value and fetches the
// world matrix.
SubMeshInstance::SubMeshInstance(SubMesh* pSubMesh, MeshInstance* pMeshInstance, bool bSharesBuffers)
    : m_pMaterial(nullptr),
      m_pSubMesh(pSubMesh),
      m_pMeshInstance(pMeshInstance),
      m_bSharesBuffers(bSharesBuffers),
      m_fCachedTime(-100000.0f),
      m_WorldMatrix(IdentityMatrix),
      m_uiSharedBaseVertex(0),
      m_uiOwnBaseVertex(0),
      m_bHasOwnRange(false),
      m_iOwnVertexUsers(0) {}

// The index buffer goes with the renderable base: every instance holds one reference on it.
SubMeshInstance::~SubMeshInstance() {
  if (m_pVertexDeclaration) m_pVertexDeclaration->Release();
  m_pVertexDeclaration = nullptr;
}

// Returns the address of the member, so the matrix behind the pointer changes with the next
// GetWorldMatrix, SetWorldMatrix or Cull that stores a new one.
D3DMATRIX* SubMeshInstance::GetWorldMatrix(float fTime) {
  if (m_pMeshInstance) m_pMeshInstance->GetWorldMatrix(m_WorldMatrix, fTime);
  return &m_WorldMatrix;
}

void SubMeshInstance::CreateBuffers() {
  if (!m_pSubMesh) return;
  Core* pCore = Core::GetInstance();
  m_uiPrimitiveCount = m_pSubMesh->m_uiFaceCount;
  m_uiVertexCount = m_pSubMesh->m_uiVertexCount;
  // Dropped before the first step that can fail: a rebuild that stops early leaves a null index
  // buffer, and Render then draws nothing instead of using stale indices.
  if (m_pIndexBuffer) m_pIndexBuffer->Release();
  m_pIndexBuffer = nullptr;
  Geometry* pKey = m_pSubMesh->GetGeometry(0.0f);
  if (!pKey || !pCore) return;

  VertexBufferCore& CPool = pCore->GetVertexBufferCore();
  UINT uStride = 0;
  if (m_pSubMesh->m_bVertexAnimated) {
    // Only reserves room: the flags say which optional streams the key has, and positions need no
    // flag. Apart from colours, the contents arrive with the Update that Render runs before each
    // draw.
    m_uiBaseVertex = CPool.AllocDynamic(m_uiVertexCount, pKey->m_pNormals != nullptr, pKey->m_pTexCoords != nullptr,
                                        pKey->m_pColors != nullptr, pKey->m_pTangents != nullptr,
                                        pKey->m_pBinormals != nullptr, &uStride);
    // Colours are never animated, so Update never writes them: they go in once here.
    if (pKey->m_pColors && m_uiVertexCount) {
      void* pData = nullptr;
      // Offsets into a stream are in bytes, base vertex times stride. With a stride of 4, base
      // vertex 100 and 50 vertices, the lock covers bytes 400 to 599.
      UINT uColorStride = CPool.m_uStride[3];
      CPool.LockStream(3, uColorStride * m_uiBaseVertex, uColorStride * m_uiVertexCount, &pData, 0,
                       VertexBufferCore::Dynamic);
      if (pData) {
        std::memcpy(pData, pKey->m_pColors, sizeof(D3DCOLOR) * m_uiVertexCount);
        CPool.m_pDynamic[3]->Unlock();
      }
    }
  } else {
    // The static range takes its arrays here, and no method of this class writes it later; that is
    // why clones can share it.
    m_uiBaseVertex = CPool.AddStatic(m_uiVertexCount, pKey->m_pPositions, pKey->m_pNormals, pKey->m_pTexCoords,
                                     pKey->m_pColors, pKey->m_pTangents, pKey->m_pBinormals, &uStride);
  }
  m_uiStride = uStride;

  // Three 16-bit indices a face make 6 bytes: 12 faces need 72. With no faces the creation is
  // skipped and the index buffer stays null.
  UINT uIndexBytes = 6 * m_pSubMesh->m_uiFaceCount;
  if (pCore->GetDevice() && pKey->m_pIndices && uIndexBytes) {
    pCore->SetLastResult(pCore->GetDevice()->CreateIndexBuffer(uIndexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                               D3DPOOL_DEFAULT, &m_pIndexBuffer, nullptr));
    if (FAILED(pCore->GetLastResult()) || !m_pIndexBuffer) {
      m_pIndexBuffer = nullptr;
      MVLogLine(MV_LOG_ERROR, "[vantor][submeshinstance]: Could not create index buffer.");
    } else {
      void* pData = nullptr;
      pCore->SetLastResult(m_pIndexBuffer->Lock(0, 0, &pData, 0));
      if (SUCCEEDED(pCore->GetLastResult()) && pData) {
        std::memcpy(pData, pKey->m_pIndices, uIndexBytes);
        m_pIndexBuffer->Unlock();
      } else {
        MVLogLine(MV_LOG_ERROR, "[vantor][submeshinstance]: Could not lock index buffer.");
      }
    }
  }

  if (m_pVertexDeclaration) m_pVertexDeclaration->Release();
  m_pVertexDeclaration = m_pSubMesh->CreateVertexDeclaration(pKey);
}

SubMeshInstance* SubMeshInstance::Clone(MeshInstance* pMeshInstance) {
  SubMeshInstance* pClone = new SubMeshInstance(m_pSubMesh, pMeshInstance, true);
  pClone->RebindBuffers(m_uiBaseVertex, m_pIndexBuffer);
  pClone->m_uiStride = m_uiStride;
  // The material comes from the sub-mesh, so one set on this instance alone with SetMaterial is
  // not passed on to the clone.
  pClone->m_pMaterial = m_pSubMesh ? m_pSubMesh->m_pMaterial : nullptr;
  return pClone;
}

void SubMeshInstance::RebindBuffers(unsigned int uiBaseVertex, IDirect3DIndexBuffer9* pIndexBuffer) {
  m_uiBaseVertex = uiBaseVertex;
  // Shared, so counted: every holder releases its own reference.
  if (pIndexBuffer) pIndexBuffer->AddRef();
  // Released only after the new buffer was add-referenced. If both are the same buffer and this
  // instance holds its last reference, the reverse order would destroy it before it is stored
  // again.
  if (m_pIndexBuffer) m_pIndexBuffer->Release();
  m_pIndexBuffer = pIndexBuffer;
  if (!m_pSubMesh) return;
  m_uiPrimitiveCount = m_pSubMesh->m_uiFaceCount;
  m_uiVertexCount = m_pSubMesh->m_uiVertexCount;
  if (m_pVertexDeclaration) m_pVertexDeclaration->Release();
  m_pVertexDeclaration = m_pSubMesh->CreateVertexDeclaration(m_pSubMesh->GetGeometry(0.0f));
}

bool SubMeshInstance::AcquireOwnVertices() {
  // Later acquirers only raise the count. Copying the key again here would wipe what the first
  // deformer has already written.
  if (m_iOwnVertexUsers > 0) {
    ++m_iOwnVertexUsers;
    return true;
  }
  Core* pCore = Core::GetInstance();
  Geometry* pKey = m_pSubMesh ? m_pSubMesh->GetGeometry(0.0f) : nullptr;
  // All checks come before the first change, so a false result leaves base vertex, range and count
  // as they were.
  if (!pCore || !pKey || !pKey->m_pPositions || !m_uiVertexCount) return false;
  VertexBufferCore& CPool = pCore->GetVertexBufferCore();
  if (!m_bHasOwnRange) {
    m_uiOwnBaseVertex = CPool.AllocDynamic(m_uiVertexCount, pKey->m_pNormals != nullptr, pKey->m_pTexCoords != nullptr,
                                           pKey->m_pColors != nullptr, pKey->m_pTangents != nullptr,
                                           pKey->m_pBinormals != nullptr, nullptr);
    m_bHasOwnRange = true;
  }
  // The order must match the pool's stream numbers, since s indexes this array, the strides and
  // the dynamic buffers alike.
  const void* pArrays[VertexBufferCore::STREAM_COUNT] = {pKey->m_pPositions, pKey->m_pNormals, pKey->m_pTexCoords,
                                                         pKey->m_pColors,    pKey->m_pTangents, pKey->m_pBinormals};
  for (UINT s = 0; s < VertexBufferCore::STREAM_COUNT; ++s) {
    if (!pArrays[s]) continue;
    const UINT uStride = CPool.m_uStride[s];
    void* pData = nullptr;
    // No DISCARD: the range shares its buffer with other instances' vertices.
    CPool.LockStream(s, uStride * m_uiOwnBaseVertex, uStride * m_uiVertexCount, &pData, 0, VertexBufferCore::Dynamic);
    if (!pData) continue;
    std::memcpy(pData, pArrays[s], static_cast<size_t>(uStride) * m_uiVertexCount);
    CPool.m_pDynamic[s]->Unlock();
  }
  // Saved only when the count goes from 0 to 1, while m_uiBaseVertex still names the shared range.
  // With shared base 1000 and own base 5000, draws use 5000 until the last release restores 1000.
  m_uiSharedBaseVertex = m_uiBaseVertex;
  m_uiBaseVertex = m_uiOwnBaseVertex;
  m_iOwnVertexUsers = 1;
  return true;
}

void SubMeshInstance::ReleaseOwnVertices() {
  if (m_iOwnVertexUsers <= 0) return;
  // With two acquirers the first release leaves the own range in use; only the second restores the
  // shared base. Surplus calls are stopped by the check above, so the count never goes below zero.
  if (--m_iOwnVertexUsers == 0) m_uiBaseVertex = m_uiSharedBaseVertex;
}

void SubMeshInstance::WriteOwnVertices(const float* pData, unsigned int uCount, unsigned int uFloatStride) {
  Core* pCore = Core::GetInstance();
  // A record must hold a position and a normal, six floats, even where the sub-mesh has no normals
  // and only positions are written.
  if (m_iOwnVertexUsers <= 0 || !pData || !pCore || uFloatStride < 6) return;
  // Clamped to the size of the own range; more records would run into the vertices that follow it
  // in the shared buffer.
  if (uCount > m_uiVertexCount) uCount = m_uiVertexCount;
  Geometry* pKey = m_pSubMesh ? m_pSubMesh->GetGeometry(0.0f) : nullptr;
  const UINT uStreams = pKey && pKey->m_pNormals ? 2 : 1;
  VertexBufferCore& CPool = pCore->GetVertexBufferCore();
  for (UINT s = 0; s < uStreams; ++s) {
    void* pLocked = nullptr;
    // 12 bytes are three floats, the size of one position or normal. Stream 0 takes positions and
    // stream 1 normals.
    CPool.LockStream(s, 12 * m_uiOwnBaseVertex, 12 * uCount, &pLocked, 0, VertexBufferCore::Dynamic);
    if (!pLocked) continue;
    float* pOut = static_cast<float*>(pLocked);
    // Picks three floats out of each interleaved record. With a stride of 8, vertex 2 in stream 1
    // reads floats 19 to 21 of pData and writes floats 6 to 8 of the locked range.
    for (unsigned int i = 0; i < uCount; ++i)
      for (unsigned int k = 0; k < 3; ++k) pOut[3 * i + k] = pData[uFloatStride * i + 3 * s + k];
    CPool.m_pDynamic[s]->Unlock();
  }
}

void SubMeshInstance::Update(float fTime) {
  // A sharing instance must not write a range that belongs to another instance, and while own
  // vertices are acquired the deformer's data must survive the Update inside Render.
  if (!m_pSubMesh || !m_pSubMesh->m_bVertexAnimated || m_bSharesBuffers || m_iOwnVertexUsers > 0) return;
  Core* pCore = Core::GetInstance();
  if (!pCore) return;
  Geometry* pKey = m_pSubMesh->GetGeometry(0.0f);
  if (!pKey || !m_uiVertexCount) return;
  VertexBufferCore& CPool = pCore->GetVertexBufferCore();
  const bool bHas[VertexBufferCore::STREAM_COUNT] = {pKey->m_pPositions != nullptr, pKey->m_pNormals != nullptr,
                                                     pKey->m_pTexCoords != nullptr, false,
                                                     pKey->m_pTangents != nullptr, pKey->m_pBinormals != nullptr};
  // Starts out null, so streams the key lacks reach Sample as null pointers and are passed over by
  // the unlock loop.
  void* pLocked[VertexBufferCore::STREAM_COUNT] = {};
  for (UINT s = 0; s < VertexBufferCore::STREAM_COUNT; ++s) {
    if (!bHas[s]) continue;
    UINT uStride = CPool.m_uStride[s];
    CPool.LockStream(s, uStride * m_uiBaseVertex, uStride * m_uiVertexCount, &pLocked[s], D3DLOCK_DISCARD,
                     VertexBufferCore::Dynamic);
  }
  m_pSubMesh->Sample(static_cast<float*>(pLocked[0]), static_cast<float*>(pLocked[1]),
                     static_cast<float*>(pLocked[2]), static_cast<float*>(pLocked[4]),
                     static_cast<float*>(pLocked[5]), fTime);
  for (UINT s = 0; s < VertexBufferCore::STREAM_COUNT; ++s) {
    if (!pLocked[s]) continue;
    HRESULT hr = CPool.m_pDynamic[s] ? CPool.m_pDynamic[s]->Unlock() : E_FAIL;
    if (FAILED(hr))
      MVLogLine(MV_LOG_ERROR,
                Morvek::Data::MVFormat("[vantor][vertexbuffer]: Unlocking stream %d failed.", static_cast<int>(s)));
  }
}

void SubMeshInstance::Render(float fTime) {
  Core* pCore = Core::GetInstance();
  // Kind 1 is the effect case: its states are not applied here, but its vertex declaration, if it
  // has one, replaces the sub-mesh's further down.
  bool bEffect = m_pMaterial && m_pMaterial->m_iKind == 1;
  if (m_pMaterial && !bEffect) {
    m_pMaterial->Apply();
    pCore->MVSetRenderState(D3DRS_FILLMODE, static_cast<DWORD>(m_iFillMode));
  }
  Update(fTime);
  // An instance whose index buffer the device refused draws nothing.
  if (!m_pIndexBuffer || !m_pSubMesh) return;
  // A static sub-mesh also draws from the dynamic set while own vertices are acquired, because
  // that is where its base vertex then points.
  pCore->GetVertexBufferCore().Bind(m_pSubMesh->m_bVertexAnimated || m_iOwnVertexUsers > 0 ? VertexBufferCore::Dynamic
                                                                                           : VertexBufferCore::Static);
  pCore->MVSetIndices(m_pIndexBuffer);
  if (m_pRenderTarget)
    m_pRenderTarget->Bind(true);
  else
    RenderTarget::BindBackBuffer(false);
  IDirect3DVertexDeclaration9* pDeclaration = m_pVertexDeclaration;
  if (bEffect && m_pMaterial->m_pVertexDeclaration) pDeclaration = m_pMaterial->m_pVertexDeclaration;
  if (pDeclaration) pCore->MVSetVertexDeclaration(pDeclaration);
  pCore->MVFlushStates();
  if (!pCore->GetDevice()) return;
  // Direct3D adds the base vertex to each index, so indices keep counting from the sub-mesh's own
  // first vertex: index 5 with base vertex 1000 reads vertex 1005.
  pCore->SetLastResult(pCore->GetDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(m_uiBaseVertex), 0,
                                                                m_uiVertexCount, 0, m_uiPrimitiveCount));
}

void SubMeshInstance::Cull(SubMeshInstance* pInstance, Camera* pCamera, float fTime) {
  if (!pInstance || !pCamera || !pInstance->m_pSubMesh) return;
  // Hidden and animated instances return before the test, so their m_bInView keeps its earlier
  // value.
  if (!pInstance->m_bVisible || pInstance->m_pSubMesh->m_bVertexAnimated) return;
  // The matrix is fetched once per time value; further culls at the same time reuse it.
  if (fTime != pInstance->m_fCachedTime) {
    if (pInstance->m_pMeshInstance) pInstance->m_pMeshInstance->GetWorldMatrix(pInstance->m_WorldMatrix, fTime);
    pInstance->m_fCachedTime = fTime;
  }
  Vector C = MatrixTransformPoint(pInstance->m_WorldMatrix, pInstance->m_pSubMesh->m_CBoundingCenter);
  const float fRadius = pInstance->m_pSubMesh->m_fBoundingRadius;
  bool bInView = true;
  for (int i = 0; i < 6; ++i) {
    const Plane& P = pCamera->m_Frustum[i];
    // The sphere is out only when its centre lies more than a radius behind one plane. With radius
    // 2, a signed distance of -1.5 still counts as in view and -2.5 does not. The plane normals
    // must point into the frustum.
    if (P.second.x * C.x + P.second.y * C.y + P.second.z * C.z + P.length < -fRadius) {
      bInView = false;
      break;
    }
  }
  pInstance->m_bInView = bInView;
}

}  // namespace vantor
