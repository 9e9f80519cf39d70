// CEffect: parameters with values and annotations, techniques and passes whose states go
// through the state manager (or the device), and D3DXCreateEffect.
#include "platform/d3dx9/effect/EffectRuntime.h"

#include "platform/d3dx9/effect/EffectRuntimeInternal.h"

#include <algorithm>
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

// Bridges the lexer's include interface to an ID3DXInclude. Without a handler each include fails.
// The outputs are written only on success, and the opened data is to be given back through Close.
bool IncludeAdapter::Open(IncludeType type, const char* name, const void* parent, const void** data,
                          uint32_t* bytes) {
  if (!m_include) return false;
  LPCVOID d = nullptr;
  UINT n = 0;
  HRESULT hr = m_include->Open(D3DXINCLUDE_TYPE(type), name, parent, &d, &n);
  // Stricter than FAILED: other success codes such as S_FALSE are refused too.
  if (hr != S_OK) return false;
  // The handler reported success without data. Its open is still paired with a Close before the
  // include is refused.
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

// Runs lexer and parser on D3DX style arguments. The adapter lives on this stack frame, which is
// enough because the options that point to it are used only during the call.
bool ParseEffectSource(const void* source, UINT size, const D3DXMACRO* defines, ID3DXInclude* include,
                       EffectFile* file, std::vector<Diagnostic>* diagnostics) {
  IncludeAdapter adapter(include);
  LexerOptions options;
  options.includes = &adapter;
  // The macro array has no count; it ends at the entry whose Name is null. A null array gives no
  // macros, and a null Definition becomes an empty text.
  for (const D3DXMACRO* m = defines; m && m->Name; ++m)
    options.macros.push_back({m->Name, m->Definition ? m->Definition : ""});
  return ParseEffect(static_cast<const char*>(source), size, options, file, diagnostics);
}

// Returns a new buffer that the caller must release, or null when there is nothing to report or
// the buffer cannot be created. The extra byte holds the terminating zero, so the contents can be
// read as a C string.
ID3DXBuffer* MessageBuffer(const std::vector<Diagnostic>& diagnostics) {
  if (diagnostics.empty()) return nullptr;
  std::string text = FormatDiagnostics(diagnostics);
  ID3DXBuffer* buffer = nullptr;
  if (FAILED(D3DXCreateBuffer(DWORD(text.size() + 1), &buffer))) return nullptr;
  std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
  return buffer;
}

namespace detail {

// Takes over the syntax tree and holds a reference to the device until the destructor.
CEffect::CEffect(IDirect3DDevice9* device, EffectFile&& file)
    : m_device(device), m_file(std::move(file)) {
  m_device->AddRef();
}

// Gives back every reference the effect holds: textures of parameters and annotations, shader
// objects, the state manager and, last, the device. It also runs after a failed Build, so shaders
// without an object are passed over.
CEffect::~CEffect() {
  ReleaseAll(m_params);
  for (ShaderNode& s : m_shaders)
    if (s.object) s.object->Release();
  if (m_manager) m_manager->Release();
  m_device->Release();
}

HRESULT STDMETHODCALLTYPE CEffect::GetDesc(D3DXEFFECT_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Creator = "";
  d->Parameters = UINT(m_params.size());
  d->Techniques = UINT(m_techniques.size());
  d->Functions = UINT(m_file.functions.size());
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* d) {
  ParamNode* p = Param(h);
  if (!p || !d) return D3DERR_INVALIDCALL;
  *d = p->desc;
  return D3D_OK;
}

// The name points into the technique node, so it must not be used after the effect is gone. The
// same holds for the name and shader code returned by GetPassDesc.
HRESULT STDMETHODCALLTYPE CEffect::GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* d) {
  TechniqueNode* t = Technique(h);
  if (!t || !d) return D3DERR_INVALIDCALL;
  d->Name = t->name.c_str();
  d->Passes = UINT(t->passes.size());
  d->Annotations = UINT(t->annotations.size());
  return D3D_OK;
}

// Passes are found by handle only, not by name. A pass whose vs or ps index is negative has no
// compiled shader for that stage and gets a null function pointer.
HRESULT STDMETHODCALLTYPE CEffect::GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* d) {
  PassNode* p = Find<PassNode>(h, HandleKind::Pass);
  if (!p || !d) return D3DERR_INVALIDCALL;
  d->Name = p->name.c_str();
  d->Annotations = UINT(p->annotations.size());
  d->pVertexShaderFunction = p->vs >= 0 ? m_shaders[size_t(p->vs)].code.tokens.data() : nullptr;
  d->pPixelShaderFunction = p->ps >= 0 ? m_shaders[size_t(p->ps)].code.tokens.data() : nullptr;
  return D3D_OK;
}

// Only top-level parameters can be reached: any parent other than null gives null, as in the
// lookups by name and by semantic.
D3DXHANDLE STDMETHODCALLTYPE CEffect::GetParameter(D3DXHANDLE parent, UINT i) {
  if (parent || i >= m_params.size()) return nullptr;
  return HandleOf(m_params[i].get());
}

// Compares with case and returns the first match in declaration order.
D3DXHANDLE STDMETHODCALLTYPE CEffect::GetParameterByName(D3DXHANDLE parent, LPCSTR name) {
  if (parent || !name) return nullptr;
  for (auto& p : m_params)
    if (p->name == name) return HandleOf(p.get());
  return nullptr;
}

// Unlike names, semantics are compared without case. Parameters without a semantic are skipped, so
// an empty string finds nothing.
D3DXHANDLE STDMETHODCALLTYPE CEffect::GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) {
  if (parent || !semantic) return nullptr;
  for (auto& p : m_params)
    if (!p->semantic.empty() && strcasecmp(p->semantic.c_str(), semantic) == 0) return HandleOf(p.get());
  return nullptr;
}

D3DXHANDLE STDMETHODCALLTYPE CEffect::GetTechnique(UINT i) {
  return i < m_techniques.size() ? HandleOf(m_techniques[i].get()) : nullptr;
}

D3DXHANDLE STDMETHODCALLTYPE CEffect::GetTechniqueByName(LPCSTR name) {
  if (!name) return nullptr;
  for (auto& t : m_techniques)
    if (t->name == name) return HandleOf(t.get());
  return nullptr;
}

D3DXHANDLE STDMETHODCALLTYPE CEffect::GetPass(D3DXHANDLE h, UINT i) {
  TechniqueNode* t = Technique(h);
  if (!t || i >= t->passes.size()) return nullptr;
  return HandleOf(t->passes[i].get());
}

// Works for parameters, techniques and passes alike; Annotations picks the list that belongs to
// the handle.
D3DXHANDLE STDMETHODCALLTYPE CEffect::GetAnnotation(D3DXHANDLE h, UINT i) {
  std::vector<std::unique_ptr<ParamNode>>* list = Annotations(h);
  if (!list || i >= list->size()) return nullptr;
  return HandleOf((*list)[i].get());
}

D3DXHANDLE STDMETHODCALLTYPE CEffect::GetAnnotationByName(D3DXHANDLE h, LPCSTR name) {
  std::vector<std::unique_ptr<ParamNode>>* list = Annotations(h);
  if (!list || !name) return nullptr;
  for (auto& a : *list)
    if (a->name == name) return HandleOf(a.get());
  return nullptr;
}

// An unknown handle leaves the current technique as it was. A technique must be current before
// Begin can succeed.
HRESULT STDMETHODCALLTYPE CEffect::SetTechnique(D3DXHANDLE h) {
  TechniqueNode* t = Technique(h);
  if (!t) return D3DERR_INVALIDCALL;
  m_current = t;
  return D3D_OK;
}

D3DXHANDLE STDMETHODCALLTYPE CEffect::GetCurrentTechnique() { return m_current ? HandleOf(m_current) : nullptr; }

// Every technique that exists counts as valid; the device is not asked. FindNextValidTechnique
// relies on the same view and simply steps through the list.
HRESULT STDMETHODCALLTYPE CEffect::ValidateTechnique(D3DXHANDLE h) { return Technique(h) ? D3D_OK : D3DERR_INVALIDCALL; }

// A null handle starts the search at the first technique. After the last one the call still
// returns D3D_OK, with a null result. The scan below has no end test because Technique returns
// only nodes of this effect.
HRESULT STDMETHODCALLTYPE CEffect::FindNextValidTechnique(D3DXHANDLE h, D3DXHANDLE* next) {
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

// Opens the sequence Begin, BeginPass, EndPass, End. It fails when already open or when no
// technique is current. The flags are not used, and no states are applied before BeginPass.
HRESULT STDMETHODCALLTYPE CEffect::Begin(UINT* passes, DWORD) {
  if (m_begun || !m_current) return D3DERR_INVALIDCALL;
  m_begun = true;
  if (passes) *passes = UINT(m_current->passes.size());
  return D3D_OK;
}

// Applies every action of the pass in list order, whatever the dirty flags say, so changes made
// between passes need no CommitChanges. If an action fails, the earlier ones stay applied but the
// pass does not become active.
HRESULT STDMETHODCALLTYPE CEffect::BeginPass(UINT i) {
  if (!m_begun || m_pass || i >= m_current->passes.size()) return D3DERR_INVALIDCALL;
  PassNode* pass = m_current->passes[i].get();
  for (const Action& a : pass->actions) {
    HRESULT hr = Apply(a, false);
    if (FAILED(hr)) return hr;
  }
  // The pass has just been applied with the current values, so only later changes have to be sent
  // by CommitChanges.
  for (auto& p : m_params) p->dirty = false;
  m_pass = pass;
  return D3D_OK;
}

// Sends parameter changes made since BeginPass or the last commit, and needs an active pass. The
// dirty flags are cleared only at the end, so after a failure the next commit sends the same
// changes again.
HRESULT STDMETHODCALLTYPE CEffect::CommitChanges() {
  if (!m_pass) return D3DERR_INVALIDCALL;
  // States whose values come from parameters follow the parameters' changes.
  for (const Action& a : m_pass->actions) {
    // Literal states cannot change and are skipped. Sampler bindings are skipped as well; the
    // textures of samplers used by the pass's shaders are followed by UploadShaderInputs below.
    if (!a.param || !a.param->dirty || a.kind == StateKind::SamplerBind) continue;
    HRESULT hr = Apply(a, true);
    if (FAILED(hr)) return hr;
  }
  // A negative index means that the pass has no compiled shader for that stage.
  for (int s : {m_pass->vs, m_pass->ps}) {
    if (s < 0) continue;
    HRESULT hr = UploadShaderInputs(m_shaders[size_t(s)], true);
    if (FAILED(hr)) return hr;
  }
  for (auto& p : m_params) p->dirty = false;
  return D3D_OK;
}

// Only closes the pass so that another can begin; the states it set are not undone.
HRESULT STDMETHODCALLTYPE CEffect::EndPass() {
  if (!m_pass) return D3DERR_INVALIDCALL;
  m_pass = nullptr;
  return D3D_OK;
}

// Also closes a pass that is still active, so EndPass is not required before it.
HRESULT STDMETHODCALLTYPE CEffect::End() {
  if (!m_begun) return D3DERR_INVALIDCALL;
  m_begun = false;
  m_pass = nullptr;
  return D3D_OK;
}

// The caller gets its own reference and must release it.
HRESULT STDMETHODCALLTYPE CEffect::GetDevice(IDirect3DDevice9** d) {
  if (!d) return D3DERR_INVALIDCALL;
  *d = m_device;
  m_device->AddRef();
  return D3D_OK;
}

// The new manager is referenced before the old one is released, so setting the same manager again
// cannot destroy it in between. Null goes back to direct device calls.
HRESULT STDMETHODCALLTYPE CEffect::SetStateManager(LPD3DXEFFECTSTATEMANAGER m) {
  if (m) m->AddRef();
  if (m_manager) m_manager->Release();
  m_manager = m;
  return D3D_OK;
}

// Having no manager is not an error: the result is then null. Otherwise the caller must release
// the reference it gets.
HRESULT STDMETHODCALLTYPE CEffect::GetStateManager(LPD3DXEFFECTSTATEMANAGER* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = m_manager;
  if (m_manager) m_manager->AddRef();
  return D3D_OK;
}

HRESULT STDMETHODCALLTYPE CEffect::OnLostDevice() { return D3D_OK; }

HRESULT STDMETHODCALLTYPE CEffect::OnResetDevice() { return D3D_OK; }

// D3DX allows a name in place of a handle, since D3DXHANDLE is a string pointer. Real handles are
// tried first, then the pointer is read as a name.
ParamNode* CEffect::Param(D3DXHANDLE h) {
  if (!h) return nullptr;
  if (ParamNode* p = Find<ParamNode>(h, HandleKind::Param)) return p;
  // A known handle of another kind, such as a pass, must not be read as text.
  if (m_handles.count(h)) return nullptr;
  for (auto& p : m_params)
    if (p->name == h) return p.get();
  return nullptr;
}

// Follows the same order as Param: handle of the right kind, then refusal of other known handles,
// then name.
TechniqueNode* CEffect::Technique(D3DXHANDLE h) {
  if (!h) return nullptr;
  if (TechniqueNode* t = Find<TechniqueNode>(h, HandleKind::Technique)) return t;
  if (m_handles.count(h)) return nullptr;
  for (auto& t : m_techniques)
    if (t->name == h) return t.get();
  return nullptr;
}

// Exact technique and pass handles come first. What remains is tried as a parameter and then as a
// technique name, so a name shared by both means the parameter. Passes are not found by name.
std::vector<std::unique_ptr<ParamNode>>* CEffect::Annotations(D3DXHANDLE h) {
  if (TechniqueNode* t = Find<TechniqueNode>(h, HandleKind::Technique)) return &t->annotations;
  if (PassNode* p = Find<PassNode>(h, HandleKind::Pass)) return &p->annotations;
  if (ParamNode* p = Param(h)) return &p->annotations;
  if (TechniqueNode* t = Technique(h)) return &t->annotations;
  return nullptr;
}

// Annotations are parameters too and can hold textures, hence the recursion. The pointer is
// cleared so that a second call does not release it again.
void CEffect::ReleaseAll(std::vector<std::unique_ptr<ParamNode>>& list) {
  for (auto& p : list) {
    if (p->texture) p->texture->Release();
    p->texture = nullptr;
    ReleaseAll(p->annotations);
  }
}

// Sends the constants and sampler states one compiled shader needs. With onlyDirty, as used by
// CommitChanges, it sends only changed constants and changed textures; without it, everything. The
// first failing call ends the upload.
HRESULT CEffect::UploadShaderInputs(const ShaderNode& s, bool onlyDirty) {
  for (const ConstantBinding& b : s.code.constants) {
    const ParamNode* p = m_paramOfVariable[size_t(b.variable)];
    if (!p || (onlyDirty && !p->dirty)) continue;
    // Registers are sent whole, four floats each. Components that the parameter does not fill stay
    // 0.
    std::vector<float> regs(size_t(b.count) * 4, 0.0f);
    const UINT rows = p->desc.Rows, cols = p->desc.Columns;
    const UINT elements = std::max<UINT>(1, p->desc.Elements);
    // Array elements start at equal distances: 6 registers for 2 matrices give 3 each, so the
    // second matrix starts at register 3 of the block.
    const UINT per = std::max<UINT>(1, b.count / elements);  // registers per element
    const size_t numbers = p->value.size() / 4;
    for (UINT e = 0; e < elements; ++e) {
      const size_t base = size_t(e) * rows * cols;
      // Values are stored row by row, but a column matrix puts each column in a register. In a
      // float4x3 of that class, row 1 and column 2 is number 1 * 3 + 2 = 5 and goes to register 2,
      // component y, which is regs[9]. With rows in registers the same number goes to register 1,
      // component z, regs[6].
      if (p->desc.Class == D3DXPC_MATRIX_COLUMNS || p->desc.Class == D3DXPC_MATRIX_ROWS) {
        const bool columns = p->desc.Class == D3DXPC_MATRIX_COLUMNS;
        for (UINT r = 0; r < rows; ++r)
          for (UINT c = 0; c < cols; ++c) {
            const size_t reg = columns ? c : r, comp = columns ? r : c;
            // Numbers outside the registers the shader uses, or beyond the stored value, are left
            // out. A float4x4 bound to 3 registers loses its fourth column or row.
            if (reg < per && comp < 4 && base + r * cols + c < numbers)
              regs[(e * per + reg) * 4 + comp] = float(Number(*p, base + r * cols + c));
          }
      } else {
        // Scalars and vectors take the first register of their element, so a float2 fills x and y.
        for (UINT c = 0; c < cols && c < 4 && base + c < numbers; ++c)
          regs[size_t(e) * per * 4 + c] = float(Number(*p, base + c));
      }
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
  // The binding gives the sampler index the compiler chose, and the states come from the
  // sampler_state block of the variable.
  for (const SamplerBinding& b : s.code.samplers) {
    const ParamNode* sampler = m_paramOfVariable[size_t(b.variable)];
    if (!sampler) continue;
    for (const Action& a : sampler->samplerStates) {
      HRESULT hr = D3D_OK;
      if (a.kind == StateKind::Sampler) {
        // Sampler states are sent only on a full upload; a commit leaves them alone.
        if (!onlyDirty) hr = SetSampler(b.sampler, a.number, ActionValue(a));
      } else if (a.kind == StateKind::Texture) {
        ParamNode* t = a.textureParam >= 0 ? m_params[size_t(a.textureParam)].get() : nullptr;
        // The dirty flag tested is that of the texture parameter, not of the sampler. A sampler
        // without a texture parameter gets null on a full upload.
        if (!onlyDirty || (t && t->dirty)) hr = SetTextureStage(b.sampler, t ? t->texture : nullptr);
      }
      if (FAILED(hr)) return hr;
    }
  }
  return D3D_OK;
}

// The numbers of a state value: the parameter's current values, or the literal ones.
std::vector<float> CEffect::ActionNumbers(const Action& a) {
  if (!a.param) return a.numbers;
  // Four entries of value make one number.
  std::vector<float> v(a.param->value.size() / 4);
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(Number(*a.param, i));
  return v;
}

// A one-DWORD state: its literal, or the parameter's first number (as float bits for the
// float states).
DWORD CEffect::ActionValue(const Action& a) {
  if (!a.param) return a.value;
  const float f = a.param->value.empty() ? 0.0f : float(Number(*a.param, 0));
  if (a.isFloat) {
    DWORD bits;
    // Float states travel through the DWORD argument by their bit pattern, so 1.0 is sent as
    // 0x3F800000 and not as 1.
    std::memcpy(&bits, &f, 4);
    return bits;
  }
  // Cuts off the fraction, so 2.7 gives 2. The step through int64_t keeps negative numbers
  // defined: -1 becomes 0xFFFFFFFF. NaN, infinities and magnitudes of 2^31 or more give 0, since
  // the cast could not be relied on for them.
  return std::isfinite(f) && std::fabs(f) < 2147483647.0f ? DWORD(int64_t(f)) : 0;
}

namespace {

// Missing components stay 0, so three numbers give a colour with alpha 0; numbers after the fourth
// are ignored.
D3DCOLORVALUE ColorOf(const std::vector<float>& v) {
  D3DCOLORVALUE c = {0, 0, 0, 0};
  float* f[4] = {&c.r, &c.g, &c.b, &c.a};
  for (size_t i = 0; i < 4 && i < v.size(); ++i) *f[i] = v[i];
  return c;
}
D3DVECTOR VectorOf(const std::vector<float>& v) {
  D3DVECTOR d = {0, 0, 0};
  if (v.size() > 0) d.x = v[0];
  if (v.size() > 1) d.y = v[1];
  if (v.size() > 2) d.z = v[2];
  return d;
}

}  // namespace

// An effect sets a light one field at a time, but SetLight takes the whole structure. m_lights
// therefore keeps the light for each index between calls: a diffuse state followed by a range
// state sends the light twice, the second time with both fields.
HRESULT CEffect::ApplyLight(const Action& a) {
  auto it = m_lights.find(a.index);
  if (it == m_lights.end()) {
    // A light the effect has not set yet starts as the device's default light.
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 0};
    l.Direction = {0, 0, 1};
    it = m_lights.emplace(a.index, l).first;
  }
  D3DLIGHT9& l = it->second;
  const std::vector<float> v = ActionNumbers(a);
  const float first = v.empty() ? 0.0f : v[0];
  switch (a.number) {
    case kLightType: {
      const DWORD t = a.param ? ActionValue(a) : a.value;
      // D3DLIGHTTYPE runs from 1 (point) to 3 (directional). Other values, which a parameter can
      // supply, are refused before they reach the kept light.
      if (t < 1 || t > 3) return D3DERR_INVALIDCALL;
      l.Type = D3DLIGHTTYPE(t);
      break;
    }
    case kLightDiffuse: l.Diffuse = ColorOf(v); break;
    case kLightSpecular: l.Specular = ColorOf(v); break;
    case kLightAmbient: l.Ambient = ColorOf(v); break;
    case kLightPosition: l.Position = VectorOf(v); break;
    case kLightDirection: l.Direction = VectorOf(v); break;
    case kLightRange: l.Range = first; break;
    case kLightFalloff: l.Falloff = first; break;
    case kLightAttenuation0: l.Attenuation0 = first; break;
    case kLightAttenuation1: l.Attenuation1 = first; break;
    case kLightAttenuation2: l.Attenuation2 = first; break;
    case kLightTheta: l.Theta = first; break;
    case kLightPhi: l.Phi = first; break;
    default: return D3DERR_INVALIDCALL;
  }
  return m_manager ? m_manager->SetLight(a.index, &l) : m_device->SetLight(a.index, &l);
}

// Works like ApplyLight with a single kept material: each state changes one field and sends the
// whole structure, with the other fields as earlier states left them.
HRESULT CEffect::ApplyMaterial(const Action& a) {
  const std::vector<float> v = ActionNumbers(a);
  switch (a.number) {
    case kMaterialDiffuse: m_material.Diffuse = ColorOf(v); break;
    case kMaterialAmbient: m_material.Ambient = ColorOf(v); break;
    case kMaterialSpecular: m_material.Specular = ColorOf(v); break;
    case kMaterialEmissive: m_material.Emissive = ColorOf(v); break;
    case kMaterialPower: m_material.Power = v.empty() ? 0.0f : v[0]; break;
    default: return D3DERR_INVALIDCALL;
  }
  return m_manager ? m_manager->SetMaterial(&m_material) : m_device->SetMaterial(&m_material);
}

// Starts from the identity, so a matrix with fewer than 4 rows or columns keeps the identity in
// the rest.
HRESULT CEffect::ApplyTransform(const Action& a) {
  const std::vector<float> v = ActionNumbers(a);
  D3DMATRIX m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? 1.0f : 0.0f;
  // Parameters are stored row by row with their own column count.
  const UINT cols = a.param ? std::max<UINT>(1, a.param->desc.Columns) : 4;
  // The position comes from the column count: with 3 columns, number 5 goes to row 1, column 2.
  // Numbers outside 4x4 are dropped.
  for (size_t i = 0; i < v.size(); ++i)
    if (i / cols < 4 && i % cols < 4) m.m[i / cols][i % cols] = v[i];
  // View (2) and projection (3) exist once, so their index is ignored. Other transforms form
  // ranges: 16 with index 2 gives 18, which is D3DTS_TEXTURE2.
  const DWORD type = a.number == 2 || a.number == 3 ? a.number : a.number + a.index;
  return m_manager ? m_manager->SetTransform(D3DTRANSFORMSTATETYPE(type), &m)
                   : m_device->SetTransform(D3DTRANSFORMSTATETYPE(type), &m);
}

HRESULT CEffect::ApplyConstant(const Action& a, bool vertex) {
  std::vector<float> v = ActionNumbers(a);
  // A non-zero number fixes the register count; otherwise it is rounded up from the values, so 5
  // floats need (5 + 3) / 4 = 2 registers.
  UINT count = a.number ? UINT(a.number) : UINT((v.size() + 3) / 4);
  if (count == 0) return D3D_OK;
  // The call reads count * 4 floats, so short values are filled with zeros and longer ones are
  // cut.
  v.resize(size_t(count) * 4, 0.0f);
  if (vertex)
    return m_manager ? m_manager->SetVertexShaderConstantF(a.index, v.data(), count)
                     : m_device->SetVertexShaderConstantF(a.index, v.data(), count);
  return m_manager ? m_manager->SetPixelShaderConstantF(a.index, v.data(), count)
                   : m_device->SetPixelShaderConstantF(a.index, v.data(), count);
}

// Carries out one state of a pass. Calls go to the state manager when one is set and to the device
// otherwise, never to both. onlyDirty matters only for the two shader kinds, which pass it on to
// UploadShaderInputs.
HRESULT CEffect::Apply(const Action& a, bool onlyDirty) {
  ID3DXEffectStateManager* m = m_manager;
  switch (a.kind) {
    case StateKind::Render:
      return m ? m->SetRenderState(D3DRENDERSTATETYPE(a.number), ActionValue(a))
               : m_device->SetRenderState(D3DRENDERSTATETYPE(a.number), ActionValue(a));
    case StateKind::Stage:
      return m ? m->SetTextureStageState(a.index, D3DTEXTURESTAGESTATETYPE(a.number), ActionValue(a))
               : m_device->SetTextureStageState(a.index, D3DTEXTURESTAGESTATETYPE(a.number), ActionValue(a));
    case StateKind::Sampler: return SetSampler(a.index, a.number, ActionValue(a));
    case StateKind::Light: return ApplyLight(a);
    case StateKind::LightEnable: {
      // Any non-zero value turns the light on. A parameter value of 0.5 is cut to 0 by ActionValue
      // and turns it off, unless the state is a float one.
      const BOOL on = ActionValue(a) != 0;
      return m ? m->LightEnable(a.index, on) : m_device->LightEnable(a.index, on);
    }
    case StateKind::Material: return ApplyMaterial(a);
    case StateKind::Transform: return ApplyTransform(a);
    case StateKind::VsConstant: return ApplyConstant(a, true);
    case StateKind::PsConstant: return ApplyConstant(a, false);
    case StateKind::NPatchMode: {
      const std::vector<float> v = ActionNumbers(a);
      const float segments = v.empty() ? 0.0f : v[0];
      return m ? m->SetNPatchMode(segments) : m_device->SetNPatchMode(segments);
    }
    // Applies all states of a sampler parameter to the sampler index of the action, so such an
    // action must have its param set.
    case StateKind::SamplerBind:
      for (const Action& s : a.param->samplerStates) {
        HRESULT hr = D3D_OK;
        if (s.kind == StateKind::Sampler) hr = SetSampler(a.index, s.number, ActionValue(s));
        else if (s.kind == StateKind::Texture)
          hr = SetTextureStage(a.index, s.textureParam >= 0 ? m_params[size_t(s.textureParam)]->texture : nullptr);
        if (FAILED(hr)) return hr;
      }
      return D3D_OK;
    case StateKind::Texture:
      return SetTextureStage(a.index, a.textureParam >= 0 ? m_params[size_t(a.textureParam)]->texture : nullptr);
    case StateKind::Fvf: return m ? m->SetFVF(a.value) : m_device->SetFVF(a.value);
    // A negative index sets a null shader, which on Direct3D 9 selects the fixed-function
    // pipeline, and there are then no constants to send. Otherwise the constants and samplers
    // follow once the shader is set.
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

}  // namespace detail

// Takes over the parsed file and returns an effect the caller must release. The output is null on
// every failure, and problems found by Build are added to the diagnostics.
HRESULT CreateEffect(IDirect3DDevice9* device, EffectFile&& file, ID3DXEffect** effect,
                     std::vector<Diagnostic>* diagnostics) {
  *effect = nullptr;
  detail::CEffect* e = new (std::nothrow) detail::CEffect(device, std::move(file));
  if (!e) return E_OUTOFMEMORY;
  if (!e->Build(diagnostics)) {
    // Release runs the destructor, which also frees whatever Build had created before it failed.
    e->Release();
    return E_FAIL;
  }
  *effect = e;
  return D3D_OK;
}

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform

// Parses the source, builds the effect and reports messages. The flags and the effect pool are
// accepted but not used, so parameters are not shared between effects.
HRESULT WINAPI D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen,
                                const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD, LPD3DXEFFECTPOOL,
                                LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors) {
  using namespace platform::d3dx9::effect;
  // Both outputs are cleared before the arguments they depend on are checked, so a caller does not
  // find an old pointer after an early return.
  if (ppCompilationErrors) *ppCompilationErrors = nullptr;
  if (!ppEffect) return D3DERR_INVALIDCALL;
  *ppEffect = nullptr;
  if (!pDevice || !pSrcData || SrcDataLen == 0) return D3DERR_INVALIDCALL;
  std::vector<Diagnostic> diagnostics;
  EffectFile file;
  HRESULT hr = E_FAIL;
  // The effect is built only from a tree parsed without errors; otherwise hr keeps E_FAIL.
  if (ParseEffectSource(pSrcData, SrcDataLen, pDefines, pInclude, &file, &diagnostics))
    hr = CreateEffect(pDevice, std::move(file), ppEffect, &diagnostics);
  // Messages are handed out whatever the result, so the pointer is null only when there were none
  // or the buffer could not be created. The caller releases the buffer.
  if (ppCompilationErrors) *ppCompilationErrors = MessageBuffer(diagnostics);
  return hr;
}
