// vantor::VertexBufferCore: the engine's shared vertex-stream pool, held by value inside
// vantor::Core. Six streams (0 position 12 bytes, 1 normal 12, 2 texture coordinate 8,
// 3 colour 4, 4 tangent 12, 5 binormal 12) exist twice: a static set (written once, usage
// WRITEONLY) and a dynamic set (rewritten per frame, DYNAMIC | WRITEONLY), both in
// D3DPOOL_DEFAULT with one capacity in vertices (65356 at construction).
// Ranges are handed out for good; the counts only grow. When a request does not fit, the
// capacity doubles and both sets are recreated with their old contents.
// Failures: Resize below the capacity throws CMVException (the only throwing call of the
//   device layer). Failed buffer creations leave a null buffer and are logged; a null or
//   unlockable buffer is a failed lock: it is logged and nothing is written through it.
// Ownership: the pool owns its 12 buffers; Release (and the destructor) release them.
// Threads: none of its own; the caller serialises (main thread, or the editor lock).
#pragma once

#include <d3d9.h>

namespace vantor {

class Core;

class VertexBufferCore {
 public:
  enum StreamSet { Static = 0, Dynamic = 1 };
  enum { STREAM_COUNT = 6, INITIAL_CAPACITY = 65356 };

  VertexBufferCore();
  ~VertexBufferCore();

  // The Core whose device and stream cache the pool uses (set by the Core it belongs to).
  void SetCore(Core* pCore) { m_pCore = pCore; }

  void Create(StreamSet eSet);
  void Release();
  // Forgets every range; a pool that has grown is recreated at the initial capacity. Only for
  // a process that outlives everything holding a range (a fuzz program between inputs): a
  // range held past this call would share its vertices with the next one handed out.
  void Reset();
  // The set's six buffers and strides become the wanted sources of streams 0 to 5.
  void Bind(StreamSet eSet);
  // Doubles the capacity once (callers repeat until uTotal fits); throws below the capacity.
  void Resize(StreamSet eSet, UINT uTotal);
  // Copies n vertices into the static set; null arrays (streams 1 to 5) are skipped.
  // Returns the first index; *pStride (when given) := the summed stride of the given streams.
  UINT AddStatic(UINT n, const void* pPositions, const void* pNormals, const void* pTexCoords,
                 const void* pColors, const void* pTangents, const void* pBinormals, UINT* pStride);
  // Reserves n vertices in the dynamic set; nothing is written.
  UINT AllocDynamic(UINT n, bool bNormals, bool bTexCoords, bool bColors, bool bTangents,
                    bool bBinormals, UINT* pStride);
  // Lock of one buffer; a failure (or a null buffer) is logged and *ppData is null.
  void LockStream(UINT uStream, UINT uOffset, UINT uSize, void** ppData, DWORD dwFlags, StreamSet eSet);

  IDirect3DVertexBuffer9* m_pStatic[STREAM_COUNT];
  IDirect3DVertexBuffer9* m_pDynamic[STREAM_COUNT];
  UINT m_uStride[STREAM_COUNT];
  UINT m_uStaticCount;
  UINT m_uDynamicCount;
  UINT m_uCapacity;

 private:
  VertexBufferCore(const VertexBufferCore&) = delete;
  VertexBufferCore& operator=(const VertexBufferCore&) = delete;

  IDirect3DVertexBuffer9** Buffers(StreamSet eSet) { return eSet == Static ? m_pStatic : m_pDynamic; }
  IDirect3DVertexBuffer9* CreateBuffer(StreamSet eSet, UINT uStream, UINT uCapacity);
  IDirect3DDevice9* Device() const;

  Core* m_pCore;
};

}  // namespace vantor
