// Vertex and index buffers in memory. Internal to platform/d3d9.
// Direct3D 9 rules kept here: write-only buffers read back what was written (the memory is
// the buffer); D3DLOCK_DISCARD and D3DLOCK_NOOVERWRITE on a range keep every other range
// (and the range itself) as it was; a size of 0 locks from the offset to the end; locks
// nest and each Unlock ends one.
#pragma once

#include <vector>

#include "platform/d3d9/Object.h"
#include "platform/d3d9/ZeroedBytes.h"

namespace platform {
namespace d3d9 {

template <class I>
class TBuffer : public TObject<I> {
 public:
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override { return this->GetDeviceRef(ppDevice); }
  DWORD STDMETHODCALLTYPE SetPriority(DWORD p) override {
    const DWORD old = m_priority;
    m_priority = p;
    return old;
  }
  DWORD STDMETHODCALLTYPE GetPriority() override { return m_priority; }
  void STDMETHODCALLTYPE PreLoad() override {}

  UINT Length() const { return static_cast<UINT>(m_data.size()); }
  DWORD Usage() const { return m_usage; }
  D3DPOOL Pool() const { return m_pool; }
  const BYTE* Data() const { return m_data.data(); }
  BYTE* Data() { return m_data.data(); }
  int LockCount() const { return m_lockCount; }

 protected:
  TBuffer(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, D3DPOOL pool)
      : TObject<I>(std::move(link)), m_data(length), m_usage(usage), m_pool(pool) {}
  HRESULT LockImpl(const char* faultName, UINT offset, UINT size, void** ppbData, DWORD flags);
  HRESULT UnlockImpl(const char* faultName);

  ZeroedBytes m_data;
  DWORD m_usage;
  D3DPOOL m_pool;
  DWORD m_priority = 0;
  int m_lockCount = 0;
};

class CDirect3DVertexBuffer9 : public TBuffer<IDirect3DVertexBuffer9> {
 public:
  static HRESULT Create(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                        CDirect3DVertexBuffer9** out);
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT STDMETHODCALLTYPE Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE Unlock() override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;
  DWORD FVF() const { return m_fvf; }

 protected:
  bool Supports(REFIID riid) const override {
    return riid == IID_IDirect3DResource9 || riid == IID_IDirect3DVertexBuffer9;
  }

 private:
  CDirect3DVertexBuffer9(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
      : TBuffer(std::move(link), length, usage, pool), m_fvf(fvf) {}
  DWORD m_fvf;
};

class CDirect3DIndexBuffer9 : public TBuffer<IDirect3DIndexBuffer9> {
 public:
  static HRESULT Create(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        CDirect3DIndexBuffer9** out);
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT STDMETHODCALLTYPE Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
  HRESULT STDMETHODCALLTYPE Unlock() override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;
  D3DFORMAT Format() const { return m_format; }
  UINT IndexSize() const { return m_format == D3DFMT_INDEX32 ? 4u : 2u; }
  UINT IndexCount() const { return Length() / IndexSize(); }

 protected:
  bool Supports(REFIID riid) const override {
    return riid == IID_IDirect3DResource9 || riid == IID_IDirect3DIndexBuffer9;
  }

 private:
  CDirect3DIndexBuffer9(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : TBuffer(std::move(link), length, usage, pool), m_format(format) {}
  D3DFORMAT m_format;
};

}  // namespace d3d9
}  // namespace platform
