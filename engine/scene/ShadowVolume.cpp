// The stencil shadow volume of a mesh instance: MeshInstance::BuildShadowVolume with its face
// and edge tables, and MeshInstance::RenderShadowVolume.
#include <cstring>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/core/VectorMath.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/mvcore.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/SubMesh.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

// The stride is three position floats plus three normal floats, 6 * 4 = 24 bytes; the fill loop in
// BuildShadowVolume steps by the same six floats.
const DWORD kShadowFVF = D3DFVF_XYZ | D3DFVF_NORMAL;
const UINT kShadowStride = 24;

// Exact comparison, without a tolerance: vertices duplicated along a texture or sub-mesh seam
// still join when their coordinates are equal, while the smallest difference leaves the edge open.
bool SamePosition(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// Four times -1 marks a free entry, which cannot clash with a stored one because vertex indices
// are not negative. A capacity of 0 still allocates one entry, but Add then throws.
MeshInstance::_sEdgeTable::_sEdgeTable(unsigned int uiCapacity)
    : m_uiCapacity(uiCapacity), m_uiCount(0), m_pEntries(new int[uiCapacity ? uiCapacity : 1][4]) {
  for (unsigned int i = 0; i < m_uiCapacity; ++i)
    for (int k = 0; k < 4; ++k) m_pEntries[i][k] = -1;
}

MeshInstance::_sEdgeTable::~_sEdgeTable() { delete[] m_pEntries; }

// Entries are filled from the front and never removed, so the search starts at m_uiCount and
// normally succeeds at once. The arguments are the edge's start and end in one face, then the same
// two positions in the other face.
void MeshInstance::_sEdgeTable::Add(int a, int b, int c, int d) {
  for (unsigned int i = m_uiCount; i < m_uiCapacity; ++i) {
    int* pEntry = m_pEntries[i];
    if (pEntry[0] == -1 && pEntry[1] == -1 && pEntry[2] == -1 && pEntry[3] == -1) {
      pEntry[0] = a;
      pEntry[1] = b;
      pEntry[2] = c;
      pEntry[3] = d;
      ++m_uiCount;
      return;
    }
  }
  throw CMVException(
      "[vantor][meshinstance]: Could not find a free slot in edge table while building shadow mesh geometry info.");
}

// Returns the instance to the "not built" state that RenderShadowVolume tests for. The face table
// stays. Both buffers live in D3DPOOL_DEFAULT, so Direct3D 9 requires this release before a device
// reset.
void MeshInstance::ReleaseShadowBuffers() {
  if (m_pShadowVB) m_pShadowVB->Release();
  if (m_pShadowIB) m_pShadowIB->Release();
  m_pShadowVB = nullptr;
  m_pShadowIB = nullptr;
  m_uiShadowTriangles = 0;
  m_bShadowBuilt = false;
}

// Collects the triangles of all sub-meshes into one table with three vertices of its own per face,
// so that each corner can carry its face's flat normal. Only the key at 0.0 is read, so a
// vertex-animated mesh casts the shadow of that pose. The array is sized for every face, but
// m_uiShadowFaceCount counts just those kept.
void MeshInstance::BuildFaceTable() {
  if (!m_pMesh) return;
  m_pMesh->Load();
  delete[] m_pFaces;
  m_pFaces = nullptr;
  m_uiShadowFaceCount = 0;
  unsigned int uFaces = 0;
  for (unsigned int s = 0; s < m_pMesh->m_SubMeshes.Size(); ++s) uFaces += m_pMesh->m_SubMeshes[s]->m_uiFaceCount;
  if (!uFaces) return;
  m_pFaces = new _sShadowFace[uFaces];
  unsigned int j = 0;
  for (unsigned int s = 0; s < m_pMesh->m_SubMeshes.Size(); ++s) {
    SubMesh* pSubMesh = m_pMesh->m_SubMeshes[s];
    Geometry* pKey = pSubMesh->GetGeometry(0.0f);
    if (!pKey || !pKey->m_pIndices || !pKey->m_pPositions) continue;
    const float* p = pKey->m_pPositions;
    for (unsigned int f = 0; f < pSubMesh->m_uiFaceCount && j < uFaces; ++f) {
      const unsigned short* pIndex = pKey->m_pIndices + 3 * f;
      // Faces naming a vertex beyond the sub-mesh are left out rather than read beyond it.
      if (pIndex[0] >= pSubMesh->m_uiVertexCount || pIndex[1] >= pSubMesh->m_uiVertexCount ||
          pIndex[2] >= pSubMesh->m_uiVertexCount)
        continue;
      _sShadowFace& CFace = m_pFaces[j];
      for (int c = 0; c < 3; ++c)
        CFace.m_Corners[c] = Vector(p[3 * pIndex[c]], p[3 * pIndex[c] + 1], p[3 * pIndex[c] + 2]);
      Vector CEdge1 = CFace.m_Corners[1] - CFace.m_Corners[0];
      Vector CEdge2 = CFace.m_Corners[2] - CFace.m_Corners[0];
      CFace.m_Normal = Vector::Cross(CEdge1, CEdge2);
      CFace.m_Normal.Normalize();
      for (int c = 0; c < 3; ++c) {
        CFace.m_pNeighbours[c] = nullptr;
        // Vertices are numbered by kept face: face 2 owns 6, 7 and 8. BuildShadowVolume checks the
        // face limit before these 16-bit values are used.
        CFace.m_usIndices[c] = static_cast<unsigned short>(3 * j + c);
      }
      ++j;
    }
  }
  m_uiShadowFaceCount = j;
}

// Finds, for each face edge, a face that runs along the same two positions in the opposite
// direction, as neighbours of equal winding do. With face 0 = A, B, C and face 1 = C, B, D the
// shared edge B to C yields the entry {1, 2, 4, 3}. Edges without a partner get no entry. The
// search compares faces pairwise, so its cost can grow with the square of their number.
void MeshInstance::BuildEdgeTable(_sEdgeTable& CTable) {
  const unsigned int F = m_uiShadowFaceCount;
  for (unsigned int i = 0; i < F; ++i) {
    _sShadowFace& CFace = m_pFaces[i];
    for (int e = 0; e < 3; ++e) {
      // This edge was already joined from the other face; a second entry would put the same quad
      // into the volume twice.
      if (CFace.m_pNeighbours[e]) continue;
      const Vector& CStart = CFace.m_Corners[e];
      const Vector& CEnd = CFace.m_Corners[(e + 1) % 3];
      bool bFound = false;
      for (unsigned int j = 0; j < F && !bFound; ++j) {
        if (j == i) continue;
        _sShadowFace& COther = m_pFaces[j];
        for (int k = 0; k < 3; ++k) {
          if (!SamePosition(COther.m_Corners[(k + 1) % 3], CStart) || !SamePosition(COther.m_Corners[k], CEnd))
            continue;
          CFace.m_pNeighbours[e] = &COther;
          COther.m_pNeighbours[k] = &CFace;
          CTable.Add(CFace.m_usIndices[e], CFace.m_usIndices[(e + 1) % 3], COther.m_usIndices[(k + 1) % 3],
                     COther.m_usIndices[k]);
          bFound = true;
          break;
        }
      }
    }
  }
}

// Rebuilds everything from the mesh, and sets m_bShadowBuilt only after both buffers are filled,
// so each earlier exit leaves an instance that draws no shadow.
void MeshInstance::BuildShadowVolume() {
  if (!m_bCastShadows) return;
  ReleaseShadowBuffers();
  BuildFaceTable();
  const unsigned int F = m_uiShadowFaceCount;
  if (!F) return;
  // Three vertices a face must stay addressable by 16-bit indices.
  if (F > MAX_SHADOW_FACES) {
    MVLogLine(MV_LOG_ERROR,
              "[vantor][meshinstance]: Mesh has too many faces for a shadow volume. No shadow volume built.");
    return;
  }
  // The edge table comes first so that the index buffer is sized by the edges found: edges
  // shared by more than two faces can need more than the 18 indices a face would give.
  _sEdgeTable CTable(3 * F);
  BuildEdgeTable(CTable);

  Core* pCore = Core::GetInstance();
  if (!pCore || !pCore->GetDevice()) return;
  // Three indices per face plus two triangles per joined edge. A closed cube of 12 triangles has
  // 18 such edges: 36 + 108 = 144 indices, or 48 triangles.
  const UINT uIndices = 3 * F + 6 * CTable.m_uiCount;
  pCore->SetLastResult(pCore->GetDevice()->CreateVertexBuffer(3 * F * kShadowStride, D3DUSAGE_WRITEONLY, kShadowFVF,
                                                              D3DPOOL_DEFAULT, &m_pShadowVB, nullptr));
  if (FAILED(pCore->GetLastResult())) m_pShadowVB = nullptr;
  if (m_pShadowVB) {
    pCore->SetLastResult(pCore->GetDevice()->CreateIndexBuffer(uIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                               D3DPOOL_DEFAULT, &m_pShadowIB, nullptr));
    if (FAILED(pCore->GetLastResult())) m_pShadowIB = nullptr;
  }
  if (!m_pShadowVB || !m_pShadowIB) {
    ReleaseShadowBuffers();
    return;
  }
  void* pVertexData = nullptr;
  void* pIndexData = nullptr;
  if (FAILED(m_pShadowVB->Lock(0, 0, &pVertexData, 0)) || !pVertexData) {
    ReleaseShadowBuffers();
    return;
  }
  if (FAILED(m_pShadowIB->Lock(0, 0, &pIndexData, 0)) || !pIndexData) {
    // The vertex buffer is still locked at this point and is unlocked before its release.
    m_pShadowVB->Unlock();
    ReleaseShadowBuffers();
    return;
  }
  float* pVertex = static_cast<float*>(pVertexData);
  unsigned short* pIndex = static_cast<unsigned short*>(pIndexData);
  for (unsigned int j = 0; j < F; ++j) {
    const _sShadowFace& CFace = m_pFaces[j];
    for (int c = 0; c < 3; ++c) {
      float* v = pVertex + 6 * (3 * j + c);
      v[0] = CFace.m_Corners[c].x;
      v[1] = CFace.m_Corners[c].y;
      v[2] = CFace.m_Corners[c].z;
      v[3] = CFace.m_Normal.x;
      v[4] = CFace.m_Normal.y;
      v[5] = CFace.m_Normal.z;
      *pIndex++ = static_cast<unsigned short>(3 * j + c);
    }
  }
  m_uiShadowTriangles = F;
  for (unsigned int i = 0; i < CTable.m_uiCount; ++i) {
    const int* e = CTable.m_pEntries[i];
    // Two triangles bridge the two copies of the edge: the entry {1, 2, 4, 3} becomes 2, 1, 4 and
    // 3, 2, 4. As stored they have no area, because the copies coincide; they open into a side
    // wall only when the vertices of the two faces are moved apart.
    const int Order[6] = {e[1], e[0], e[2], e[3], e[1], e[2]};
    for (int k = 0; k < 6; ++k) *pIndex++ = static_cast<unsigned short>(Order[k]);
    m_uiShadowTriangles += 2;
  }
  m_pShadowVB->Unlock();
  m_pShadowIB->Unlock();
  m_bShadowBuilt = true;
}

// Counts by depth fail: back faces hidden behind the scene add 1, hidden front faces take 1 away.
// A surface inside the volume hides only the back face and ends at 1; a surface in front of the
// whole volume hides both and ends at 0. Colour and depth writes remain off afterwards, and
// RenderShadows turns colour back on.
void MeshInstance::RenderShadowVolume(float fTime, Light* pLight) {
  if (!m_bCastShadows || !m_bShadowBuilt || !m_pShadowVB || !m_pShadowIB || !pLight) return;
  Core* pCore = Core::GetInstance();
  if (!pCore) return;
  pCore->MVSetRenderState(D3DRS_COLORWRITEENABLE, 0);
  pCore->MVSetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
  pCore->MVSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  pCore->MVSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  pCore->MVSetRenderState(D3DRS_ZENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  pCore->MVSetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
  pCore->MVSetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
  pCore->MVSetRenderState(D3DRS_STENCILREF, 0);
  pCore->MVSetRenderState(D3DRS_STENCILENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  pCore->MVSetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  pCore->MVSetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);

  pCore->MVSetStreamSource(0, m_pShadowVB, kShadowStride);
  pCore->MVSetIndices(m_pShadowIB);
  Shader* pShader = ShaderManager::GetShader(ShaderManager::GetShaderMap(), "shadowvolume.vsh");
  pCore->MVSetVertexShader(pShader ? pShader->m_pVertexShader : nullptr);
  pCore->MVSetPixelShader(nullptr);
  pCore->MVSetFVF(kShadowFVF);

  Matrix W(IdentityMatrix);
  GetWorldMatrix(W, fTime);
  Matrix M;
  // World times view times projection, in the row-vector order of Direct3D. The second call uses M
  // as input and output, so MatrixMultiply has to allow that.
  MatrixMultiply(W, pCore->GetViewTransform(), M);
  MatrixMultiply(M, pCore->GetProjectionTransform(), M);
  pCore->MVSetWorldMatrix(W);

  // A singular world (a scale of 0) has no inverse; the light then stays where it is.
  D3DXMATRIX CInverse(IdentityMatrix);
  D3DXMATRIX CWorld(W);
  if (!D3DXMatrixInverse(&CInverse, nullptr, &CWorld)) CInverse = D3DXMATRIX(IdentityMatrix);
  // The light is moved into the mesh's own space, where the buffer's positions and normals are:
  // with the mesh shifted by (10, 0, 0), a light at (12, 5, 0) becomes (2, 5, 0).
  Vector L = MatrixTransformPoint(CInverse, Vector(pLight->Position.x, pLight->Position.y, pLight->Position.z));

  Matrix T(M);
  // Transposed so that each constant register holds one column, which a vertex shader can apply
  // with one dot product per output component. The register numbers here have to agree with those
  // shadowvolume.vsh reads.
  MatrixTranspose(T);
  pCore->MVSetVSConstantFloat(0, &T.m[0][0], 4);
  const float c21[4] = {L.x, L.y, L.z, 1.0f};
  const float c43[4] = {pLight->Range, pLight->Range, pLight->Range, pLight->Range};
  const float c52[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float c44[4] = {1000.0f, 1000.0f, 1000.0f, 1000.0f};
  pCore->MVSetVSConstantFloat(21, c21, 1);
  pCore->MVSetVSConstantFloat(43, c43, 1);
  pCore->MVSetVSConstantFloat(52, c52, 1);
  pCore->MVSetVSConstantFloat(44, c44, 1);

  const UINT uVertices = 3 * m_uiShadowFaceCount;
  // Culling clockwise faces leaves the back faces. Their increments come first because
  // D3DSTENCILOP_DECRSAT stops at 0: a decrement drawn earlier would be lost and leave a false
  // shadow.
  pCore->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  pCore->MVSetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCRSAT);
  pCore->MVFlushStates();
  if (pCore->GetDevice())
    pCore->SetLastResult(
        pCore->GetDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, uVertices, 0, m_uiShadowTriangles));
  pCore->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  pCore->MVSetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECRSAT);
  pCore->MVFlushStates();
  if (pCore->GetDevice())
    pCore->SetLastResult(
        pCore->GetDevice()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, uVertices, 0, m_uiShadowTriangles));
}

}  // namespace vantor
