// Texture shaders: tx_1_0 code (a vs_1_1 program behind its own version token) run once
// per texel to fill 2D and cube textures.
#include <d3dx9shader.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3dx9/effect/HlslCompiler.h"
#include "platform/d3dx9/Unknown.h"

namespace {

using platform::d3d9::CompiledShader;
using platform::d3d9::ShaderVertexInput;
using platform::d3d9::ShaderVertexOutput;

// D3DXCreateTextureShader gets a bare pointer with no length, so this is the limit it hands to the
// validation.
constexpr size_t kMaxTextureShaderTokens = 1u << 16;

// Keeps the shader in two forms: the raw tokens that GetFunction copies out, and the compiled form
// that the fill functions run.
class CTextureShader : public platform::d3dx9::TUnknown<ID3DXTextureShader> {
 public:
  HRESULT STDMETHODCALLTYPE GetFunction(LPD3DXBUFFER* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCreateBuffer(DWORD(tokens.size() * sizeof(DWORD)), out);
    if (SUCCEEDED(hr)) std::memcpy((*out)->GetBufferPointer(), tokens.data(), tokens.size() * sizeof(DWORD));
    return hr;
  }

  // Starts with the tx version token, which the compiled form never sees.
  std::vector<DWORD> tokens;
  CompiledShader shader;
};

DWORD Pack(const float* c) {
  DWORD out = 0;
  const int order[4] = {3, 0, 1, 2};  // A, R, G, B from the high byte down
  for (int k = 0; k < 4; ++k) {
    float v = c[order[k]];
    if (!(v >= 0.0f)) v = 0.0f;  // NaN too
    if (v > 1.0f) v = 1.0f;
    out = (out << 8) | DWORD(std::lround(v * 255.0f));
  }
  return out;
}

// Runs the shader for every texel of a locked level; `input` sets v0 and v1 of texel (x, y).
template <typename Input>
void FillLevel(const CTextureShader& s, const D3DLOCKED_RECT& lock, UINT width, UINT height, Input input) {
  ShaderVertexInput in[4];
  ShaderVertexOutput out[4];
  // The input callbacks set only some components of v0 and v1; this makes the others start at zero
  // instead of indeterminate.
  std::memset(in, 0, sizeof in);
  for (UINT y = 0; y < height; ++y) {
    // Pitch counts bytes and may exceed width * 4, so the row offset is added before the cast to
    // DWORD.
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<unsigned char*>(lock.pBits) + size_t(lock.Pitch) * y);
    for (UINT x = 0; x < width; x += 4) {
      // The last batch of a row may be short: a width of 6 runs 4 texels, then 2, so nothing is
      // written past the row's end.
      const int n = int(width - x < 4 ? width - x : 4);
      for (int i = 0; i < n; ++i) input(x + UINT(i), y, &in[i]);
      s.shader.RunVertices(in, n, nullptr, 0, out);
      // The shader's position output is taken as the texel's colour.
      for (int i = 0; i < n; ++i) row[x + UINT(i)] = Pack(out[i].position);
    }
  }
}

// Both formats are 32-bit with R, G and B in the same bits, so one Pack serves both; X8R8G8B8
// ignores the top byte.
bool Packable(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

}  // namespace

HRESULT WINAPI D3DXCreateTextureShader(const DWORD* pFunction, LPD3DXTEXTURESHADER* ppTextureShader) {
  if (!ppTextureShader) return D3DERR_INVALIDCALL;
  *ppTextureShader = nullptr;
  if (!pFunction || pFunction[0] != platform::d3dx9::effect::kTextureShaderVersion) return D3DERR_INVALIDCALL;
  size_t length = 0;
  std::string error;
  if (!platform::d3d9::ValidateShaderBytecode(pFunction + 1, true, kMaxTextureShaderTokens, &length, &error))
    return D3DERR_INVALIDCALL;
  CTextureShader* s = new (std::nothrow) CTextureShader;
  if (!s) return E_OUTOFMEMORY;
  // The extra 1 is the version token, which length leaves out because validation started after it.
  s->tokens.assign(pFunction, pFunction + 1 + length);
  if (!s->shader.CompileTokens(pFunction + 1, length, &error)) {
    s->Release();
    return D3DERR_INVALIDCALL;
  }
  *ppTextureShader = s;
  return D3D_OK;
}

HRESULT WINAPI D3DXFillTextureTX(IDirect3DTexture9* pTexture, LPD3DXTEXTURESHADER pTextureShader) {
  if (!pTexture || !pTextureShader) return D3DERR_INVALIDCALL;
  // The cast is unchecked, so the pointer must be an object made by D3DXCreateTextureShader.
  const CTextureShader& s = *static_cast<CTextureShader*>(pTextureShader);
  const DWORD levels = pTexture->GetLevelCount();
  // Every level is checked before any is locked, so an unsupported format fails with the texture
  // untouched.
  for (DWORD level = 0; level < levels; ++level) {
    D3DSURFACE_DESC desc;
    if (FAILED(pTexture->GetLevelDesc(level, &desc)) || !Packable(desc.Format)) return D3DERR_INVALIDCALL;
  }
  for (DWORD level = 0; level < levels; ++level) {
    D3DSURFACE_DESC desc;
    pTexture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT lock;
    // Levels filled before a failed lock keep their new contents.
    if (FAILED(pTexture->LockRect(level, &lock, nullptr, 0))) return E_FAIL;
    const float w = float(desc.Width), h = float(desc.Height);
    FillLevel(s, lock, desc.Width, desc.Height, [&](UINT x, UINT y, ShaderVertexInput* in) {
      // v0 is the texel centre and v1 the texel size, both in 0..1 units. At width 4, x = 0 gives
      // 0.125, x = 3 gives 0.875, and the size is 0.25.
      in->v[0][0] = (float(x) + 0.5f) / w;
      in->v[0][1] = (float(y) + 0.5f) / h;
      in->v[1][0] = 1.0f / w;
      in->v[1][1] = 1.0f / h;
    });
    pTexture->UnlockRect(level);
  }
  return D3D_OK;
}

HRESULT WINAPI D3DXFillCubeTextureTX(IDirect3DCubeTexture9* pCubeTexture, LPD3DXTEXTURESHADER pTextureShader) {
  if (!pCubeTexture || !pTextureShader) return D3DERR_INVALIDCALL;
  const CTextureShader& s = *static_cast<CTextureShader*>(pTextureShader);
  const DWORD levels = pCubeTexture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    D3DSURFACE_DESC desc;
    if (FAILED(pCubeTexture->GetLevelDesc(level, &desc)) || !Packable(desc.Format)) return D3DERR_INVALIDCALL;
  }
  for (int face = 0; face < 6; ++face)
    for (DWORD level = 0; level < levels; ++level) {
      D3DSURFACE_DESC desc;
      pCubeTexture->GetLevelDesc(level, &desc);
      D3DLOCKED_RECT lock;
      if (FAILED(pCubeTexture->LockRect(D3DCUBEMAP_FACES(face), level, &lock, nullptr, 0))) return E_FAIL;
      const float w = float(desc.Width), h = float(desc.Height);
      FillLevel(s, lock, desc.Width, desc.Height, [&](UINT x, UINT y, ShaderVertexInput* in) {
        // Texel centres are mapped to -1..1 across the face: at width 4, x = 0 gives -0.75 and x =
        // 3 gives 0.75.
        const float sc = 2.0f * (float(x) + 0.5f) / w - 1.0f, tc = 2.0f * (float(y) + 0.5f) / h - 1.0f;
        // The Direct3D cube face directions at the texel centre.
        const float dirs[6][3] = {{1, -tc, -sc}, {-1, -tc, sc}, {sc, 1, tc},
                                  {sc, -1, -tc}, {sc, -tc, 1},  {-sc, -tc, -1}};
        // Copies three floats, unnormalised: the face's major axis stays at 1 or -1.
        std::memcpy(in->v[0], dirs[face], sizeof dirs[face]);
        // The face spans 2 units here, so a texel is twice as large as in the 2D fill.
        in->v[1][0] = 2.0f / w;
        in->v[1][1] = 2.0f / h;
        in->v[1][2] = 0.0f;
      });
      pCubeTexture->UnlockRect(D3DCUBEMAP_FACES(face), level);
    }
  return D3D_OK;
}
