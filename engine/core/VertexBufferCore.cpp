// The shared vertex-stream pool: creation, growth, static copies and dynamic reservations.
#include "engine/core/VertexBufferCore.h"

#include <cstring>
#include <string>

#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

// Bytes per vertex, in the order AddStatic lists its arrays: positions, normals, texture
// coordinates, colours, tangents, binormals. AddStatic copies n times these sizes, so the caller's
// arrays must be tightly packed at the same strides.
const UINT kStrides[VertexBufferCore::STREAM_COUNT] = {12, 12, 8, 4, 12, 12};
static_assert(sizeof(kStrides) / sizeof(kStrides[0]) == VertexBufferCore::STREAM_COUNT, "one stride per stream");

// Direct3D 9 accepts the discard and no-overwrite lock flags only on buffers created with
// D3DUSAGE_DYNAMIC, so just the dynamic set can be locked with them.
DWORD UsageOf(VertexBufferCore::StreamSet eSet) {
  return eSet == VertexBufferCore::Static ? D3DUSAGE_WRITEONLY : (D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
}

void LockFailed(UINT uStream) {
  MVLogLine(MV_LOG_ERROR, ("[vantor][vertexbuffer]: Locking stream " + std::to_string(uStream) + " failed.").c_str());
}

}  // namespace

// Notes the capacity but makes no buffers. Create must run for each set, since Reset returns early
// at the initial capacity and would not make them either.
VertexBufferCore::VertexBufferCore()
    : m_uStaticCount(0), m_uDynamicCount(0), m_uCapacity(INITIAL_CAPACITY), m_pCore(nullptr) {
  for (int i = 0; i < STREAM_COUNT; ++i) {
    m_pStatic[i] = nullptr;
    m_pDynamic[i] = nullptr;
    m_uStride[i] = kStrides[i];
  }
}

VertexBufferCore::~VertexBufferCore() { Release(); }

IDirect3DDevice9* VertexBufferCore::Device() const { return m_pCore ? m_pCore->GetDevice() : nullptr; }

IDirect3DVertexBuffer9* VertexBufferCore::CreateBuffer(StreamSet eSet, UINT uStream, UINT uCapacity) {
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  IDirect3DDevice9* pDevice = Device();
  // A missing device counts as E_FAIL and takes the same path as a failed creation. Buffers in the
  // default pool have to be released before the device can be reset.
  HRESULT hr = pDevice ? pDevice->CreateVertexBuffer(m_uStride[uStream] * uCapacity, UsageOf(eSet), 0,
                                                     D3DPOOL_DEFAULT, &pBuffer, nullptr)
                       : E_FAIL;
  if (m_pCore) m_pCore->SetLastResult(hr);
  if (FAILED(hr)) {
    // A missing stream is worth a line: every later lock of it fails.
    MVLogLine(MV_LOG_ERROR,
              ("[vantor][vertexbuffer]: Creating stream " + std::to_string(uStream) + " failed.").c_str());
    return nullptr;
  }
  return pBuffer;
}

// Replaces the streams of one set at the current capacity without carrying over their contents or
// touching the vertex counts. A stream that cannot be created is left null.
void VertexBufferCore::Create(StreamSet eSet) {
  IDirect3DVertexBuffer9** ppBuffers = Buffers(eSet);
  for (UINT i = 0; i < STREAM_COUNT; ++i) {
    if (ppBuffers[i]) ppBuffers[i]->Release();
    ppBuffers[i] = CreateBuffer(eSet, i, m_uCapacity);
  }
}

// Clears the pointers as well, so that a later Release or Create does not release a buffer twice.
// Counts and capacity stay.
void VertexBufferCore::Release() {
  for (int i = 0; i < STREAM_COUNT; ++i) {
    if (m_pStatic[i]) m_pStatic[i]->Release();
    if (m_pDynamic[i]) m_pDynamic[i]->Release();
    m_pStatic[i] = nullptr;
    m_pDynamic[i] = nullptr;
  }
}

void VertexBufferCore::Reset() {
  // Vertex numbers are handed out from 0 again, so those returned earlier by AddStatic and
  // AllocDynamic no longer hold.
  m_uStaticCount = 0;
  m_uDynamicCount = 0;
  // Buffers of the initial capacity are kept: recreating them costs more than most inputs.
  if (m_uCapacity == INITIAL_CAPACITY) return;
  Release();
  // Has to precede the Create calls, which size the buffers from it.
  m_uCapacity = INITIAL_CAPACITY;
  Create(Static);
  Create(Dynamic);
}

void VertexBufferCore::Bind(StreamSet eSet) {
  if (!m_pCore) return;
  IDirect3DVertexBuffer9** ppBuffers = Buffers(eSet);
  for (UINT i = 0; i < STREAM_COUNT; ++i) m_pCore->MVSetStreamSource(i, ppBuffers[i], m_uStride[i]);
}

void VertexBufferCore::Resize(StreamSet eSet, UINT uTotal) {
  // uTotal is only checked, not used as the new size: one call doubles the capacity, and the
  // callers loop until it suffices. From 1000 vertices, a need of 4500 takes three calls: 2000,
  // 4000, 8000.
  if (uTotal < m_uCapacity)
    throw Morvek::Data::Exceptions::CMVException("[vantor][VertexBufferCore]: Tried to resize streams to smaller number.");
  const UINT uOldCapacity = m_uCapacity;
  const UINT uNewCapacity = m_uCapacity * 2;
  // Both sets share m_uCapacity, so the other one has to grow along with the one that ran out.
  const StreamSet eOrder[2] = {eSet, eSet == Static ? Dynamic : Static};
  for (StreamSet eCurrent : eOrder) {
    IDirect3DVertexBuffer9** ppBuffers = Buffers(eCurrent);
    for (UINT i = 0; i < STREAM_COUNT; ++i) {
      IDirect3DVertexBuffer9* pNew = CreateBuffer(eCurrent, i, uNewCapacity);
      IDirect3DVertexBuffer9* pOld = ppBuffers[i];
      void* pOldData = nullptr;
      void* pNewData = nullptr;
      if (!pOld || FAILED(pOld->Lock(0, 0, &pOldData, 0)) || !pOldData) {
        LockFailed(i);
        pOldData = nullptr;
      }
      if (!pNew || FAILED(pNew->Lock(0, 0, &pNewData, 0)) || !pNewData) {
        MVLogLine(MV_LOG_ERROR, "[vantor][vertexbuffer]: Locking created tmp stream failed.");
        pNewData = nullptr;
      }
      if (pNewData) {
        // Zeroes the new half too. The copy takes the full old capacity rather than the counted
        // vertices, so existing vertex numbers keep their data.
        std::memset(pNewData, 0, static_cast<size_t>(uNewCapacity) * m_uStride[i]);
        if (pOldData) std::memcpy(pNewData, pOldData, static_cast<size_t>(uOldCapacity) * m_uStride[i]);
      }
      if (pOldData) pOld->Unlock();
      if (pNewData) pNew->Unlock();
      // Nothing is written through a failed lock: a stream whose old contents cannot be read
      // keeps its old buffer rather than trading its data for zeros.
      if (pNew && pNewData && (pOldData || !pOld)) {
        if (pOld) pOld->Release();
        ppBuffers[i] = pNew;
      } else if (pNew) {
        pNew->Release();
      }
    }
  }
  m_uCapacity = uNewCapacity;
}

UINT VertexBufferCore::AddStatic(UINT n, const void* pPositions, const void* pNormals, const void* pTexCoords,
                                 const void* pColors, const void* pTangents, const void* pBinormals, UINT* pStride) {
  const void* pData[STREAM_COUNT] = {pPositions, pNormals, pTexCoords, pColors, pTangents, pBinormals};
  // Positions count even when their pointer is null. With normals and texture coordinates the
  // reported stride is 12 + 12 + 8 = 32.
  UINT uStride = m_uStride[0];
  for (int i = 1; i < STREAM_COUNT; ++i)
    if (pData[i]) uStride += m_uStride[i];
  if (pStride) *pStride = uStride;

  while (m_uStaticCount + n > m_uCapacity) Resize(Static, m_uStaticCount + n);

  for (UINT i = 0; i < STREAM_COUNT; ++i) {
    void* pTarget = nullptr;
    IDirect3DVertexBuffer9* pBuffer = m_pStatic[i];
    if (!pBuffer || FAILED(pBuffer->Lock(m_uStaticCount * m_uStride[i], n * m_uStride[i], &pTarget, 0)) || !pTarget) {
      LockFailed(i);
      // A failed stream is skipped while the count below still advances by n, so one vertex number
      // means the same vertex in all streams.
      continue;
    }
    if (pData[i]) std::memcpy(pTarget, pData[i], static_cast<size_t>(n) * m_uStride[i]);
    if (FAILED(pBuffer->Unlock()))
      MVLogLine(MV_LOG_ERROR, ("[vantor][vertexbuffer]: Unlocking stream " + std::to_string(i) + " failed.").c_str());
  }
  UINT uFirst = m_uStaticCount;
  m_uStaticCount += n;
  return uFirst;
}

// Reserves vertex numbers without locking or writing; the data goes in through LockStream. The
// flags affect just the reported stride, as the range is set aside in every stream. With 100
// vertices in use, n = 24 returns 100 and leaves the count at 124.
UINT VertexBufferCore::AllocDynamic(UINT n, bool bNormals, bool bTexCoords, bool bColors, bool bTangents,
                                    bool bBinormals, UINT* pStride) {
  const bool bUsed[STREAM_COUNT] = {true, bNormals, bTexCoords, bColors, bTangents, bBinormals};
  UINT uStride = 0;
  for (int i = 0; i < STREAM_COUNT; ++i)
    if (bUsed[i]) uStride += m_uStride[i];
  if (pStride) *pStride = uStride;
  while (m_uDynamicCount + n > m_uCapacity) Resize(Dynamic, m_uDynamicCount + n);
  UINT uFirst = m_uDynamicCount;
  m_uDynamicCount += n;
  return uFirst;
}

void VertexBufferCore::LockStream(UINT uStream, UINT uOffset, UINT uSize, void** ppData, DWORD dwFlags, StreamSet eSet) {
  // The method returns nothing, so a null *ppData is how a caller learns of a failure and must be
  // tested before writing. Offset and size are in bytes, and the buffer stays locked until the
  // caller unlocks it.
  if (ppData) *ppData = nullptr;
  IDirect3DVertexBuffer9* pBuffer = uStream < STREAM_COUNT ? Buffers(eSet)[uStream] : nullptr;
  HRESULT hr = pBuffer && ppData ? pBuffer->Lock(uOffset, uSize, ppData, dwFlags) : E_FAIL;
  if (m_pCore) m_pCore->SetLastResult(hr);
  if (FAILED(hr)) {
    if (ppData) *ppData = nullptr;
    LockFailed(uStream);
  }
}

}  // namespace vantor
