// ID3DXEffectCompiler (functions of an effect compiled one at a time, tx_1_0 included) and
// D3DXGetShaderInputSemantics.
#include <d3dx9effect.h>

#include <cstring>
#include <new>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3dx9/effect/EffectRuntime.h"
#include "platform/d3dx9/effect/HlslCompiler.h"
#include "platform/d3dx9/Unknown.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace {

// Keeps a parsed effect file and compiles single functions of it on request, and separately reads
// the input semantics out of finished vertex shader tokens. D3DXCreateEffectCompiler parses the
// source and moves the tree into a CEffectCompiler, whose CompileShader then picks a function,
// parses the target and copies the tokens into a buffer. Both routes collect diagnostics and turn
// them into the caller's error buffer on success as well as on failure.
class CEffectCompiler : public platform::d3dx9::TUnknown<ID3DXEffectCompiler> {
 public:
  explicit CEffectCompiler(EffectFile&& file) : m_file(std::move(file)) {}


  // The handle is the function's name as the compiler keeps it.
  D3DXHANDLE STDMETHODCALLTYPE GetFunctionByName(LPCSTR name) override {
    if (!name) return nullptr;
    // A prototype has no body to compile and is passed over. The pointer returned belongs to
    // m_file, so it is valid only as long as this object.
    for (const FunctionDecl& f : m_file.functions)
      if (f.body && f.name == name) return f.name.c_str();
    return nullptr;
  }

  HRESULT STDMETHODCALLTYPE CompileShader(D3DXHANDLE function, LPCSTR target, DWORD, LPD3DXBUFFER* shader,
                                          LPD3DXBUFFER* errors, LPD3DXCONSTANTTABLE* table) override {
    // Outputs are cleared before any work, so a caller never sees an old pointer after a failure.
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
    if (table) *table = nullptr;
    std::vector<Diagnostic> diagnostics;
    int index = -1;
    // Accepts either a handle from GetFunctionByName, matched by address, or a plain function
    // name, matched by text. A null handle leaves the index at -1.
    for (size_t i = 0; function && i < m_file.functions.size() && index < 0; ++i)
      if (m_file.functions[i].body &&
          (m_file.functions[i].name.c_str() == function || m_file.functions[i].name == function))
        index = int(i);
    ShaderTarget t;
    HRESULT hr = E_FAIL;
    CompiledShaderCode code;
    if (index < 0) {
      Diagnostic d;
      d.code = 3004;
      d.file = m_file.files.empty() ? "memory" : m_file.files[0];
      d.message = "no such function";
      diagnostics.push_back(d);
      // An unknown function counts as a wrong call; a bad target or a failed compilation keeps
      // E_FAIL.
      hr = D3DERR_INVALIDCALL;
    } else if (!target || !ParseShaderTarget(target, &t)) {
      Diagnostic d;
      d.code = 3001;
      d.file = m_file.files.empty() ? "memory" : m_file.files[0];
      d.message = std::string("unsupported target '") + (target ? target : "") + "'";
      diagnostics.push_back(d);
    } else if (CompileFunction(m_file, index, t, &code, &diagnostics)) {
      hr = S_OK;
      // Without an output pointer the function is still compiled, which serves a caller who wants
      // only the result and the messages.
      if (shader) {
        ID3DXBuffer* b = nullptr;
        // The size is in bytes: 10 tokens need 40.
        hr = D3DXCreateBuffer(DWORD(code.tokens.size() * sizeof(DWORD)), &b);
        if (SUCCEEDED(hr)) {
          std::memcpy(b->GetBufferPointer(), code.tokens.data(), code.tokens.size() * sizeof(DWORD));
          *shader = b;
        }
      }
    }
    if (errors) *errors = MessageBuffer(diagnostics);
    return hr;
  }

 private:
  EffectFile m_file;
};

}  // namespace
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform

HRESULT WINAPI D3DXCreateEffectCompiler(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                        LPD3DXINCLUDE pInclude, DWORD, LPD3DXEFFECTCOMPILER* ppCompiler,
                                        LPD3DXBUFFER* ppParseErrors) {
  using namespace platform::d3dx9::effect;
  if (ppParseErrors) *ppParseErrors = nullptr;
  if (!ppCompiler) return D3DERR_INVALIDCALL;
  *ppCompiler = nullptr;
  if (!pSrcData || SrcDataLen == 0) return D3DERR_INVALIDCALL;
  std::vector<Diagnostic> diagnostics;
  EffectFile file;
  HRESULT hr = E_FAIL;
  if (ParseEffectSource(pSrcData, SrcDataLen, pDefines, pInclude, &file, &diagnostics)) {
    // The non-throwing new turns lack of memory into E_OUTOFMEMORY instead of letting an exception
    // cross the API boundary.
    CEffectCompiler* c = new (std::nothrow) CEffectCompiler(std::move(file));
    hr = c ? S_OK : E_OUTOFMEMORY;
    *ppCompiler = c;
  }
  if (ppParseErrors) *ppParseErrors = MessageBuffer(diagnostics);
  return hr;
}

HRESULT WINAPI D3DXGetShaderInputSemantics(const DWORD* pFunction, D3DXSEMANTIC* pSemantics, UINT* pCount) {
  if (!pFunction) return D3DERR_INVALIDCALL;
  platform::d3d9::CompiledShader shader;
  std::string error;
  // Pixel shaders are refused along with tokens that do not compile.
  if (!shader.CompileTokens(pFunction, 0, &error) || !shader.IsVertexShader()) return D3DERR_INVALIDCALL;
  const auto& decls = shader.InputDecls();
  UINT n = 0;
  for (const auto& d : decls) {
    // Callers size their array by MAXD3DDECLLENGTH, so no more than that is written or counted.
    if (n >= MAXD3DDECLLENGTH) break;
    // With a null array the loop only counts, so a caller can ask for the number alone.
    if (pSemantics) pSemantics[n] = {d.usage, d.usageIndex};
    ++n;
  }
  if (pCount) *pCount = n;
  return D3D_OK;
}
