#include "platform/d3d9/Shader.h"

#include <cstring>
#include <new>

#include "platform/d3d9/ShaderBytecode.h"

namespace platform {
namespace d3d9 {

template <class I, bool kVertex>
HRESULT TShader<I, kVertex>::Create(std::shared_ptr<DeviceLink> link, const DWORD* function, TShader** out,
                                    std::string* error) {
  if (!function) return D3DERR_INVALIDCALL;
  size_t length = 0;
  if (!ValidateShaderBytecode(function, kVertex, 0, &length, error)) return D3DERR_INVALIDCALL;
  try {
    *out = new TShader(std::move(link), std::vector<DWORD>(function, function + length));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

template <class I, bool kVertex>
HRESULT TShader<I, kVertex>::GetFunction(void* pData, UINT* pSizeOfData) {
  if (!pSizeOfData) return D3DERR_INVALIDCALL;
  const UINT bytes = static_cast<UINT>(m_tokens.size() * sizeof(DWORD));
  if (pData) {
    if (*pSizeOfData < bytes) return D3DERR_INVALIDCALL;
    std::memcpy(pData, m_tokens.data(), bytes);
  }
  *pSizeOfData = bytes;
  return D3D_OK;
}

template class TShader<IDirect3DVertexShader9, true>;
template class TShader<IDirect3DPixelShader9, false>;

}  // namespace d3d9
}  // namespace platform
