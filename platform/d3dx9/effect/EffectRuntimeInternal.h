// Internals of the effect runtime shared by EffectRuntime.cpp (the interface, applying pass
// states) and EffectBuild.cpp (building parameters, techniques, passes and shaders from the
// syntax tree): the node types behind the handles and the CEffect class.
#pragma once

#include <d3dx9effect.h>

#include "platform/d3dx9/Unknown.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/d3dx9/Unknown.h"
#include "platform/d3dx9/effect/EffectAst.h"
#include "platform/d3dx9/effect/EffectStates.h"
#include "platform/d3dx9/effect/HlslCompiler.h"
#include "platform/d3dx9/effect/HlslCompilerInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {
namespace detail {

struct Action {
  StateKind kind = StateKind::Render;
  DWORD number = 0;
  DWORD index = 0;
  DWORD value = 0;
  int textureParam = -1;  // Texture: the parameter holding the texture
  int shader = -1;        // shaders: index in CEffect::m_shaders, -1 for NULL
  SourcePos pos;
  bool isFloat = false;        // the DWORD value holds IEEE single bits
  std::vector<float> numbers;  // lights, material, transforms, constants: literal values
  struct ParamNode* param = nullptr;  // the value is read from this parameter when applied
};

struct ParamNode {
  std::string name, semantic;
  D3DXPARAMETER_DESC desc = {};
  std::vector<uint8_t> value;  // 4 bytes per number
  std::string text;
  IDirect3DBaseTexture9* texture = nullptr;
  std::vector<std::unique_ptr<ParamNode>> annotations;
  std::vector<Action> samplerStates;
  bool rowMajor = false;
  bool dirty = true;
};

struct ShaderNode {
  CompiledShaderCode code;
  IUnknown* object = nullptr;
  bool vertex = true;
};

struct PassNode {
  std::string name;
  std::vector<std::unique_ptr<ParamNode>> annotations;
  std::vector<Action> actions;
  int vs = -1, ps = -1;
};

struct TechniqueNode {
  std::string name;
  std::vector<std::unique_ptr<ParamNode>> annotations;
  std::vector<std::unique_ptr<PassNode>> passes;
};

enum class HandleKind { Param, Technique, Pass };

inline bool IsNumeric(BaseType b) {
  return b == BaseType::Bool || b == BaseType::Int || b == BaseType::Uint || b == BaseType::Half ||
         b == BaseType::Float || b == BaseType::Double;
}

// Numbers of a literal initialiser: literals, negation, constructors and {} lists.
inline bool EvalNumbers(const Expr& e, std::vector<double>* out) {
  switch (e.kind) {
    case ExprKind::IntLiteral: out->push_back(double(e.intValue)); return true;
    case ExprKind::FloatLiteral: out->push_back(e.floatValue); return true;
    case ExprKind::BoolLiteral: out->push_back(e.boolValue ? 1 : 0); return true;
    case ExprKind::Unary: {
      if (e.operands.empty() || (e.op != Op::Negate && e.op != Op::Plus)) return false;
      size_t at = out->size();
      if (!EvalNumbers(*e.operands[0], out)) return false;
      if (e.op == Op::Negate)
        for (size_t i = at; i < out->size(); ++i) (*out)[i] = -(*out)[i];
      return true;
    }
    case ExprKind::Constructor:
    case ExprKind::InitList:
    case ExprKind::Cast:
      for (const ExprPtr& o : e.operands)
        if (!o || !EvalNumbers(*o, out)) return false;
      return true;
    default: return false;
  }
}

class CEffect : public platform::d3dx9::TUnknown<ID3DXEffect> {
 public:
  CEffect(IDirect3DDevice9* device, EffectFile&& file) : m_device(device), m_file(std::move(file)) {
    m_device->AddRef();
  }
  ~CEffect() override {
    ReleaseAll(m_params);
    for (ShaderNode& s : m_shaders)
      if (s.object) s.object->Release();
    if (m_manager) m_manager->Release();
    m_device->Release();
  }

  bool Build(std::vector<Diagnostic>* diagnostics);


  HRESULT STDMETHODCALLTYPE GetDesc(D3DXEFFECT_DESC* d) override {
    if (!d) return D3DERR_INVALIDCALL;
    d->Creator = "";
    d->Parameters = UINT(m_params.size());
    d->Techniques = UINT(m_techniques.size());
    d->Functions = UINT(m_file.functions.size());
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* d) override {
    ParamNode* p = Param(h);
    if (!p || !d) return D3DERR_INVALIDCALL;
    *d = p->desc;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* d) override {
    TechniqueNode* t = Technique(h);
    if (!t || !d) return D3DERR_INVALIDCALL;
    d->Name = t->name.c_str();
    d->Passes = UINT(t->passes.size());
    d->Annotations = UINT(t->annotations.size());
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* d) override {
    PassNode* p = Find<PassNode>(h, HandleKind::Pass);
    if (!p || !d) return D3DERR_INVALIDCALL;
    d->Name = p->name.c_str();
    d->Annotations = UINT(p->annotations.size());
    d->pVertexShaderFunction = p->vs >= 0 ? m_shaders[size_t(p->vs)].code.tokens.data() : nullptr;
    d->pPixelShaderFunction = p->ps >= 0 ? m_shaders[size_t(p->ps)].code.tokens.data() : nullptr;
    return D3D_OK;
  }
  D3DXHANDLE STDMETHODCALLTYPE GetParameter(D3DXHANDLE parent, UINT i) override {
    if (parent || i >= m_params.size()) return nullptr;
    return HandleOf(m_params[i].get());
  }
  D3DXHANDLE STDMETHODCALLTYPE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
    if (parent || !name) return nullptr;
    for (auto& p : m_params)
      if (p->name == name) return HandleOf(p.get());
    return nullptr;
  }
  D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
    if (parent || !semantic) return nullptr;
    for (auto& p : m_params)
      if (!p->semantic.empty() && strcasecmp(p->semantic.c_str(), semantic) == 0) return HandleOf(p.get());
    return nullptr;
  }
  D3DXHANDLE STDMETHODCALLTYPE GetTechnique(UINT i) override {
    return i < m_techniques.size() ? HandleOf(m_techniques[i].get()) : nullptr;
  }
  D3DXHANDLE STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override {
    if (!name) return nullptr;
    for (auto& t : m_techniques)
      if (t->name == name) return HandleOf(t.get());
    return nullptr;
  }
  D3DXHANDLE STDMETHODCALLTYPE GetPass(D3DXHANDLE h, UINT i) override {
    TechniqueNode* t = Technique(h);
    if (!t || i >= t->passes.size()) return nullptr;
    return HandleOf(t->passes[i].get());
  }
  D3DXHANDLE STDMETHODCALLTYPE GetAnnotation(D3DXHANDLE h, UINT i) override {
    std::vector<std::unique_ptr<ParamNode>>* list = Annotations(h);
    if (!list || i >= list->size()) return nullptr;
    return HandleOf((*list)[i].get());
  }
  D3DXHANDLE STDMETHODCALLTYPE GetAnnotationByName(D3DXHANDLE h, LPCSTR name) override {
    std::vector<std::unique_ptr<ParamNode>>* list = Annotations(h);
    if (!list || !name) return nullptr;
    for (auto& a : *list)
      if (a->name == name) return HandleOf(a.get());
    return nullptr;
  }

  HRESULT STDMETHODCALLTYPE SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) override {
    ParamNode* p = Param(h);
    if (!p || !data || p->value.empty() || bytes > p->value.size()) return D3DERR_INVALIDCALL;
    std::memcpy(p->value.data(), data, bytes);
    p->dirty = true;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(D3DXHANDLE h, LPVOID data, UINT bytes) override {
    ParamNode* p = Param(h);
    if (!p || !data) return D3DERR_INVALIDCALL;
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
  HRESULT STDMETHODCALLTYPE SetBool(D3DXHANDLE h, BOOL b) override { return SetNumbers(h, {b ? 1.0 : 0.0}); }
  HRESULT STDMETHODCALLTYPE GetBool(D3DXHANDLE h, BOOL* b) override {
    double v[1];
    if (!b || FAILED(GetNumbers(h, v, 1))) return D3DERR_INVALIDCALL;
    *b = v[0] != 0;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInt(D3DXHANDLE h, INT n) override { return SetNumbers(h, {double(n)}); }
  HRESULT STDMETHODCALLTYPE GetInt(D3DXHANDLE h, INT* n) override {
    double v[1];
    if (!n || FAILED(GetNumbers(h, v, 1))) return D3DERR_INVALIDCALL;
    *n = std::isfinite(v[0]) && std::fabs(v[0]) < 2147483647.0 ? INT(v[0]) : 0;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE h, FLOAT f) override { return SetNumbers(h, {double(f)}); }
  HRESULT STDMETHODCALLTYPE GetFloat(D3DXHANDLE h, FLOAT* f) override {
    double v[1];
    if (!f || FAILED(GetNumbers(h, v, 1))) return D3DERR_INVALIDCALL;
    *f = float(v[0]);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override {
    if (!v) return D3DERR_INVALIDCALL;
    ParamNode* p = Param(h);
    if (!p || p->desc.Class > D3DXPC_VECTOR) return D3DERR_INVALIDCALL;
    return SetNumbers(h, {v->x, v->y, v->z, v->w});
  }
  HRESULT STDMETHODCALLTYPE GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override {
    double n[4] = {0, 0, 0, 0};
    ParamNode* p = Param(h);
    if (!v || !p || p->desc.Class > D3DXPC_VECTOR || FAILED(GetNumbers(h, n, 4))) return D3DERR_INVALIDCALL;
    v->x = float(n[0]), v->y = float(n[1]), v->z = float(n[2]), v->w = float(n[3]);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override {
    ParamNode* p = Param(h);
    if (!p || !m || (p->desc.Class != D3DXPC_MATRIX_ROWS && p->desc.Class != D3DXPC_MATRIX_COLUMNS))
      return D3DERR_INVALIDCALL;
    std::vector<double> v;
    for (UINT r = 0; r < p->desc.Rows; ++r)
      for (UINT c = 0; c < p->desc.Columns; ++c) v.push_back(m->m[r][c]);
    return SetNumbers(h, v);
  }
  HRESULT STDMETHODCALLTYPE GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override {
    ParamNode* p = Param(h);
    if (!p || !m || (p->desc.Class != D3DXPC_MATRIX_ROWS && p->desc.Class != D3DXPC_MATRIX_COLUMNS))
      return D3DERR_INVALIDCALL;
    double v[16];
    GetNumbers(h, v, p->desc.Rows * p->desc.Columns);
    std::memset(m->m, 0, sizeof m->m);
    for (UINT r = 0; r < p->desc.Rows; ++r)
      for (UINT c = 0; c < p->desc.Columns; ++c) m->m[r][c] = float(v[r * p->desc.Columns + c]);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetString(D3DXHANDLE h, LPCSTR* s) override {
    ParamNode* p = Param(h);
    if (!p || !s || p->desc.Type != D3DXPT_STRING) return D3DERR_INVALIDCALL;
    *s = p->text.c_str();
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* t) override {
    ParamNode* p = Param(h);
    if (!p || p->desc.Type < D3DXPT_TEXTURE || p->desc.Type > D3DXPT_TEXTURECUBE) return D3DERR_INVALIDCALL;
    if (t) t->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = t;
    p->dirty = true;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** t) override {
    ParamNode* p = Param(h);
    if (!p || !t || p->desc.Type < D3DXPT_TEXTURE || p->desc.Type > D3DXPT_TEXTURECUBE) return D3DERR_INVALIDCALL;
    *t = p->texture;
    if (p->texture) p->texture->AddRef();
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE SetTechnique(D3DXHANDLE h) override {
    TechniqueNode* t = Technique(h);
    if (!t) return D3DERR_INVALIDCALL;
    m_current = t;
    return D3D_OK;
  }
  D3DXHANDLE STDMETHODCALLTYPE GetCurrentTechnique() override { return m_current ? HandleOf(m_current) : nullptr; }
  // Every technique that was built has shaders the device accepted.
  HRESULT STDMETHODCALLTYPE ValidateTechnique(D3DXHANDLE h) override { return Technique(h) ? D3D_OK : D3DERR_INVALIDCALL; }
  HRESULT STDMETHODCALLTYPE FindNextValidTechnique(D3DXHANDLE h, D3DXHANDLE* next) override {
    if (!next) return D3DERR_INVALIDCALL;
    size_t from = 0;
    if (h) {
      TechniqueNode* t = Technique(h);
      if (!t) return D3DERR_INVALIDCALL;
      while (m_techniques[from].get() != t) ++from;
      ++from;
    }
    *next = from < m_techniques.size() ? HandleOf(m_techniques[from].get()) : nullptr;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE Begin(UINT* passes, DWORD) override {
    if (m_begun || !m_current) return D3DERR_INVALIDCALL;
    m_begun = true;
    if (passes) *passes = UINT(m_current->passes.size());
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE BeginPass(UINT i) override {
    if (!m_begun || m_pass || i >= m_current->passes.size()) return D3DERR_INVALIDCALL;
    PassNode* pass = m_current->passes[i].get();
    for (const Action& a : pass->actions) {
      HRESULT hr = Apply(a, false);
      if (FAILED(hr)) return hr;
    }
    for (auto& p : m_params) p->dirty = false;
    m_pass = pass;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CommitChanges() override {
    if (!m_pass) return D3DERR_INVALIDCALL;
    // States whose values come from parameters follow the parameters' changes.
    for (const Action& a : m_pass->actions) {
      if (!a.param || !a.param->dirty || a.kind == StateKind::SamplerBind) continue;
      HRESULT hr = Apply(a, true);
      if (FAILED(hr)) return hr;
    }
    for (int s : {m_pass->vs, m_pass->ps}) {
      if (s < 0) continue;
      HRESULT hr = UploadShaderInputs(m_shaders[size_t(s)], true);
      if (FAILED(hr)) return hr;
    }
    for (auto& p : m_params) p->dirty = false;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE EndPass() override {
    if (!m_pass) return D3DERR_INVALIDCALL;
    m_pass = nullptr;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE End() override {
    if (!m_begun) return D3DERR_INVALIDCALL;
    m_begun = false;
    m_pass = nullptr;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** d) override {
    if (!d) return D3DERR_INVALIDCALL;
    *d = m_device;
    m_device->AddRef();
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStateManager(LPD3DXEFFECTSTATEMANAGER m) override {
    if (m) m->AddRef();
    if (m_manager) m_manager->Release();
    m_manager = m;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStateManager(LPD3DXEFFECTSTATEMANAGER* m) override {
    if (!m) return D3DERR_INVALIDCALL;
    *m = m_manager;
    if (m_manager) m_manager->AddRef();
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE SetFloatArray(D3DXHANDLE h, const FLOAT* f, UINT n) override {
    if (!f) return D3DERR_INVALIDCALL;
    return SetNumbers(h, std::vector<double>(f, f + n));
  }
  HRESULT STDMETHODCALLTYPE GetFloatArray(D3DXHANDLE h, FLOAT* f, UINT n) override {
    std::vector<double> v(n);
    if (!f || FAILED(GetNumbers(h, v.data(), n))) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < n; ++i) f[i] = float(v[i]);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetIntArray(D3DXHANDLE h, const INT* k, UINT n) override {
    if (!k) return D3DERR_INVALIDCALL;
    return SetNumbers(h, std::vector<double>(k, k + n));
  }
  HRESULT STDMETHODCALLTYPE GetIntArray(D3DXHANDLE h, INT* k, UINT n) override {
    std::vector<double> v(n);
    if (!k || FAILED(GetNumbers(h, v.data(), n))) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < n; ++i) k[i] = std::isfinite(v[i]) && std::fabs(v[i]) < 2147483647.0 ? INT(v[i]) : 0;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBoolArray(D3DXHANDLE h, const BOOL* b, UINT n) override {
    if (!b) return D3DERR_INVALIDCALL;
    std::vector<double> v;
    for (UINT i = 0; i < n; ++i) v.push_back(b[i] ? 1.0 : 0.0);
    return SetNumbers(h, v);
  }
  HRESULT STDMETHODCALLTYPE GetBoolArray(D3DXHANDLE h, BOOL* b, UINT n) override {
    std::vector<double> v(n);
    if (!b || FAILED(GetNumbers(h, v.data(), n))) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < n; ++i) b[i] = v[i] != 0;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT n) override {
    ParamNode* p = Param(h);
    if (!p || !v || p->desc.Class > D3DXPC_VECTOR) return D3DERR_INVALIDCALL;
    std::vector<double> numbers;
    for (UINT e = 0; e < std::min(n, Elements(*p)); ++e) {
      const float f[4] = {v[e].x, v[e].y, v[e].z, v[e].w};
      for (UINT c = 0; c < p->desc.Columns && c < 4; ++c) numbers.push_back(f[c]);
    }
    return SetNumbers(h, numbers);
  }
  HRESULT STDMETHODCALLTYPE GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT n) override {
    ParamNode* p = Param(h);
    if (!p || !v || p->desc.Class > D3DXPC_VECTOR || p->value.empty()) return D3DERR_INVALIDCALL;
    for (UINT e = 0; e < n; ++e) {
      float f[4] = {0, 0, 0, 0};
      for (UINT c = 0; c < p->desc.Columns && c < 4; ++c) {
        const size_t i = size_t(e) * p->desc.Columns + c;
        if (e < Elements(*p) && i < p->value.size() / 4) f[c] = float(Number(*p, i));
      }
      v[e].x = f[0], v[e].y = f[1], v[e].z = f[2], v[e].w = f[3];
    }
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT n) override {
    ParamNode* p = Param(h);
    if (!p || !m || !IsMatrix(*p)) return D3DERR_INVALIDCALL;
    std::vector<double> numbers;
    for (UINT e = 0; e < std::min(n, Elements(*p)); ++e)
      for (UINT r = 0; r < p->desc.Rows; ++r)
        for (UINT c = 0; c < p->desc.Columns; ++c) numbers.push_back(m[e].m[r][c]);
    return SetNumbers(h, numbers);
  }
  HRESULT STDMETHODCALLTYPE GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT n) override {
    ParamNode* p = Param(h);
    if (!p || !m || !IsMatrix(*p)) return D3DERR_INVALIDCALL;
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
  HRESULT STDMETHODCALLTYPE SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) override {
    if (!m) return D3DERR_INVALIDCALL;
    D3DXMATRIX t;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) t.m[r][c] = m->m[c][r];
    return SetMatrix(h, &t);
  }
  HRESULT STDMETHODCALLTYPE GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) override {
    D3DXMATRIX t;
    if (!m || FAILED(GetMatrix(h, &t))) return D3DERR_INVALIDCALL;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m->m[r][c] = t.m[c][r];
    return D3D_OK;
  }
  BOOL STDMETHODCALLTYPE IsParameterUsed(D3DXHANDLE h, D3DXHANDLE technique) override {
    ParamNode* p = Param(h);
    TechniqueNode* t = Technique(technique);
    if (!p || !t) return FALSE;
    for (auto& pass : t->passes) {
      for (const Action& a : pass->actions) {
        if (a.param == p || (a.textureParam >= 0 && m_params[size_t(a.textureParam)].get() == p)) return TRUE;
        if (a.kind == StateKind::SamplerBind && a.param)
          for (const Action& s : a.param->samplerStates)
            if (s.textureParam >= 0 && m_params[size_t(s.textureParam)].get() == p) return TRUE;
      }
      for (int k : {pass->vs, pass->ps}) {
        if (k < 0) continue;
        const CompiledShaderCode& code = m_shaders[size_t(k)].code;
        for (const ConstantBinding& b : code.constants)
          if (m_paramOfVariable[size_t(b.variable)] == p) return TRUE;
        for (const SamplerBinding& b : code.samplers) {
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
  HRESULT STDMETHODCALLTYPE OnLostDevice() override { return D3D_OK; }
  HRESULT STDMETHODCALLTYPE OnResetDevice() override { return D3D_OK; }

 private:
  static UINT Elements(const ParamNode& p) { return std::max<UINT>(1, p.desc.Elements); }
  static bool IsMatrix(const ParamNode& p) {
    return p.desc.Class == D3DXPC_MATRIX_ROWS || p.desc.Class == D3DXPC_MATRIX_COLUMNS;
  }
  D3DXHANDLE HandleOf(void* node) { return reinterpret_cast<D3DXHANDLE>(node); }

  template <typename T>
  T* Find(D3DXHANDLE h, HandleKind kind) {
    auto it = m_handles.find(h);
    if (it == m_handles.end() || it->second != kind) return nullptr;
    return reinterpret_cast<T*>(const_cast<char*>(h));
  }
  // A handle, or the name of a top-level parameter.
  ParamNode* Param(D3DXHANDLE h) {
    if (!h) return nullptr;
    if (ParamNode* p = Find<ParamNode>(h, HandleKind::Param)) return p;
    if (m_handles.count(h)) return nullptr;
    for (auto& p : m_params)
      if (p->name == h) return p.get();
    return nullptr;
  }
  TechniqueNode* Technique(D3DXHANDLE h) {
    if (!h) return nullptr;
    if (TechniqueNode* t = Find<TechniqueNode>(h, HandleKind::Technique)) return t;
    if (m_handles.count(h)) return nullptr;
    for (auto& t : m_techniques)
      if (t->name == h) return t.get();
    return nullptr;
  }
  std::vector<std::unique_ptr<ParamNode>>* Annotations(D3DXHANDLE h) {
    if (TechniqueNode* t = Find<TechniqueNode>(h, HandleKind::Technique)) return &t->annotations;
    if (PassNode* p = Find<PassNode>(h, HandleKind::Pass)) return &p->annotations;
    if (ParamNode* p = Param(h)) return &p->annotations;
    if (TechniqueNode* t = Technique(h)) return &t->annotations;
    return nullptr;
  }

  static void ReleaseAll(std::vector<std::unique_ptr<ParamNode>>& list) {
    for (auto& p : list) {
      if (p->texture) p->texture->Release();
      p->texture = nullptr;
      ReleaseAll(p->annotations);
    }
  }

  HRESULT SetNumbers(D3DXHANDLE h, const std::vector<double>& v) {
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
  HRESULT GetNumbers(D3DXHANDLE h, double* out, size_t count) {
    ParamNode* p = Param(h);
    if (!p || p->value.empty()) return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < count; ++i) out[i] = 0;
    const size_t n = std::min(count, p->value.size() / 4);
    for (size_t i = 0; i < n; ++i) out[i] = Number(*p, i);
    return D3D_OK;
  }
  static double Number(const ParamNode& p, size_t i) {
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

  // ---- applying states --------------------------------------------------------------

  HRESULT Apply(const Action& a, bool onlyDirty);
  std::vector<float> ActionNumbers(const Action& a);
  DWORD ActionValue(const Action& a);
  HRESULT ApplyLight(const Action& a);
  HRESULT ApplyMaterial(const Action& a);
  HRESULT ApplyTransform(const Action& a);
  HRESULT ApplyConstant(const Action& a, bool vertex);
  HRESULT UploadShaderInputs(const ShaderNode& s, bool onlyDirty);

  HRESULT SetTextureStage(DWORD stage, IDirect3DBaseTexture9* t) {
    return m_manager ? m_manager->SetTexture(stage, t) : m_device->SetTexture(stage, t);
  }
  HRESULT SetSampler(DWORD s, DWORD type, DWORD value) {
    return m_manager ? m_manager->SetSamplerState(s, D3DSAMPLERSTATETYPE(type), value)
                     : m_device->SetSamplerState(s, D3DSAMPLERSTATETYPE(type), value);
  }

  // ---- building ---------------------------------------------------------------------

  std::unique_ptr<ParamNode> MakeParam(const HlslType& type, const std::string& name, const std::string& semantic,
                                       const std::vector<ExprPtr>& arraySizes, uint32_t qualifiers,
                                       const Expr* init, bool annotation, SourcePos pos);
  void MakeAnnotations(const std::vector<Annotation>& list, std::vector<std::unique_ptr<ParamNode>>* out);
  bool StateAction(const StateAssignment& s, bool inSampler, Action* a);
  int CompileShader(const Expr& e, bool vertex);
  int AssembleShaderState(const Expr& e, bool vertex);
  int CreateShaderObject(ShaderNode&& s, SourcePos pos);
  ParamNode* NamedParam(const Expr& v);
  void Error(SourcePos pos, int code, const std::string& text) {
    m_diagnostics->push_back(hlsl::MakeDiagnostic(m_file, Severity::Error, code, pos, text));
  }

  IDirect3DDevice9* m_device;
  EffectFile m_file;
  ID3DXEffectStateManager* m_manager = nullptr;
  std::vector<std::unique_ptr<ParamNode>> m_params;
  std::vector<ParamNode*> m_paramOfVariable;
  std::vector<std::unique_ptr<TechniqueNode>> m_techniques;
  std::vector<ShaderNode> m_shaders;
  std::map<D3DXHANDLE, HandleKind> m_handles;
  TechniqueNode* m_current = nullptr;
  std::map<DWORD, D3DLIGHT9> m_lights;  // what the passes set so far, per light index
  D3DMATERIAL9 m_material = {};
  PassNode* m_pass = nullptr;
  bool m_begun = false;
  std::vector<Diagnostic>* m_diagnostics = nullptr;
};

D3DXPARAMETER_TYPE TypeOf(BaseType b);

}  // namespace detail
}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
