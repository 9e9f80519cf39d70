// Vertex and pixel shader objects. Internal to platform/d3d9.
// Creation validates the bytecode (platform/d3d9/ShaderBytecode.h) and refuses what does
// not validate with D3DERR_INVALIDCALL; the object keeps a copy of the tokens, end token
// included, for the interpreter.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/Object.h"

namespace platform {
namespace d3d9 {

template <class I, bool kVertex>
class TShader : public TObject<I> {
 public:
  static HRESULT Create(std::shared_ptr<DeviceLink> link, const DWORD* function, TShader** out, std::string* error);
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** ppDevice) override { return this->GetDeviceRef(ppDevice); }
  HRESULT STDMETHODCALLTYPE GetFunction(void* pData, UINT* pSizeOfData) override;
  const std::vector<DWORD>& Tokens() const { return m_tokens; }
  DWORD Version() const { return m_tokens.empty() ? 0 : m_tokens[0]; }

 protected:
  bool Supports(REFIID riid) const override {
    return riid == (kVertex ? IID_IDirect3DVertexShader9 : IID_IDirect3DPixelShader9);
  }

 private:
  TShader(std::shared_ptr<DeviceLink> link, std::vector<DWORD> tokens)
      : TObject<I>(std::move(link)), m_tokens(std::move(tokens)) {}
  std::vector<DWORD> m_tokens;
};

using CDirect3DVertexShader9 = TShader<IDirect3DVertexShader9, true>;
using CDirect3DPixelShader9 = TShader<IDirect3DPixelShader9, false>;

}  // namespace d3d9
}  // namespace platform
