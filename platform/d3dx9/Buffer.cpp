// ID3DXBuffer: a reference-counted block of bytes.
#include <d3dx9shader.h>

#include <new>
#include <vector>

#include "platform/d3dx9/Unknown.h"

namespace {

class CBuffer : public platform::d3dx9::TUnknown<ID3DXBuffer> {
 public:
  explicit CBuffer(DWORD bytes) : m_bytes(bytes, 0) {}
  // The vector is never resized, so the pointer holds for the object's lifetime; a zero-byte
  // buffer gives null.
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return DWORD(m_bytes.size()); }

 private:
  std::vector<unsigned char> m_bytes;
};

}  // namespace

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
  if (!ppBuffer) return D3DERR_INVALIDCALL;
  *ppBuffer = nullptr;
  CBuffer* b = nullptr;
  try {
    // If the byte vector's allocation throws, the new expression frees the object, and *ppBuffer
    // stays null.
    b = new CBuffer(NumBytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *ppBuffer = b;
  return S_OK;
}
