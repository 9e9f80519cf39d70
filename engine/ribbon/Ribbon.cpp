/*
 * Turns a list of elements into rings of vertices and draws them as one indexed triangle list.
 * Adding elements or changing the shape goes through GrowCapacity and CheckResize, which keep the
 * CPU records, the reserved stream region and the index pattern large enough for each other.
 * UpdateGeometry then has BuildRing write the records, and Render uploads and draws them. Render
 * never looks at element positions, so UpdateGeometry must run after a change to the elements and
 * before the next Render.
 */
#include "engine/ribbon/Ribbon.h"

#include <algorithm>
#include <cstring>

#include "engine/core/VectorMath.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"

namespace vantor {

namespace {

using Morvek::IO::MV_LOG_DEBUG;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;
using Morvek::IO::MVLogText;

struct Point {
  float x, y;
};
// BuildRing scales x along its W axis and y along its S axis, so this band is twice the element's
// scale wide.
const Point kLine[] = {{1, 0}, {-1, 0}};
// The first corner is repeated at the end: the strip of sides closes, and the closing vertex can
// carry texture coordinate 1 while the first carries 0.
const Point kQuad[] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
const Point kStar[] = {{0, 1.5f},   {0.3f, 0.5f}, {1.5f, 0.5f},   {0.6f, -0.2f}, {1, -1.5f}, {0, -0.7f},
                       {-1, -1.5f}, {-0.6f, -0.2f}, {-1.5f, 0.5f}, {-0.3f, 0.5f}, {0, 1.5f}};

Core* TheCore() { return Core::GetInstance(); }

}  // namespace

RibbonShape::RibbonShape() : m_iKind(LINE) { SetShape(LINE); }

void RibbonShape::SetShape(int iKind) {
  m_Points.clear();
  const Point* pPoints = nullptr;
  size_t uCount = 0;
  switch (iKind) {
    case LINE:
      pPoints = kLine;
      uCount = 2;
      break;
    case QUAD:
      pPoints = kQuad;
      uCount = 5;
      break;
    case STAR5:
      pPoints = kStar;
      uCount = 11;
      break;
    // These kinds are kept in m_iKind with an empty point list, which Render detects by the point
    // count.
    case 3:
    case 4:
      break;
    default:
      MVLogText(MV_LOG_ERROR, "[RibbonShape]: Unknown shape, returning default.");
      // Storing LINE rather than the unknown number keeps m_iKind in step with the points, as
      // BuildRing chooses its up vector by the kind.
      iKind = LINE;
      pPoints = kLine;
      uCount = 2;
      break;
  }
  for (size_t i = 0; i < uCount; ++i) m_Points.push_back(Vector(pPoints[i].x, pPoints[i].y, 0.0f));
  m_iKind = iKind;
}

// The start capacities fit together: CheckResize asks for 2 * 3 * 2 * 128 = 1536 indices for a
// line. A line can therefore reach 64 elements before anything is reallocated.
Ribbon::Ribbon()
    : m_iElementCount(0),
      m_pMaterial(nullptr),
      m_uiVertexCapacity(128),
      m_uiIndexCapacity(1536),
      m_pVertices(nullptr),
      m_iLastRing(0) {
  CreateBuffers();
}

Ribbon::~Ribbon() { ReleaseBuffers(); }

void Ribbon::CreateBuffers() {
  // The trailing parentheses zero the records, so rings not yet built hold zeros instead of random
  // memory. This array exists even without a device.
  m_pVertices = new _sVertex[m_uiVertexCapacity]();
  CreateIndexBuffer();
  FillIndexBuffer();
  Core* pCore = TheCore();
  if (pCore->GetDevice() != nullptr) {
    // Position, normal and texture coordinates each come from their own stream at offset 0. The
    // sizes must match the strides Render uses for its upload.
    const D3DVERTEXELEMENT9 Elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    HRESULT hr = pCore->GetDevice()->CreateVertexDeclaration(Elements, &m_pVertexDeclaration);
    if (FAILED(hr)) {
      pCore->SetLastResult(hr);
      m_pVertexDeclaration = nullptr;
    }
  }
  ReserveRegion(m_uiVertexCapacity);
}

void Ribbon::ReserveRegion(unsigned int uVertices) {
  Core* pCore = TheCore();
  if (pCore->GetDevice() == nullptr) return;
  // The region is this ribbon's for good: NOOVERWRITE uploads rely on nobody else using it.
  UINT uStride = 0;
  m_uiBaseVertex = pCore->GetVertexBufferCore().AllocDynamic(uVertices, true, true, false, false, false, &uStride);
  m_uiStride = uStride;
}

void Ribbon::CreateIndexBuffer() {
  Core* pCore = TheCore();
  m_pIndexBuffer = nullptr;
  if (pCore->GetDevice() == nullptr || m_uiIndexCapacity == 0) return;
  // Each index takes two bytes. The buffer must be dynamic because FillIndexBuffer locks it with
  // D3DLOCK_DISCARD.
  HRESULT hr = pCore->GetDevice()->CreateIndexBuffer(m_uiIndexCapacity * 2, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                     D3DFMT_INDEX16, D3DPOOL_DEFAULT, &m_pIndexBuffer, nullptr);
  if (FAILED(hr)) {
    pCore->SetLastResult(hr);
    m_pIndexBuffer = nullptr;
  }
}

void Ribbon::ReleaseIndexBuffer() {
  if (m_pIndexBuffer == nullptr) return;
  Core* pCore = TheCore();
  // The cache lets this buffer go before it goes.
  pCore->MVForgetBuffer(m_pIndexBuffer);
  m_pIndexBuffer->Release();
  m_pIndexBuffer = nullptr;
}

void Ribbon::ReleaseBuffers() {
  if (m_pVertexDeclaration != nullptr) {
    m_pVertexDeclaration->Release();
    m_pVertexDeclaration = nullptr;
  }
  ReleaseIndexBuffer();
  delete[] m_pVertices;
  m_pVertices = nullptr;
}

// BuildRing already places the vertices in the same space as the eye position, so no further
// transform is needed.
D3DMATRIX* Ribbon::GetWorldMatrix(float) { return &IdentityMatrix; }

// Only makes room for the new ring; its vertices are written by the next UpdateGeometry that
// covers it.
void Ribbon::AddElement(const RibbonElement& CElement) {
  m_Elements.push_back(CElement);
  m_iElementCount = static_cast<int>(m_Elements.Size());
  GrowCapacity();
}

// Capacity and old vertex records stay as they are; the lower element count keeps the removed ring
// out of the draw.
void Ribbon::RemoveLastElement() {
  if (m_iElementCount == 0) return;
  m_Elements.pop_back();
  m_iElementCount = static_cast<int>(m_Elements.Size());
}

RibbonElement* Ribbon::GetLastElement() { return m_Elements.empty() ? nullptr : &m_Elements.back(); }

// The shape must change before GrowCapacity, which multiplies by its point count. The indices are
// refilled even when nothing grew, because the step from ring to ring has changed. Rings already
// built still have the old layout, so the caller must rebuild them from element 0.
void Ribbon::SetShape(int iKind) {
  if (iKind == m_Shape.m_iKind) return;
  m_Shape.SetShape(iKind);
  GrowCapacity();
  FillIndexBuffer();
}

void Ribbon::FillIndexBuffer() {
  if (m_uiIndexCapacity == 0 || m_pIndexBuffer == nullptr) return;
  void* pData = nullptr;
  if (FAILED(m_pIndexBuffer->Lock(0, 0, &pData, D3DLOCK_DISCARD)) || pData == nullptr) return;
  WORD* pIndices = static_cast<WORD*>(pData);
  const unsigned int C = m_uiVertexCapacity;
  const unsigned int m = m_Shape.m_Points.Size();
  unsigned int uWritten = 0;
  auto Put = [&](unsigned int a, unsigned int b, unsigned int c) {
    // A triangle that doesn't fit is dropped whole, so the buffer is neither overrun nor left with
    // part of a triangle.
    if (uWritten + 3 > m_uiIndexCapacity) return;
    pIndices[uWritten++] = static_cast<WORD>(a);
    pIndices[uWritten++] = static_cast<WORD>(b);
    pIndices[uWritten++] = static_cast<WORD>(c);
  };
  if (C >= 3) {
    if (m > 2) {
      // Each pair of neighbouring points forms two triangles with the next ring. For five points,
      // ring 0 starts with (0,5,1) and (1,5,6) and has eight triangles in all.
      for (unsigned int r = 0; r + 3 <= C; ++r)
        for (unsigned int i = r * m; i + 2 <= r * m + m; ++i) {
          Put(i, i + m, i + 1);
          Put(i + 1, i + m, i + m + 1);
        }
    } else {
      // For the line, the first two steps give (0,2,1), (1,2,3) and (2,4,3), (3,4,5). Shapes
      // without points get this pattern too, but Render returns before using it.
      for (unsigned int q = 0; q + 3 <= C; ++q) {
        const unsigned int e = 2 * q;
        Put(e, e + 2, e + 1);
        Put(e + 1, e + 2, e + 3);
      }
    }
  }
  m_pIndexBuffer->Unlock();
}

// Never shrinks: a smaller or equal new capacity leaves the vertices alone, yet the index need is
// still checked because the shape may have more points now. The new vertex capacity has to be
// stored before FillIndexBuffer runs, which reads it.
void Ribbon::CheckResize(unsigned int uNewCapacity, unsigned int uOldCapacity) {
  const bool bGrew = uNewCapacity > uOldCapacity;
  if (bGrew) {
    m_uiVertexCapacity = uNewCapacity;
    ReserveRegion(uNewCapacity);
    MVLogLine(MV_LOG_DEBUG, Morvek::Data::CMVString("[CheckResize]: DBG MSG: Resized vertex buffer to ") +
                                std::to_string(m_uiVertexCapacity).c_str() + ".");
    _sVertex* pNew = new _sVertex[uNewCapacity]();
    // Old records are carried over because UpdateGeometry may rebuild only the later rings. The
    // new stream region needs no copy, as Render uploads from these records each time.
    if (m_pVertices != nullptr) std::memcpy(pNew, m_pVertices, sizeof(_sVertex) * std::min(uOldCapacity, uNewCapacity));
    delete[] m_pVertices;
    m_pVertices = pNew;
  }
  const unsigned int m = m_Shape.m_Points.Size();
  // Computed in 64 bits so the product doesn't wrap. A quad shape at 128 vertices needs 3840
  // indices, so 1536 doubles to 3072 and then to 6144.
  const unsigned long long uNeeded = 2ull * 3ull * m * uNewCapacity;
  if (m_uiIndexCapacity < uNeeded) {
    if (m_uiIndexCapacity == 0) m_uiIndexCapacity = 1;
    while (m_uiIndexCapacity < uNeeded) m_uiIndexCapacity *= 2;
    ReleaseIndexBuffer();
    CreateIndexBuffer();
    FillIndexBuffer();
  } else if (bGrew) {
    // The prefilled pattern depends on the vertex capacity: cover the new rings too.
    FillIndexBuffer();
  }
}

// Finds the next capacity by doubling the member itself, then puts the old value back so that
// CheckResize can compare the two. A line with 65 elements needs 130 vertices and goes from 128 to
// 256.
void Ribbon::GrowCapacity() {
  const unsigned int uPrevious = m_uiVertexCapacity;
  const unsigned long long uNeeded = static_cast<unsigned long long>(m_Shape.m_Points.Size()) *
                                     static_cast<unsigned int>(m_iElementCount);
  if (m_uiVertexCapacity == 0) m_uiVertexCapacity = 1;
  while (m_uiVertexCapacity < uNeeded) m_uiVertexCapacity *= 2;
  const unsigned int uNew = m_uiVertexCapacity;
  m_uiVertexCapacity = uPrevious;
  CheckResize(uNew, uPrevious);
}

// Takes the ribbon's direction D from the neighbouring elements, one-sided at both ends, and spans
// the ring with two axes W and S across it. Moving an element therefore also changes the rings
// beside it.
void Ribbon::BuildRing(int iElement) {
  const int n = m_iElementCount;
  const Vector& p = m_Elements[static_cast<unsigned int>(iElement)].m_Position;
  const float s = m_Elements[static_cast<unsigned int>(iElement)].m_fScale;
  Vector D;
  if (n < 2) {
    D = Vector(0, 0, 0);
  } else if (iElement == 0) {
    D = m_Elements[1].m_Position - p;
  } else if (iElement == n - 1) {
    D = p - m_Elements[static_cast<unsigned int>(iElement - 1)].m_Position;
  } else {
    D = m_Elements[static_cast<unsigned int>(iElement + 1)].m_Position -
        m_Elements[static_cast<unsigned int>(iElement - 1)].m_Position;
  }
  D.Normalize();
  Vector U(0, 1, 0);
  // U is at right angles to both the ribbon and the line to the eye, which makes W cross the view.
  // With D along x and the eye straight out along z, W lies along y and the band is seen at full
  // width.
  if (m_Shape.m_iKind == RibbonShape::LINE) U = Vector::Cross(D, TheCore()->GetEyePosition() - p);
  Vector S = Vector::Cross(D, U);
  S.Normalize();
  Vector W = Vector::Cross(S, D);
  W.Normalize();
  const unsigned int m = m_Shape.m_Points.Size();
  for (unsigned int j = 0; j < m; ++j) {
    const Vector& CPoint = m_Shape.m_Points[j];
    Vector v = p + W * (s * CPoint.x) + S * (s * CPoint.y);
    Vector CNormal = v - p;
    CNormal.Normalize();
    // Ring i fills records i * m to i * m + m - 1, the layout the index pattern relies on.
    // GrowCapacity must already have made room for it.
    _sVertex& CVertex = m_pVertices[static_cast<unsigned int>(iElement) * m + j];
    CVertex.m_Position[0] = v.x;
    CVertex.m_Position[1] = v.y;
    CVertex.m_Position[2] = v.z;
    CVertex.m_Normal[0] = CNormal.x;
    CVertex.m_Normal[1] = CNormal.y;
    CVertex.m_Normal[2] = CNormal.z;
    CVertex.m_TexCoord[0] = 0.0f;
    // Runs from 0 to 1 around the ring: five points get 0, 0.25, 0.5, 0.75 and 1.
    CVertex.m_TexCoord[1] = m > 1 ? static_cast<float>(j) / static_cast<float>(m - 1) : 0.0f;
  }
}

void Ribbon::UpdateGeometry(int iFirst, int iLast) {
  // An empty range returns early and leaves m_iLastRing at its earlier value.
  if (iFirst >= m_iElementCount || iLast < iFirst) return;
  if (iFirst < 0) iFirst = 0;
  for (int i = iFirst; i < m_iElementCount; ++i) BuildRing(i);
  m_iLastRing = iLast;
}

void Ribbon::Render(float) {
  if (m_iElementCount < 2) {
    MVLogText(MV_LOG_ERROR, "[Ribbon]: Tried to render ribbon with less than two elements, not rendering.");
    return;
  }
  const unsigned int m = m_Shape.m_Points.Size();
  // A cross-section without points has no rings to draw.
  if (m < 2) return;
  Core* pCore = TheCore();
  IDirect3DDevice9* pDevice = pCore->GetDevice();
  if (pDevice == nullptr) return;
  VertexBufferCore& CStreams = pCore->GetVertexBufferCore();

  // Elements may have been removed since the last UpdateGeometry, so the smaller count applies.
  const unsigned int n = static_cast<unsigned int>(std::min(m_iLastRing + 1, m_iElementCount));
  const unsigned int uVertices = n * m;
  if (uVertices > 0) {
    // Bytes per vertex for three, three and two floats. Four line elements make 8 vertices, so 96,
    // 96 and 64 bytes are uploaded.
    const UINT Strides[3] = {12, 12, 8};
    for (UINT uStream = 0; uStream < 3; ++uStream) {
      void* pData = nullptr;
      CStreams.LockStream(uStream, m_uiBaseVertex * Strides[uStream], uVertices * Strides[uStream], &pData,
                          D3DLOCK_NOOVERWRITE, VertexBufferCore::Dynamic);
      if (pData == nullptr) continue;
      unsigned char* pOut = static_cast<unsigned char*>(pData);
      for (unsigned int v = 0; v < uVertices; ++v) {
        const _sVertex& CVertex = m_pVertices[v];
        const float* pSource = uStream == 0 ? CVertex.m_Position : uStream == 1 ? CVertex.m_Normal : CVertex.m_TexCoord;
        std::memcpy(pOut + v * Strides[uStream], pSource, Strides[uStream]);
      }
      if (FAILED(CStreams.m_pDynamic[uStream]->Unlock()))
        MVLogLine(MV_LOG_ERROR, Morvek::Data::MVFormat("[vantor][vertexbuffer]: Unlocking stream %d failed.",
                                                       static_cast<int>(uStream)));
    }
  }

  CStreams.Bind(VertexBufferCore::Dynamic);
  pCore->MVSetIndices(m_pIndexBuffer);
  if (FAILED(pDevice->SetVertexDeclaration(m_pVertexDeclaration)))
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: Could not set vertex declaration.");

  pCore->MVSetRenderState(D3DRS_LIGHTING, TRUE);
  const unsigned int uCount = static_cast<unsigned int>(m_iElementCount);
  m_uiVertexCount = m * uCount;
  // Each gap between rings holds 2 * m - 2 triangles: four line elements give 6, three quad
  // elements give 16.
  m_uiPrimitiveCount = m == 2 ? 2 * uCount - 2 : (2 * m - 2) * (uCount - 1);
  // A flat band has to be visible from both sides, while the other shapes can drop their back
  // faces.
  pCore->MVSetRenderState(D3DRS_CULLMODE, m == 2 ? D3DCULL_NONE : D3DCULL_CCW);
  pCore->MVFlushStates();
  // The indices count from the ribbon's own first vertex; the base vertex moves them to its region
  // of the shared streams.
  pCore->SetLastResult(pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(m_uiBaseVertex), 0,
                                                     m_uiVertexCount, 0, m_uiPrimitiveCount));
}

}  // namespace vantor
