// CEffect's parameter values: typed reads and writes (numbers are kept as 4-byte floats,
// ints or bools by the parameter's type), textures, strings, and which parameters a
// technique reads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3dx9/effect/EffectRuntimeInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace detail {

// Moves values between the caller and the ParamNode that Param() finds for a handle, answering
// D3DERR_INVALIDCALL when the handle, pointer or parameter class does not fit. Typed setters turn
// their input into doubles, which hold a 32-bit int or float exactly, and SetNumbers converts
// those to the parameter's own type in value; typed getters come back through GetNumbers or
// Number. SetValue and GetValue copy raw bytes and bypass that conversion. Textures are counted
// references held outside value. Writes set dirty on the node, while IsParameterUsed only walks a
// technique's passes and shaders.
HRESULT STDMETHODCALLTYPE CEffect::SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) {
  ParamNode* p = Param(h);
  // Fewer bytes than the parameter holds are allowed and leave the tail as it was; more are
  // refused before anything is written.
  if (!p || !data || p->value.empty() || bytes > p->value.size()) return D3DERR_INVALIDCALL;
  std::memcpy(p->value.data(), data, bytes);
  p->dirty = true;
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::GetValue(D3DXHANDLE h, LPVOID data, UINT bytes) {
  ParamNode* p = Param(h);
  if (!p || !data) return D3DERR_INVALIDCALL;
  // A texture parameter yields its pointer, not bytes from value. The copy counts as a new
  // reference that the caller must release; an unset texture gives a null pointer and still
  // succeeds.
  if (p->desc.Class == D3DXPC_OBJECT && p->desc.Type >= D3DXPT_TEXTURE && p->desc.Type <= D3DXPT_TEXTURECUBE) {
    if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
    if (p->texture) p->texture->AddRef();
    std::memcpy(data, &p->texture, sizeof(void*));
    return D3D_OK;
  }
  if (p->value.empty() || bytes > p->value.size()) return D3DERR_INVALIDCALL;
  std::memcpy(data, p->value.data(), bytes);
  return D3D_OK;
}

// Any nonzero BOOL becomes exactly 1, so 5 is stored as 1, or as 1.0 in a float parameter.
HRESULT STDMETHODCALLTYPE CEffect::SetBool(D3DXHANDLE h, BOOL b) { return SetNumbers(h, {b ? 1.0 : 0.0}); }

// The test is on the number before any rounding, so a float parameter holding 0.5 reads as TRUE.
HRESULT STDMETHODCALLTYPE CEffect::GetBool(D3DXHANDLE h, BOOL* b) {
  double v[1];
  if (!b || FAILED(GetNumbers(h, v, 1))) return D3DERR_INVALIDCALL;
  *b = v[0] != 0;
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetInt(D3DXHANDLE h, INT n) { return SetNumbers(h, {double(n)}); }

// Fractions are cut toward zero, 2.9 to 2 and -2.9 to -2. NaN, infinity and numbers too large,
// such as 3e9, give 0, because casting them to INT would be undefined.
HRESULT STDMETHODCALLTYPE CEffect::GetInt(D3DXHANDLE h, INT* n) {
  double v[1];
  if (!n || FAILED(GetNumbers(h, v, 1))) return D3DERR_INVALIDCALL;
  *n = std::isfinite(v[0]) && std::fabs(v[0]) < 2147483647.0 ? INT(v[0]) : 0;
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetFloat(D3DXHANDLE h, FLOAT f) { return SetNumbers(h, {double(f)}); }

HRESULT STDMETHODCALLTYPE CEffect::GetFloat(D3DXHANDLE h, FLOAT* f) {
  double v[1];
  if (!f || FAILED(GetNumbers(h, v, 1))) return D3DERR_INVALIDCALL;
  *f = float(v[0]);
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) {
  if (!v) return D3DERR_INVALIDCALL;
  ParamNode* p = Param(h);
  // Classes above D3DXPC_VECTOR are matrices, objects and structs. A plain float3 passes and keeps
  // x, y and z: its 12 bytes make SetNumbers stop after three numbers.
  if (!p || p->desc.Class > D3DXPC_VECTOR) return D3DERR_INVALIDCALL;
  return SetNumbers(h, {v->x, v->y, v->z, v->w});
}

HRESULT STDMETHODCALLTYPE CEffect::GetVector(D3DXHANDLE h, D3DXVECTOR4* v) {
  // A plain float2 comes back as (x, y, 0, 0), since GetNumbers zero-fills what the parameter
  // lacks.
  double n[4] = {0, 0, 0, 0};
  ParamNode* p = Param(h);
  if (!v || !p || p->desc.Class > D3DXPC_VECTOR || FAILED(GetNumbers(h, n, 4))) return D3DERR_INVALIDCALL;
  v->x = float(n[0]), v->y = float(n[1]), v->z = float(n[2]), v->w = float(n[3]);
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) {
  ParamNode* p = Param(h);
  if (!p || !m || (p->desc.Class != D3DXPC_MATRIX_ROWS && p->desc.Class != D3DXPC_MATRIX_COLUMNS))
    return D3DERR_INVALIDCALL;
  // Packs just the Rows x Columns corner, row after row, whichever of the two matrix classes it
  // is. For a float4x3, m[1][0] becomes number 3 and the fourth column is dropped.
  std::vector<double> v;
  for (UINT r = 0; r < p->desc.Rows; ++r)
    for (UINT c = 0; c < p->desc.Columns; ++c) v.push_back(m->m[r][c]);
  return SetNumbers(h, v);
}

HRESULT STDMETHODCALLTYPE CEffect::GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) {
  ParamNode* p = Param(h);
  if (!p || !m || (p->desc.Class != D3DXPC_MATRIX_ROWS && p->desc.Class != D3DXPC_MATRIX_COLUMNS))
    return D3DERR_INVALIDCALL;
  double v[16];
  GetNumbers(h, v, p->desc.Rows * p->desc.Columns);
  // Cells outside the parameter's shape read as 0, for example the fourth column of a float4x3.
  std::memset(m->m, 0, sizeof m->m);
  for (UINT r = 0; r < p->desc.Rows; ++r)
    for (UINT c = 0; c < p->desc.Columns; ++c) m->m[r][c] = float(v[r * p->desc.Columns + c]);
  return D3D_OK;
}

// Hands out a pointer into the node's own text, not a copy, so it holds only while that string is
// neither changed nor destroyed.
HRESULT STDMETHODCALLTYPE CEffect::GetString(D3DXHANDLE h, LPCSTR* s) {
  ParamNode* p = Param(h);
  if (!p || !s || p->desc.Type != D3DXPT_STRING) return D3DERR_INVALIDCALL;
  *s = p->text.c_str();
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* t) {
  ParamNode* p = Param(h);
  if (!p || p->desc.Type < D3DXPT_TEXTURE || p->desc.Type > D3DXPT_TEXTURECUBE) return D3DERR_INVALIDCALL;
  // The new reference is taken before the old one is dropped; otherwise setting the texture
  // already held could destroy it in between. Null simply clears the parameter.
  if (t) t->AddRef();
  if (p->texture) p->texture->Release();
  p->texture = t;
  p->dirty = true;
  return D3D_OK;
}

// The caller receives its own reference and must release it. An unset texture gives null with
// D3D_OK.
HRESULT STDMETHODCALLTYPE CEffect::GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** t) {
  ParamNode* p = Param(h);
  if (!p || !t || p->desc.Type < D3DXPT_TEXTURE || p->desc.Type > D3DXPT_TEXTURECUBE) return D3DERR_INVALIDCALL;
  *t = p->texture;
  if (p->texture) p->texture->AddRef();
  return D3D_OK;
}

// Reads all n floats from f, then SetNumbers ignores those beyond the parameter's size; with
// fewer, the remaining numbers keep their old values.
HRESULT STDMETHODCALLTYPE CEffect::SetFloatArray(D3DXHANDLE h, const FLOAT* f, UINT n) {
  if (!f) return D3DERR_INVALIDCALL;
  return SetNumbers(h, std::vector<double>(f, f + n));
}

// Entries past the end of the parameter are returned as 0, not reported as an error.
HRESULT STDMETHODCALLTYPE CEffect::GetFloatArray(D3DXHANDLE h, FLOAT* f, UINT n) {
  std::vector<double> v(n);
  if (!f || FAILED(GetNumbers(h, v.data(), n))) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < n; ++i) f[i] = float(v[i]);
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetIntArray(D3DXHANDLE h, const INT* k, UINT n) {
  if (!k) return D3DERR_INVALIDCALL;
  return SetNumbers(h, std::vector<double>(k, k + n));
}

HRESULT STDMETHODCALLTYPE CEffect::GetIntArray(D3DXHANDLE h, INT* k, UINT n) {
  std::vector<double> v(n);
  if (!k || FAILED(GetNumbers(h, v.data(), n))) return D3DERR_INVALIDCALL;
  // Same range check as in GetInt, applied to each entry.
  for (UINT i = 0; i < n; ++i) k[i] = std::isfinite(v[i]) && std::fabs(v[i]) < 2147483647.0 ? INT(v[i]) : 0;
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetBoolArray(D3DXHANDLE h, const BOOL* b, UINT n) {
  if (!b) return D3DERR_INVALIDCALL;
  std::vector<double> v;
  for (UINT i = 0; i < n; ++i) v.push_back(b[i] ? 1.0 : 0.0);
  return SetNumbers(h, v);
}

HRESULT STDMETHODCALLTYPE CEffect::GetBoolArray(D3DXHANDLE h, BOOL* b, UINT n) {
  std::vector<double> v(n);
  if (!b || FAILED(GetNumbers(h, v.data(), n))) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < n; ++i) b[i] = v[i] != 0;
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT n) {
  ParamNode* p = Param(h);
  if (!p || !v || p->desc.Class > D3DXPC_VECTOR) return D3DERR_INVALIDCALL;
  std::vector<double> numbers;
  // Elements are stored without padding, so only Columns components of each vector are taken. For
  // a float3 array, v[0].w is dropped and v[1].x becomes number 3. Vectors beyond the element
  // count are ignored.
  for (UINT e = 0; e < std::min(n, Elements(*p)); ++e) {
    const float f[4] = {v[e].x, v[e].y, v[e].z, v[e].w};
    for (UINT c = 0; c < p->desc.Columns && c < 4; ++c) numbers.push_back(f[c]);
  }
  return SetNumbers(h, numbers);
}

HRESULT STDMETHODCALLTYPE CEffect::GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT n) {
  ParamNode* p = Param(h);
  if (!p || !v || p->desc.Class > D3DXPC_VECTOR || p->value.empty()) return D3DERR_INVALIDCALL;
  for (UINT e = 0; e < n; ++e) {
    float f[4] = {0, 0, 0, 0};
    for (UINT c = 0; c < p->desc.Columns && c < 4; ++c) {
      const size_t i = size_t(e) * p->desc.Columns + c;
      // Both limits matter: elements past the array, and numbers past the stored bytes, stay 0. In
      // a float3 array v[1].y is number 1 * 3 + 1 = 4.
      if (e < Elements(*p) && i < p->value.size() / 4) f[c] = float(Number(*p, i));
    }
    v[e].x = f[0], v[e].y = f[1], v[e].z = f[2], v[e].w = f[3];
  }
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT n) {
  ParamNode* p = Param(h);
  if (!p || !m || !IsMatrix(*p)) return D3DERR_INVALIDCALL;
  std::vector<double> numbers;
  // Matrices follow one another, each packed by rows as in SetMatrix.
  for (UINT e = 0; e < std::min(n, Elements(*p)); ++e)
    for (UINT r = 0; r < p->desc.Rows; ++r)
      for (UINT c = 0; c < p->desc.Columns; ++c) numbers.push_back(m[e].m[r][c]);
  return SetNumbers(h, numbers);
}

HRESULT STDMETHODCALLTYPE CEffect::GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT n) {
  ParamNode* p = Param(h);
  if (!p || !m || !IsMatrix(*p)) return D3DERR_INVALIDCALL;
  // Numbers per matrix. In a float4x3 array it is 12, so m[1].m[2][0] is number 12 + 2 * 3 + 0 =
  // 18. Matrices past the last element are returned as zeros.
  const UINT per = p->desc.Rows * p->desc.Columns;
  for (UINT e = 0; e < n; ++e) {
    std::memset(m[e].m, 0, sizeof m[e].m);
    if (e >= Elements(*p)) continue;
    for (UINT r = 0; r < p->desc.Rows; ++r)
      for (UINT c = 0; c < p->desc.Columns; ++c)
        m[e].m[r][c] = float(Number(*p, size_t(e) * per + r * p->desc.Columns + c));
  }
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  // The full 4x4 is flipped before SetMatrix cuts it to the parameter's shape, so for a float4x3
  // the caller's m[0][3] becomes t[3][0] and is stored as number 9.
  D3DXMATRIX t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.m[r][c] = m->m[c][r];
  return SetMatrix(h, &t);
}

HRESULT STDMETHODCALLTYPE CEffect::GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) {
  // Reading into a temporary leaves the caller's matrix untouched on failure and avoids
  // overwriting cells still to be read.
  D3DXMATRIX t;
  if (!m || FAILED(GetMatrix(h, &t))) return D3DERR_INVALIDCALL;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m->m[r][c] = t.m[c][r];
  return D3D_OK;
}

// Looks for the parameter in each pass, first in its state actions, then in its vertex and pixel
// shaders. A texture also counts as used when it is reached through a sampler's states. An unknown
// handle gives FALSE.
BOOL STDMETHODCALLTYPE CEffect::IsParameterUsed(D3DXHANDLE h, D3DXHANDLE technique) {
  ParamNode* p = Param(h);
  TechniqueNode* t = Technique(technique);
  if (!p || !t) return FALSE;
  for (auto& pass : t->passes) {
    for (const Action& a : pass->actions) {
      // A negative textureParam means the action names no texture, so it must be tested before it
      // indexes m_params.
      if (a.param == p || (a.textureParam >= 0 && m_params[size_t(a.textureParam)].get() == p)) return TRUE;
      if (a.kind == StateKind::SamplerBind && a.param)
        for (const Action& s : a.param->samplerStates)
          if (s.textureParam >= 0 && m_params[size_t(s.textureParam)].get() == p) return TRUE;
    }
    // A negative index means the pass has no such shader.
    for (int k : {pass->vs, pass->ps}) {
      if (k < 0) continue;
      const CompiledShaderCode& code = m_shaders[size_t(k)].code;
      for (const ConstantBinding& b : code.constants)
        if (m_paramOfVariable[size_t(b.variable)] == p) return TRUE;
      for (const SamplerBinding& b : code.samplers) {
        // The entry can be null, hence the test before its sampler states are read.
        const ParamNode* sampler = m_paramOfVariable[size_t(b.variable)];
        if (sampler == p) return TRUE;
        if (sampler)
          for (const Action& s : sampler->samplerStates)
            if (s.textureParam >= 0 && m_params[size_t(s.textureParam)].get() == p) return TRUE;
      }
    }
  }
  return FALSE;
}

// Writes as many numbers as both sides have, four bytes each: four numbers into a 12-byte float3
// store three. Types other than float and bool are stored as ints, with the same cut toward zero
// and fallback to 0 as in GetInt.
HRESULT CEffect::SetNumbers(D3DXHANDLE h, const std::vector<double>& v) {
  ParamNode* p = Param(h);
  if (!p || p->value.empty()) return D3DERR_INVALIDCALL;
  const size_t n = std::min(v.size(), p->value.size() / 4);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* at = p->value.data() + 4 * i;
    if (p->desc.Type == D3DXPT_FLOAT) {
      float f = float(v[i]);
      std::memcpy(at, &f, 4);
    } else {
      int32_t k = p->desc.Type == D3DXPT_BOOL ? (v[i] != 0 ? 1 : 0)
                  : std::isfinite(v[i]) && std::fabs(v[i]) < 2147483647.0 ? int32_t(v[i]) : 0;
      std::memcpy(at, &k, 4);
    }
  }
  p->dirty = true;
  return D3D_OK;
}

// Clears all count entries first, so callers may ask for more numbers than the parameter has. On
// failure out is left unwritten.
HRESULT CEffect::GetNumbers(D3DXHANDLE h, double* out, size_t count) {
  ParamNode* p = Param(h);
  if (!p || p->value.empty()) return D3DERR_INVALIDCALL;
  for (size_t i = 0; i < count; ++i) out[i] = 0;
  const size_t n = std::min(count, p->value.size() / 4);
  for (size_t i = 0; i < n; ++i) out[i] = Number(*p, i);
  return D3D_OK;
}

// Does no bounds check: i must be below value.size() / 4. memcpy is used because value is a plain
// byte buffer.
double CEffect::Number(const ParamNode& p, size_t i) {
  const uint8_t* at = p.value.data() + 4 * i;
  if (p.desc.Type == D3DXPT_FLOAT) {
    float f;
    std::memcpy(&f, at, 4);
    return f;
  }
  int32_t k;
  std::memcpy(&k, at, 4);
  return k;
}

}  // namespace detail
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
