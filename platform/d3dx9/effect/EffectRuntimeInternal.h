// Internals of the effect runtime shared by EffectRuntime.cpp (handles, descriptions,
// techniques and passes, applying pass states), EffectParameters.cpp (parameter values) and
// EffectBuild.cpp (building parameters, techniques, passes and shaders from the syntax
// tree): the node types behind the handles and the CEffect class.
#pragma once

#include <d3dx9effect.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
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

// Models an effect as nodes on the heap, techniques owning passes and passes owning lists of
// Action, beside lists of parameters and shaders. A handle is simply a node's address: HandleOf
// makes it, and Find turns it back into a node once m_handles confirms the address and its kind.
// An Action refers to its shader by index and to a parameter by pointer, and holds either literal
// values or a parameter to read at apply time. Texture and sampler settings go through one pair of
// helpers, which choose between the state manager and the device.
struct Action {
  StateKind kind = StateKind::Render;
  DWORD number = 0;
  DWORD index = 0;
  DWORD value = 0;
  int textureParam = -1;  // Texture: the parameter holding the texture
  int shader = -1;        // shaders: index in CEffect::m_shaders, -1 for NULL
  SourcePos pos;
  // For example, 1.0 is held as 0x3F800000, because SetRenderState takes a DWORD even for states
  // that are floats.
  bool isFloat = false;        // the DWORD value holds IEEE single bits
  std::vector<float> numbers;  // lights, material, transforms, constants: literal values
  // The word struct declares ParamNode in this namespace ahead of its definition, which is needed
  // because ParamNode in turn holds Actions by value. The pointer does not own the node.
  struct ParamNode* param = nullptr;  // the value is read from this parameter when applied
};

struct ParamNode {
  std::string name, semantic;
  D3DXPARAMETER_DESC desc = {};
  // A 4x4 matrix therefore takes 16 * 4 = 64 bytes, and an array of three such matrices 192.
  std::vector<uint8_t> value;  // 4 bytes per number
  std::string text;
  // A bare COM pointer: destroying the node does not call Release, so a reference held here has to
  // be given back first.
  IDirect3DBaseTexture9* texture = nullptr;
  // Annotations are parameters themselves, so the same node type and the same value code can serve
  // both.
  std::vector<std::unique_ptr<ParamNode>> annotations;
  std::vector<Action> samplerStates;
  bool rowMajor = false;
  // Starts true, so a new parameter counts as changed before any setter has run.
  bool dirty = true;
};

struct ShaderNode {
  CompiledShaderCode code;
  // Vertex and pixel shader interfaces share no base but IUnknown, so the vertex flag has to be
  // consulted before this is cast to either. Copying the node copies the pointer without AddRef.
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

// D3DXHANDLE is an untyped character pointer, so the kind is recorded separately to keep, say, a
// technique's address from being read as a ParamNode.
enum class HandleKind { Param, Technique, Pass };

class CEffect : public platform::d3dx9::TUnknown<ID3DXEffect> {
 public:
  CEffect(IDirect3DDevice9* device, EffectFile&& file);
  ~CEffect() override;

  // A constructor cannot return a failure, so building is a separate step with a bool result.
  bool Build(std::vector<Diagnostic>* diagnostics);

  HRESULT STDMETHODCALLTYPE GetDesc(D3DXEFFECT_DESC* d) override;
  HRESULT STDMETHODCALLTYPE GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* d) override;
  HRESULT STDMETHODCALLTYPE GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* d) override;
  HRESULT STDMETHODCALLTYPE GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* d) override;
  D3DXHANDLE STDMETHODCALLTYPE GetParameter(D3DXHANDLE parent, UINT i) override;
  D3DXHANDLE STDMETHODCALLTYPE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override;
  D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override;
  D3DXHANDLE STDMETHODCALLTYPE GetTechnique(UINT i) override;
  D3DXHANDLE STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override;
  D3DXHANDLE STDMETHODCALLTYPE GetPass(D3DXHANDLE h, UINT i) override;
  D3DXHANDLE STDMETHODCALLTYPE GetAnnotation(D3DXHANDLE h, UINT i) override;
  D3DXHANDLE STDMETHODCALLTYPE GetAnnotationByName(D3DXHANDLE h, LPCSTR name) override;

  HRESULT STDMETHODCALLTYPE SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) override;
  HRESULT STDMETHODCALLTYPE GetValue(D3DXHANDLE h, LPVOID data, UINT bytes) override;
  HRESULT STDMETHODCALLTYPE SetBool(D3DXHANDLE h, BOOL b) override;
  HRESULT STDMETHODCALLTYPE GetBool(D3DXHANDLE h, BOOL* b) override;
  HRESULT STDMETHODCALLTYPE SetInt(D3DXHANDLE h, INT n) override;
  HRESULT STDMETHODCALLTYPE GetInt(D3DXHANDLE h, INT* n) override;
  HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE h, FLOAT f) override;
  HRESULT STDMETHODCALLTYPE GetFloat(D3DXHANDLE h, FLOAT* f) override;
  HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override;
  HRESULT STDMETHODCALLTYPE GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override;
  HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override;
  HRESULT STDMETHODCALLTYPE GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override;
  HRESULT STDMETHODCALLTYPE GetString(D3DXHANDLE h, LPCSTR* s) override;
  HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* t) override;
  HRESULT STDMETHODCALLTYPE GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** t) override;

  HRESULT STDMETHODCALLTYPE SetTechnique(D3DXHANDLE h) override;
  D3DXHANDLE STDMETHODCALLTYPE GetCurrentTechnique() override;
  // Every technique that was built has shaders the device accepted.
  HRESULT STDMETHODCALLTYPE ValidateTechnique(D3DXHANDLE h) override;
  HRESULT STDMETHODCALLTYPE FindNextValidTechnique(D3DXHANDLE h, D3DXHANDLE* next) override;
  HRESULT STDMETHODCALLTYPE Begin(UINT* passes, DWORD) override;
  HRESULT STDMETHODCALLTYPE BeginPass(UINT i) override;
  // Needed when a parameter changes between BeginPass and EndPass: without it, the next draw would
  // still use the values applied by BeginPass.
  HRESULT STDMETHODCALLTYPE CommitChanges() override;
  HRESULT STDMETHODCALLTYPE EndPass() override;
  HRESULT STDMETHODCALLTYPE End() override;
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** d) override;
  HRESULT STDMETHODCALLTYPE SetStateManager(LPD3DXEFFECTSTATEMANAGER m) override;
  HRESULT STDMETHODCALLTYPE GetStateManager(LPD3DXEFFECTSTATEMANAGER* m) override;

  HRESULT STDMETHODCALLTYPE SetFloatArray(D3DXHANDLE h, const FLOAT* f, UINT n) override;
  HRESULT STDMETHODCALLTYPE GetFloatArray(D3DXHANDLE h, FLOAT* f, UINT n) override;
  HRESULT STDMETHODCALLTYPE SetIntArray(D3DXHANDLE h, const INT* k, UINT n) override;
  HRESULT STDMETHODCALLTYPE GetIntArray(D3DXHANDLE h, INT* k, UINT n) override;
  HRESULT STDMETHODCALLTYPE SetBoolArray(D3DXHANDLE h, const BOOL* b, UINT n) override;
  HRESULT STDMETHODCALLTYPE GetBoolArray(D3DXHANDLE h, BOOL* b, UINT n) override;
  HRESULT STDMETHODCALLTYPE SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT n) override;
  HRESULT STDMETHODCALLTYPE GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT n) override;
  HRESULT STDMETHODCALLTYPE SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT n) override;
  HRESULT STDMETHODCALLTYPE GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT n) override;
  HRESULT STDMETHODCALLTYPE SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) override;
  HRESULT STDMETHODCALLTYPE GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) override;
  BOOL STDMETHODCALLTYPE IsParameterUsed(D3DXHANDLE h, D3DXHANDLE technique) override;
  HRESULT STDMETHODCALLTYPE OnLostDevice() override;
  HRESULT STDMETHODCALLTYPE OnResetDevice() override;

 private:
  // Direct3D reports 0 elements for a parameter that is not an array. Counting that as 1 lets size
  // calculations multiply without a special case: float4 gives 1, float4[3] gives 3.
  static UINT Elements(const ParamNode& p) { return std::max<UINT>(1, p.desc.Elements); }
  static bool IsMatrix(const ParamNode& p) {
    return p.desc.Class == D3DXPC_MATRIX_ROWS || p.desc.Class == D3DXPC_MATRIX_COLUMNS;
  }
  // The node must also be entered in m_handles under its own kind, or Find will reject the handle.
  D3DXHANDLE HandleOf(void* node) { return reinterpret_cast<D3DXHANDLE>(node); }

  template <typename T>
  T* Find(D3DXHANDLE h, HandleKind kind) {
    // The map compares addresses, not text, so an unknown pointer is never dereferenced here. A
    // name string passed as a handle simply misses, which leaves the caller free to try it as a
    // name.
    auto it = m_handles.find(h);
    if (it == m_handles.end() || it->second != kind) return nullptr;
    // T must be the node type that belongs to kind, since the cast itself checks nothing. The
    // const_cast is needed because D3DXHANDLE points to const char.
    return reinterpret_cast<T*>(const_cast<char*>(h));
  }
  // A handle, or the name of a top-level parameter.
  ParamNode* Param(D3DXHANDLE h);
  TechniqueNode* Technique(D3DXHANDLE h);
  std::vector<std::unique_ptr<ParamNode>>* Annotations(D3DXHANDLE h);

  static void ReleaseAll(std::vector<std::unique_ptr<ParamNode>>& list);

  // A double holds every 32-bit integer and every 32-bit float exactly, so one path can carry
  // bool, int and float values without loss.
  HRESULT SetNumbers(D3DXHANDLE h, const std::vector<double>& v);
  HRESULT GetNumbers(D3DXHANDLE h, double* out, size_t count);
  // The index counts numbers, not bytes: at 4 bytes each, number 5 starts at byte 20.
  static double Number(const ParamNode& p, size_t i);

  // ---- applying states --------------------------------------------------------------

  HRESULT Apply(const Action& a, bool onlyDirty);
  std::vector<float> ActionNumbers(const Action& a);
  DWORD ActionValue(const Action& a);
  HRESULT ApplyLight(const Action& a);
  HRESULT ApplyMaterial(const Action& a);
  HRESULT ApplyTransform(const Action& a);
  HRESULT ApplyConstant(const Action& a, bool vertex);
  HRESULT UploadShaderInputs(const ShaderNode& s, bool onlyDirty);

  // With a manager set, the device is not called from here; passing the setting on is then the
  // manager's job.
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
  // Only records the message and returns, so the caller must stop or recover itself. m_diagnostics
  // starts out null and must point to a list before the first call.
  void Error(SourcePos pos, int code, const std::string& text) {
    m_diagnostics->push_back(hlsl::MakeDiagnostic(m_file, Severity::Error, code, pos, text));
  }

  IDirect3DDevice9* m_device;
  EffectFile m_file;
  ID3DXEffectStateManager* m_manager = nullptr;
  // Holding nodes by unique_ptr keeps their addresses fixed while the vector grows. Handles,
  // m_paramOfVariable and Action::param all rely on that.
  std::vector<std::unique_ptr<ParamNode>> m_params;
  std::vector<ParamNode*> m_paramOfVariable;
  std::vector<std::unique_ptr<TechniqueNode>> m_techniques;
  // Held by value, so growth moves the nodes: keep an index into this list, not a pointer.
  std::vector<ShaderNode> m_shaders;
  // An entry must not outlive its node, or Find would accept a stale address.
  std::map<D3DXHANDLE, HandleKind> m_handles;
  TechniqueNode* m_current = nullptr;
  // SetLight takes a whole D3DLIGHT9 while a light state names one field, so earlier fields must
  // be remembered: LightDiffuse and then LightRange for light 0 have to end up in the same
  // structure.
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
