// CEffect: parameters with values and annotations, techniques and passes whose states go
// through the state manager (or the device), and D3DXCreateEffect.
#include "platform/d3dx9/effect/EffectRuntime.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <strings.h>

#include "platform/d3dx9/effect/EffectParser.h"
#include "platform/d3dx9/effect/EffectStates.h"
#include "platform/d3dx9/effect/HlslCompiler.h"
#include "platform/d3dx9/effect/HlslCompilerInternal.h"

namespace platform {
namespace d3dx9 {
namespace effect {

bool IncludeAdapter::Open(IncludeType type, const char* name, const void* parent, const void** data,
                          uint32_t* bytes) {
  if (!m_include) return false;
  LPCVOID d = nullptr;
  UINT n = 0;
  HRESULT hr = m_include->Open(D3DXINCLUDE_TYPE(type), name, parent, &d, &n);
  if (hr != S_OK) return false;
  if (!d) {
    m_include->Close(d);
    return false;
  }
  *data = d;
  *bytes = n;
  return true;
}

void IncludeAdapter::Close(const void* data) {
  if (m_include) m_include->Close(data);
}

bool ParseEffectSource(const void* source, UINT size, const D3DXMACRO* defines, ID3DXInclude* include,
                       EffectFile* file, std::vector<Diagnostic>* diagnostics) {
  IncludeAdapter adapter(include);
  LexerOptions options;
  options.includes = &adapter;
  for (const D3DXMACRO* m = defines; m && m->Name; ++m)
    options.macros.push_back({m->Name, m->Definition ? m->Definition : ""});
  return ParseEffect(static_cast<const char*>(source), size, options, file, diagnostics);
}

ID3DXBuffer* MessageBuffer(const std::vector<Diagnostic>& diagnostics) {
  if (diagnostics.empty()) return nullptr;
  std::string text = FormatDiagnostics(diagnostics);
  ID3DXBuffer* buffer = nullptr;
  if (FAILED(D3DXCreateBuffer(DWORD(text.size() + 1), &buffer))) return nullptr;
  std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
  return buffer;
}

namespace {

struct Action {
  StateKind kind = StateKind::Render;
  DWORD number = 0;
  DWORD index = 0;
  DWORD value = 0;
  int textureParam = -1;  // Texture: the parameter holding the texture
  int shader = -1;        // shaders: index in CEffect::m_shaders, -1 for NULL
  SourcePos pos;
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

bool IsNumeric(BaseType b) {
  return b == BaseType::Bool || b == BaseType::Int || b == BaseType::Uint || b == BaseType::Half ||
         b == BaseType::Float || b == BaseType::Double;
}

// Numbers of a literal initialiser: literals, negation, constructors and {} lists.
bool EvalNumbers(const Expr& e, std::vector<double>* out) {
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

class CEffect : public ID3DXEffect {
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

  // IUnknown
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

 private:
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
  void Error(SourcePos pos, int code, const std::string& text) {
    m_diagnostics->push_back(hlsl::MakeDiagnostic(m_file, Severity::Error, code, pos, text));
  }

  std::atomic<ULONG> m_refs{1};
  IDirect3DDevice9* m_device;
  EffectFile m_file;
  ID3DXEffectStateManager* m_manager = nullptr;
  std::vector<std::unique_ptr<ParamNode>> m_params;
  std::vector<ParamNode*> m_paramOfVariable;
  std::vector<std::unique_ptr<TechniqueNode>> m_techniques;
  std::vector<ShaderNode> m_shaders;
  std::map<D3DXHANDLE, HandleKind> m_handles;
  TechniqueNode* m_current = nullptr;
  PassNode* m_pass = nullptr;
  bool m_begun = false;
  std::vector<Diagnostic>* m_diagnostics = nullptr;
};

D3DXPARAMETER_TYPE TypeOf(BaseType b) {
  switch (b) {
    case BaseType::Void: return D3DXPT_VOID;
    case BaseType::Bool: return D3DXPT_BOOL;
    case BaseType::Int: case BaseType::Uint: return D3DXPT_INT;
    case BaseType::Half: case BaseType::Float: case BaseType::Double: return D3DXPT_FLOAT;
    case BaseType::String: return D3DXPT_STRING;
    case BaseType::Texture: return D3DXPT_TEXTURE;
    case BaseType::Texture1D: return D3DXPT_TEXTURE1D;
    case BaseType::Texture2D: return D3DXPT_TEXTURE2D;
    case BaseType::Texture3D: return D3DXPT_TEXTURE3D;
    case BaseType::TextureCube: return D3DXPT_TEXTURECUBE;
    case BaseType::Sampler: return D3DXPT_SAMPLER;
    case BaseType::Sampler1D: return D3DXPT_SAMPLER1D;
    case BaseType::Sampler2D: return D3DXPT_SAMPLER2D;
    case BaseType::Sampler3D: return D3DXPT_SAMPLER3D;
    case BaseType::SamplerCube: return D3DXPT_SAMPLERCUBE;
    case BaseType::PixelShader: return D3DXPT_PIXELSHADER;
    case BaseType::VertexShader: return D3DXPT_VERTEXSHADER;
    default: return D3DXPT_VOID;
  }
}

std::unique_ptr<ParamNode> CEffect::MakeParam(const HlslType& type, const std::string& name,
                                              const std::string& semantic, const std::vector<ExprPtr>& arraySizes,
                                              uint32_t qualifiers, const Expr* init, bool annotation,
                                              SourcePos pos) {
  auto p = std::make_unique<ParamNode>();
  p->name = name;
  p->semantic = semantic;
  p->rowMajor = (qualifiers & kQualRowMajor) != 0;
  D3DXPARAMETER_DESC& d = p->desc;
  d.Type = TypeOf(type.base);
  d.Rows = UINT(type.rows);
  d.Columns = UINT(type.columns);
  d.Flags = annotation ? D3DX_PARAMETER_ANNOTATION : 0;
  if (qualifiers & kQualShared) d.Flags |= D3DX_PARAMETER_SHARED;
  UINT elements = 1;
  if (!arraySizes.empty()) {
    for (const ExprPtr& s : arraySizes) {
      if (!s || s->kind != ExprKind::IntLiteral || s->intValue <= 0 || s->intValue > 4096) {
        Error(pos, 3001, "array sizes must be constants from 1 to 4096");
        return p;
      }
      elements *= UINT(s->intValue);
    }
    if (elements > 4096) {
      Error(pos, 3001, "array too large");
      return p;
    }
    d.Elements = elements;
  }
  switch (type.shape) {
    case TypeShape::Scalar: d.Class = D3DXPC_SCALAR; break;
    case TypeShape::Vector: d.Class = D3DXPC_VECTOR; break;
    case TypeShape::Matrix: d.Class = p->rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS; break;
    case TypeShape::Struct: d.Class = D3DXPC_STRUCT; break;
    default: d.Class = D3DXPC_OBJECT; break;
  }
  if (IsNumeric(type.base) && type.shape != TypeShape::Struct) {
    const size_t count = size_t(type.rows) * size_t(type.columns) * elements;
    p->value.assign(count * 4, 0);
    d.Bytes = UINT(count * 4);
    if (init) {
      std::vector<double> numbers;
      if (!EvalNumbers(*init, &numbers)) {
        Error(init->pos, 3001, "initial values must be constants");
        return p;
      }
      if (numbers.size() == 1)
        numbers.assign(count, numbers[0]);
      std::vector<double> v(numbers.begin(), numbers.begin() + std::min(numbers.size(), count));
      ParamNode* saved = p.get();
      // SetNumbers reads through a handle; fill directly instead.
      for (size_t i = 0; i < v.size(); ++i) {
        uint8_t* at = saved->value.data() + 4 * i;
        if (d.Type == D3DXPT_FLOAT) {
          float f = float(v[i]);
          std::memcpy(at, &f, 4);
        } else {
          int32_t k = d.Type == D3DXPT_BOOL ? (v[i] != 0) : (std::fabs(v[i]) < 2147483647.0 ? int32_t(v[i]) : 0);
          std::memcpy(at, &k, 4);
        }
      }
    }
  } else if (type.base == BaseType::String) {
    d.Bytes = sizeof(void*);
    if (init && init->kind == ExprKind::StringLiteral) p->text = init->name;
    else if (init) Error(init->pos, 3017, "a string needs a string literal");
  } else if (d.Type >= D3DXPT_TEXTURE && d.Type <= D3DXPT_TEXTURECUBE) {
    d.Bytes = sizeof(void*);
  } else if (d.Type >= D3DXPT_SAMPLER && d.Type <= D3DXPT_SAMPLERCUBE) {
    d.Bytes = sizeof(void*);  // the sampler states are read once every parameter exists
  }
  d.Name = p->name.c_str();
  d.Semantic = p->semantic.empty() ? nullptr : p->semantic.c_str();
  return p;
}

void CEffect::MakeAnnotations(const std::vector<Annotation>& list, std::vector<std::unique_ptr<ParamNode>>* out) {
  for (const Annotation& a : list) {
    auto p = MakeParam(a.type, a.name, "", a.arraySizes, 0, a.value.get(), true, a.pos);
    m_handles[HandleOf(p.get())] = HandleKind::Param;
    out->push_back(std::move(p));
  }
}

int CEffect::CompileShader(const Expr& e, bool vertex) {
  if (e.kind == ExprKind::Null) return -1;
  if (e.kind == ExprKind::Asm) {
    Error(e.pos, 3001, "asm shader blocks are not supported; write the shader in HLSL");
    return -2;
  }
  if (e.kind != ExprKind::Compile || e.resolved < 0) {
    Error(e.pos, 3001, "a shader state needs compile <profile> <function>() or NULL");
    return -2;
  }
  ShaderTarget target;
  if (!ParseShaderTarget(e.name, &target) || target == ShaderTarget::TX10 ||
      (target == ShaderTarget::VS11) != vertex) {
    Error(e.pos, 3001, "unsupported shader profile '" + e.name + "' (vs_1_1, ps_1_1 to ps_1_4 and ps_2_0 are supported)");
    return -2;
  }
  if (!e.operands.empty() && e.operands[0] && !e.operands[0]->operands.empty()) {
    Error(e.pos, 3001, "arguments in compile statements are not supported");
    return -2;
  }
  ShaderNode s;
  s.vertex = vertex;
  if (!CompileFunction(m_file, e.resolved, target, &s.code, m_diagnostics)) return -2;
  HRESULT hr;
  if (vertex) {
    IDirect3DVertexShader9* vs = nullptr;
    hr = m_device->CreateVertexShader(s.code.tokens.data(), &vs);
    s.object = vs;
  } else {
    IDirect3DPixelShader9* ps = nullptr;
    hr = m_device->CreatePixelShader(s.code.tokens.data(), &ps);
    s.object = ps;
  }
  if (FAILED(hr)) {
    Error(e.pos, 4500, "the device refused the compiled shader");
    return -2;
  }
  m_shaders.push_back(std::move(s));
  return int(m_shaders.size() - 1);
}

bool CEffect::StateAction(const StateAssignment& s, bool inSampler, Action* a) {
  StateInfo info;
  a->pos = s.pos;
  if (!FindState(s.name, &info) || (inSampler && info.kind != StateKind::Sampler && info.kind != StateKind::Texture)) {
    Error(s.pos, 3001, "unknown state '" + s.name + "'");
    return false;
  }
  a->kind = info.kind;
  a->number = info.number;
  if (s.index) {
    if (s.index->kind != ExprKind::IntLiteral || s.index->intValue < 0 || s.index->intValue > 15) {
      Error(s.pos, 3001, "state indices must be constants from 0 to 15");
      return false;
    }
    a->index = DWORD(s.index->intValue);
  }
  const Expr* v = s.value.get();
  if (!v) return false;
  switch (info.kind) {
    case StateKind::VertexShader:
    case StateKind::PixelShader:
      if (inSampler) return false;
      a->shader = CompileShader(*v, info.kind == StateKind::VertexShader);
      return a->shader != -2;
    case StateKind::Texture:
      if (v->kind == ExprKind::Null) return true;
      if (v->kind == ExprKind::ParamRef && v->resolved >= 0 && size_t(v->resolved) < m_paramOfVariable.size() &&
          m_paramOfVariable[size_t(v->resolved)] &&
          m_paramOfVariable[size_t(v->resolved)]->desc.Type >= D3DXPT_TEXTURE &&
          m_paramOfVariable[size_t(v->resolved)]->desc.Type <= D3DXPT_TEXTURECUBE) {
        for (size_t i = 0; i < m_params.size(); ++i)
          if (m_params[i].get() == m_paramOfVariable[size_t(v->resolved)]) a->textureParam = int(i);
        return true;
      }
      Error(v->pos, 3017, "Texture needs <a texture parameter> or NULL");
      return false;
    default: break;
  }
  if (v->kind == ExprKind::Identifier) {
    if (ResolveStateValue(info, v->name, &a->value)) return true;
    Error(v->pos, 3004, "unknown value '" + v->name + "' for state '" + s.name + "'");
    return false;
  }
  std::vector<double> n;
  if (!EvalNumbers(*v, &n) || n.size() != 1) {
    Error(v->pos, 3001, "state values must be constants");
    return false;
  }
  const bool floatState = (info.kind == StateKind::Render && (info.number == 154)) ||
                          (info.kind == StateKind::Sampler && info.number == 8);
  if (floatState || v->kind == ExprKind::FloatLiteral) {
    float f = float(n[0]);
    if (floatState) std::memcpy(&a->value, &f, 4);
    else a->value = DWORD(int64_t(f));
  } else {
    a->value = DWORD(int64_t(n[0]));
  }
  return true;
}

bool CEffect::Build(std::vector<Diagnostic>* diagnostics) {
  m_diagnostics = diagnostics;
  m_paramOfVariable.assign(m_file.variables.size(), nullptr);
  for (size_t i = 0; i < m_file.variables.size(); ++i) {
    const VariableDecl& v = m_file.variables[i];
    if (v.qualifiers & kQualStatic) continue;
    auto p = MakeParam(v.type, v.name, v.semantic, v.arraySizes, v.qualifiers, v.initializer.get(), false, v.pos);
    MakeAnnotations(v.annotations, &p->annotations);
    p->desc.Annotations = UINT(p->annotations.size());
    m_handles[HandleOf(p.get())] = HandleKind::Param;
    m_paramOfVariable[i] = p.get();
    m_params.push_back(std::move(p));
  }
  // Sampler states may name textures declared after the sampler: resolve them now.
  for (size_t i = 0; i < m_file.variables.size(); ++i) {
    ParamNode* p = m_paramOfVariable[i];
    const VariableDecl& v = m_file.variables[i];
    if (!p || !v.initializer || v.initializer->kind != ExprKind::SamplerState) continue;
    for (const StateAssignment& s : v.initializer->states) {
      Action a;
      if (StateAction(s, true, &a)) p->samplerStates.push_back(a);
    }
  }
  for (const effect::Technique& t : m_file.techniques) {
    auto tn = std::make_unique<TechniqueNode>();
    tn->name = t.name;
    MakeAnnotations(t.annotations, &tn->annotations);
    for (const Pass& pass : t.passes) {
      auto pn = std::make_unique<PassNode>();
      pn->name = pass.name;
      MakeAnnotations(pass.annotations, &pn->annotations);
      for (const StateAssignment& s : pass.states) {
        Action a;
        if (!StateAction(s, false, &a)) continue;
        if (a.kind == StateKind::VertexShader) pn->vs = a.shader;
        if (a.kind == StateKind::PixelShader) pn->ps = a.shader;
        pn->actions.push_back(a);
      }
      m_handles[HandleOf(pn.get())] = HandleKind::Pass;
      tn->passes.push_back(std::move(pn));
    }
    m_handles[HandleOf(tn.get())] = HandleKind::Technique;
    m_techniques.push_back(std::move(tn));
  }
  m_current = m_techniques.empty() ? nullptr : m_techniques[0].get();
  return !HasErrors(*diagnostics);
}

HRESULT CEffect::UploadShaderInputs(const ShaderNode& s, bool onlyDirty) {
  for (const ConstantBinding& b : s.code.constants) {
    const ParamNode* p = m_paramOfVariable[size_t(b.variable)];
    if (!p || (onlyDirty && !p->dirty)) continue;
    std::vector<float> regs(size_t(b.count) * 4, 0.0f);
    const UINT rows = p->desc.Rows, cols = p->desc.Columns;
    if (p->desc.Class == D3DXPC_MATRIX_COLUMNS || p->desc.Class == D3DXPC_MATRIX_ROWS) {
      const bool columns = p->desc.Class == D3DXPC_MATRIX_COLUMNS;
      for (UINT r = 0; r < rows; ++r)
        for (UINT c = 0; c < cols; ++c) {
          size_t reg = columns ? c : r, comp = columns ? r : c;
          if (reg < b.count) regs[reg * 4 + comp] = float(Number(*p, r * cols + c));
        }
    } else {
      for (UINT c = 0; c < cols && c < 4; ++c) regs[c] = float(Number(*p, c));
    }
    HRESULT hr;
    if (s.vertex)
      hr = m_manager ? m_manager->SetVertexShaderConstantF(b.reg, regs.data(), b.count)
                     : m_device->SetVertexShaderConstantF(b.reg, regs.data(), b.count);
    else
      hr = m_manager ? m_manager->SetPixelShaderConstantF(b.reg, regs.data(), b.count)
                     : m_device->SetPixelShaderConstantF(b.reg, regs.data(), b.count);
    if (FAILED(hr)) return hr;
  }
  for (const SamplerBinding& b : s.code.samplers) {
    const ParamNode* sampler = m_paramOfVariable[size_t(b.variable)];
    if (!sampler) continue;
    for (const Action& a : sampler->samplerStates) {
      HRESULT hr = D3D_OK;
      if (a.kind == StateKind::Sampler) {
        if (!onlyDirty) hr = SetSampler(b.sampler, a.number, a.value);
      } else if (a.kind == StateKind::Texture) {
        ParamNode* t = a.textureParam >= 0 ? m_params[size_t(a.textureParam)].get() : nullptr;
        if (!onlyDirty || (t && t->dirty)) hr = SetTextureStage(b.sampler, t ? t->texture : nullptr);
      }
      if (FAILED(hr)) return hr;
    }
  }
  return D3D_OK;
}

HRESULT CEffect::Apply(const Action& a, bool onlyDirty) {
  ID3DXEffectStateManager* m = m_manager;
  switch (a.kind) {
    case StateKind::Render:
      return m ? m->SetRenderState(D3DRENDERSTATETYPE(a.number), a.value)
               : m_device->SetRenderState(D3DRENDERSTATETYPE(a.number), a.value);
    case StateKind::Stage:
      return m ? m->SetTextureStageState(a.index, D3DTEXTURESTAGESTATETYPE(a.number), a.value)
               : m_device->SetTextureStageState(a.index, D3DTEXTURESTAGESTATETYPE(a.number), a.value);
    case StateKind::Sampler: return SetSampler(a.index, a.number, a.value);
    case StateKind::Texture:
      return SetTextureStage(a.index, a.textureParam >= 0 ? m_params[size_t(a.textureParam)]->texture : nullptr);
    case StateKind::Fvf: return m ? m->SetFVF(a.value) : m_device->SetFVF(a.value);
    case StateKind::VertexShader: {
      IDirect3DVertexShader9* vs =
          a.shader >= 0 ? static_cast<IDirect3DVertexShader9*>(m_shaders[size_t(a.shader)].object) : nullptr;
      HRESULT hr = m ? m->SetVertexShader(vs) : m_device->SetVertexShader(vs);
      if (FAILED(hr) || a.shader < 0) return hr;
      return UploadShaderInputs(m_shaders[size_t(a.shader)], onlyDirty);
    }
    case StateKind::PixelShader: {
      IDirect3DPixelShader9* ps =
          a.shader >= 0 ? static_cast<IDirect3DPixelShader9*>(m_shaders[size_t(a.shader)].object) : nullptr;
      HRESULT hr = m ? m->SetPixelShader(ps) : m_device->SetPixelShader(ps);
      if (FAILED(hr) || a.shader < 0) return hr;
      return UploadShaderInputs(m_shaders[size_t(a.shader)], onlyDirty);
    }
  }
  return D3D_OK;
}

}  // namespace

HRESULT CreateEffect(IDirect3DDevice9* device, EffectFile&& file, ID3DXEffect** effect,
                     std::vector<Diagnostic>* diagnostics) {
  *effect = nullptr;
  CEffect* e = new (std::nothrow) CEffect(device, std::move(file));
  if (!e) return E_OUTOFMEMORY;
  if (!e->Build(diagnostics)) {
    e->Release();
    return E_FAIL;
  }
  *effect = e;
  return D3D_OK;
}

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform

HRESULT WINAPI D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen,
                                const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD, LPD3DXEFFECTPOOL,
                                LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors) {
  using namespace platform::d3dx9::effect;
  if (ppCompilationErrors) *ppCompilationErrors = nullptr;
  if (!ppEffect) return D3DERR_INVALIDCALL;
  *ppEffect = nullptr;
  if (!pDevice || !pSrcData || SrcDataLen == 0) return D3DERR_INVALIDCALL;
  std::vector<Diagnostic> diagnostics;
  EffectFile file;
  HRESULT hr = E_FAIL;
  if (ParseEffectSource(pSrcData, SrcDataLen, pDefines, pInclude, &file, &diagnostics))
    hr = CreateEffect(pDevice, std::move(file), ppEffect, &diagnostics);
  if (ppCompilationErrors) *ppCompilationErrors = MessageBuffer(diagnostics);
  return hr;
}
