#include "platform/d3d9/Buffers.h"

#include <new>

namespace platform {
namespace d3d9 {

template <class I>
HRESULT TBuffer<I>::LockImpl(const char* faultName, UINT offset, UINT size, void** ppbData, DWORD flags) {
  CallGuard guard(this->Link(), CallGuard::kKeepsDrawing);
  HRESULT hr;
  if (TakeObjectFault(faultName, this->Serial(), &hr)) return hr;
  if (!ppbData) return D3DERR_INVALIDCALL;
  *ppbData = nullptr;
  const UINT length = Length();
  if (offset > length || (size && (size > length - offset))) return D3DERR_INVALIDCALL;
  // Write-only, discard and no-overwrite change nothing here: the bytes are the buffer's,
  // before and after, whatever range is locked.
  (void)flags;
  ++m_lockCount;
  *ppbData = m_data.data() + offset;
  return D3D_OK;
}

template <class I>
HRESULT TBuffer<I>::UnlockImpl(const char* faultName) {
  CallGuard guard(this->Link(), CallGuard::kKeepsDrawing);
  HRESULT hr;
  if (TakeObjectFault(faultName, this->Serial(), &hr)) return hr;
  if (m_lockCount == 0) return D3DERR_INVALIDCALL;
  --m_lockCount;
  return D3D_OK;
}

template class TBuffer<IDirect3DVertexBuffer9>;
template class TBuffer<IDirect3DIndexBuffer9>;

HRESULT CDirect3DVertexBuffer9::Create(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, DWORD fvf,
                                       D3DPOOL pool, CDirect3DVertexBuffer9** out) {
  try {
    *out = new CDirect3DVertexBuffer9(std::move(link), length, usage, fvf, pool);
    return D3D_OK;
  } catch (const std::bad_alloc&) {
    return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
  }
}

HRESULT CDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** pp, DWORD flags) {
  return LockImpl("IDirect3DVertexBuffer9::Lock", offset, size, pp, flags);
}

HRESULT CDirect3DVertexBuffer9::Unlock() { return UnlockImpl("IDirect3DVertexBuffer9::Unlock"); }

HRESULT CDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Format = D3DFMT_VERTEXDATA;
  d->Type = D3DRTYPE_VERTEXBUFFER;
  d->Usage = m_usage;
  d->Pool = m_pool;
  d->Size = Length();
  d->FVF = m_fvf;
  return D3D_OK;
}

HRESULT CDirect3DIndexBuffer9::Create(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, D3DFORMAT format,
                                      D3DPOOL pool, CDirect3DIndexBuffer9** out) {
  try {
    *out = new CDirect3DIndexBuffer9(std::move(link), length, usage, format, pool);
    return D3D_OK;
  } catch (const std::bad_alloc&) {
    return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
  }
}

HRESULT CDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** pp, DWORD flags) {
  return LockImpl("IDirect3DIndexBuffer9::Lock", offset, size, pp, flags);
}

HRESULT CDirect3DIndexBuffer9::Unlock() { return UnlockImpl("IDirect3DIndexBuffer9::Unlock"); }

HRESULT CDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Format = m_format;
  d->Type = D3DRTYPE_INDEXBUFFER;
  d->Usage = m_usage;
  d->Pool = m_pool;
  d->Size = Length();
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace platform
