// The effect runtime: CEffect implements ID3DXEffect over a parsed effect file (see
// d3dx9effect.h for the contract), plus what D3DXCreateEffect and the effect compiler
// share: the ID3DXInclude adapter, parsing with D3DX macros, and message buffers.
// Internal to platform/d3dx9.
#pragma once

#include <d3dx9effect.h>

#include <string>
#include <vector>

#include "platform/d3dx9/effect/EffectAst.h"
#include "platform/d3dx9/effect/EffectLexer.h"

namespace platform {
namespace d3dx9 {
namespace effect {

// Presents an ID3DXInclude to the lexer. An Open that does not return S_OK, or returns
// null data, is an include that cannot be opened; when it returned S_OK with null data the
// adapter closes it again at once, so every successful Open is closed exactly once.
class IncludeAdapter : public IncludeHandler {
 public:
  explicit IncludeAdapter(ID3DXInclude* include) : m_include(include) {}
  bool Open(IncludeType type, const char* name, const void* parent, const void** data,
            uint32_t* bytes) override;
  void Close(const void* data) override;

 private:
  ID3DXInclude* m_include;
};

// Parses with the macros (null-terminated array, may be null) and include handler.
bool ParseEffectSource(const void* source, UINT size, const D3DXMACRO* defines, ID3DXInclude* include,
                       EffectFile* file, std::vector<Diagnostic>* diagnostics);

// A buffer holding the formatted messages with a terminating NUL; null when there are none.
ID3DXBuffer* MessageBuffer(const std::vector<Diagnostic>& diagnostics);

// Builds an effect: parameters, techniques, compiled shaders (created on the device).
// On failure returns the error and leaves *effect null; messages are appended.
HRESULT CreateEffect(IDirect3DDevice9* device, EffectFile&& file, ID3DXEffect** effect,
                     std::vector<Diagnostic>* diagnostics);

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
