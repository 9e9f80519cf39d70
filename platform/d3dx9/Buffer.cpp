// ID3DXBuffer: a reference-counted block of bytes.
#include <d3dx9shader.h>

#include <atomic>
#include <new>
#include <vector>

namespace {

class CBuffer : public ID3DXBuffer {
 public:
  explicit CBuffer(DWORD bytes) : m_bytes(bytes, 0) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return DWORD(m_bytes.size()); }

 private:
  std::atomic<ULONG> m_refs{1};
  std::vector<unsigned char> m_bytes;
};

}  // namespace

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
  if (!ppBuffer) return D3DERR_INVALIDCALL;
  *ppBuffer = nullptr;
  CBuffer* b = nullptr;
  try {
    b = new CBuffer(NumBytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *ppBuffer = b;
  return S_OK;
}
