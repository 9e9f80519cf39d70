// State setters and getters of the device: argument checks as Direct3D 9 makes them, then
// the DeviceState. A pure device answers no state queries (D3DERR_INVALIDCALL), as in
// Direct3D 9; queries of bound objects work on every device.
#include <cmath>
#include <cstring>

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/DeviceCalls.h"
#include "platform/d3d9/Surface.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/VertexDeclaration.h"

namespace platform {
namespace d3d9 {

namespace {
// Hands a bound object to the caller with a reference of its own, which the caller must release.
// With nothing bound it writes null, so a getter still succeeds and its out pointer is never left
// unset. T is deduced from both arguments, so a caller whose state holds the concrete class has to
// name the interface itself.
template <class T>
void AddRefOut(T* object, T** out) {
  if (object) object->AddRef();
  *out = object;
}
}  // namespace

// The setters here share this order: guard, log, Fault, argument checks, then the write to
// m_state. A refused call therefore leaves the state as it was, and is still logged.
HRESULT CDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
  // Built first and destroyed last, the guard spans the log, the checks and the change of state. A
  // new method should open the same way, before it touches m_state.
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetTransform", State);
  HRESULT hr;
  // When Fault answers true, the result it put in hr is returned ahead of the argument checks, so
  // even a call with bad arguments gives that result. hr has no value of its own and may be read
  // only on this path.
  if (Fault("SetTransform", static_cast<long>(State), &hr)) return hr;
  // The transform types are not used as array indices. TransformSlot turns one into an index of
  // m_state.transforms, and a negative slot means the type has no place there.
  const int slot = TransformSlot(State);
  if (slot < 0 || !pMatrix) return D3DERR_INVALIDCALL;
  m_state.SetTransform(slot, *pMatrix);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  const int slot = TransformSlot(State);
  // The slot must be tested before the array is read below, since a negative one would index in
  // front of it. Getters neither log nor consult Fault.
  if (IsPure() || slot < 0 || !pMatrix) return D3DERR_INVALIDCALL;
  *pMatrix = m_state.transforms[slot];
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  // The log reads through vp, so a null pointer goes unlogged here and is refused only after Fault
  // has had its turn.
  if (vp) Log("SetViewport", vp->X, vp->Y, vp->Width, vp->Height, vp->MinZ, vp->MaxZ);
  HRESULT hr;
  if (Fault("SetViewport", &hr)) return hr;
  if (!vp) return D3DERR_INVALIDCALL;
  // Without a render target 0 every viewport is refused. The sums are made in 64 bits because 32
  // would wrap: X = 0xFFFFFFF0 with Width = 0x20 would come to 0x10 and seem to fit. The depth
  // test is written as a negated "inside" test so that a NaN, which fails every comparison, is
  // refused too. MinZ above MaxZ is accepted.
  const CDirect3DSurface9* rt = m_state.renderTargets[0];
  // The viewport must lie inside render target 0, and its depth range inside 0..1.
  if (!rt || uint64_t(vp->X) + vp->Width > rt->Width() || uint64_t(vp->Y) + vp->Height > rt->Height() ||
      !(vp->MinZ >= 0.0f && vp->MinZ <= 1.0f && vp->MaxZ >= 0.0f && vp->MaxZ <= 1.0f))
    return D3DERR_INVALIDCALL;
  m_state.SetViewport(*vp);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  // There is no IsPure test here, so a pure device answers this query as well.
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = m_state.viewport;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetMaterial(const D3DMATERIAL9* m) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetMaterial");
  HRESULT hr;
  if (Fault("SetMaterial", &hr)) return hr;
  if (!m) return D3DERR_INVALIDCALL;
  m_state.SetMaterial(*m);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetMaterial(D3DMATERIAL9* m) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (IsPure() || !m) return D3DERR_INVALIDCALL;
  *m = m_state.material;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetLight(DWORD Index, const D3DLIGHT9* l) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetLight", Index);
  HRESULT hr;
  if (Fault("SetLight", static_cast<long>(Index), &hr)) return hr;
  // The type is checked first because the next test depends on it: a directional light has no
  // position, so its range and attenuation are not looked at and may hold anything.
  if (!l || l->Type < D3DLIGHT_POINT || l->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // Direct3D 9 refuses a negative range and negative attenuation.
  if (l->Type != D3DLIGHT_DIRECTIONAL &&
      (l->Range < 0.0f || l->Attenuation0 < 0.0f || l->Attenuation1 < 0.0f || l->Attenuation2 < 0.0f))
    return D3DERR_INVALIDCALL;
  // Lights are kept by index in a lookup container and not in a fixed array, so there is no upper
  // limit to check on Index.
  m_state.SetLight(Index, *l);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetLight(DWORD Index, D3DLIGHT9* l) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (IsPure() || !l) return D3DERR_INVALIDCALL;
  auto it = m_state.lights.find(Index);
  // An index with no entry is an error, not a default light. Looking it up with find also keeps a
  // query from adding an entry, as operator[] on a map would.
  if (it == m_state.lights.end()) return D3DERR_INVALIDCALL;
  *l = it->second.light;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::LightEnable(DWORD Index, BOOL Enable) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("LightEnable", Index, Enable);
  HRESULT hr;
  if (Fault("LightEnable", static_cast<long>(Index), &hr)) return hr;
  // Any non-zero BOOL counts as on, so 2 or 128 enables the light just as TRUE does. Passing back
  // the value that GetLightEnable reports therefore works.
  m_state.EnableLight(Index, Enable != FALSE);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetLightEnable(DWORD Index, BOOL* pEnable) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (IsPure() || !pEnable) return D3DERR_INVALIDCALL;
  auto it = m_state.lights.find(Index);
  if (it == m_state.lights.end()) return D3DERR_INVALIDCALL;
  // Direct3D 9 reports an enabled light as 128 (a non-zero BOOL, not TRUE).
  *pEnable = it->second.enabled ? 128 : FALSE;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetClipPlane(DWORD Index, const float* pPlane) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetClipPlane", Index);
  HRESULT hr;
  if (Fault("SetClipPlane", &hr)) return hr;
  // Index addresses a fixed array of planes, so the bound must hold before the state is touched.
  // The highest index accepted is kMaxClipPlanes - 1.
  if (Index >= kMaxClipPlanes || !pPlane) return D3DERR_INVALIDCALL;
  m_state.SetClipPlane(Index, pPlane);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetClipPlane(DWORD Index, float* pPlane) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (IsPure() || Index >= kMaxClipPlanes || !pPlane) return D3DERR_INVALIDCALL;
  // The size comes from the stored plane, so the caller's buffer must have room for a whole one.
  // This relies on clipPlanes[Index] being an array: were it a pointer, sizeof would give the
  // pointer's size.
  std::memcpy(pPlane, m_state.clipPlanes[Index], sizeof(m_state.clipPlanes[Index]));
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetRenderState", RenderStateName(State), Value);
  HRESULT hr;
  if (Fault("SetRenderState", static_cast<long>(State), &hr)) return hr;
  // Only the state's number is checked, and GetRenderState uses that number directly as an index.
  // The value is stored as given, so code that reads a render state must cope with any DWORD.
  if (!IsRenderState(State)) return D3DERR_INVALIDCALL;
  m_state.SetRenderState(State, Value);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (IsPure() || !IsRenderState(State) || !pValue) return D3DERR_INVALIDCALL;
  *pValue = m_state.renderStates[State];
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetTexture(DWORD Stage, IDirect3DBaseTexture9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  unsigned slot;
  // Direct3D 9 numbers its samplers with a gap, the pixel ones from 0 and the vertex ones from
  // 257, so Stage itself cannot index the array. SamplerSlot gives the index, and slot may be read
  // only after it has returned true.
  if (!pp || !SamplerSlot(Stage, &slot)) return D3DERR_INVALIDCALL;
  AddRefOut(m_state.textures[slot], pp);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetTexture", Stage, pTexture);
  HRESULT hr;
  if (Fault("SetTexture", static_cast<long>(Stage), &hr)) return hr;
  unsigned slot;
  if (!SamplerSlot(Stage, &slot)) return D3DERR_INVALIDCALL;
  // A null texture skips these checks and is passed on to BindTexture, which is how a stage is
  // emptied.
  if (pTexture) {
    CObjectCore* core = AsObject(pTexture);
    // The order matters, as core must be known to be non-null before its link is read. The link
    // must be this device's own, so a texture of another device is refused, and so is an object
    // that has no texture levels.
    if (!core || core->Link() != m_link.get() || !AsTextureLevels(pTexture)) return D3DERR_INVALIDCALL;
  }
  m_state.BindTexture(slot, pTexture);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  // Both indices are checked before the two-dimensional array is read. Stages here are plain
  // numbers from 0 to kMaxTextureStages - 1, without the slot mapping that samplers need.
  if (IsPure() || Stage >= kMaxTextureStages || !IsStageState(Type) || !pValue) return D3DERR_INVALIDCALL;
  *pValue = m_state.stageStates[Stage][Type];
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetTextureStageState", Stage, Type, Value);
  HRESULT hr;
  if (Fault("SetTextureStageState", static_cast<long>(Stage), &hr)) return hr;
  if (Stage >= kMaxTextureStages || !IsStageState(Type)) return D3DERR_INVALIDCALL;
  m_state.SetStageState(Stage, Type, Value);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  unsigned slot;
  // The tests run from left to right and stop at the first failure, so a refused sampler number
  // never leads to a read with an unset slot.
  if (IsPure() || !SamplerSlot(Sampler, &slot) || !IsSamplerState(Type) || !pValue) return D3DERR_INVALIDCALL;
  *pValue = m_state.samplerStates[slot][Type];
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetSamplerState", Sampler, Type, Value);
  HRESULT hr;
  if (Fault("SetSamplerState", static_cast<long>(Sampler), &hr)) return hr;
  unsigned slot;
  // The state is filed under the same slot that SetTexture uses for this sampler number, so a
  // texture and its sampler states share one index.
  if (!SamplerSlot(Sampler, &slot) || !IsSamplerState(Type)) return D3DERR_INVALIDCALL;
  m_state.SetSamplerState(slot, Type, Value);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetScissorRect(const RECT* pRect) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetScissorRect", pRect);
  HRESULT hr;
  if (Fault("SetScissorRect", &hr)) return hr;
  // An empty rectangle is allowed: left 10 and right 10 pass, left 10 and right 9 do not. The
  // rectangle is not compared with the render target, so one reaching past its edges is stored as
  // it is, and users of the scissor must clip it themselves.
  if (!pRect || pRect->left < 0 || pRect->top < 0 || pRect->left > pRect->right || pRect->top > pRect->bottom)
    return D3DERR_INVALIDCALL;
  m_state.SetScissor(*pRect);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetScissorRect(RECT* pRect) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (!pRect) return D3DERR_INVALIDCALL;
  *pRect = m_state.scissor;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetNPatchMode(float nSegments) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetNPatchMode", nSegments);
  HRESULT hr;
  if (Fault("SetNPatchMode", &hr)) return hr;
  // Written as a negated comparison so that a NaN is refused along with negative numbers;
  // nSegments < 0.0f would let it through.
  if (!(nSegments >= 0.0f)) return D3DERR_INVALIDCALL;
  // Stored only: the device draws no N-patches.
  m_state.nPatchMode = nSegments;
  return D3D_OK;
}

// Returns the value itself and so has no way to report failure, which is why it answers on a pure
// device too.
float CDirect3DDevice9::GetNPatchMode() {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  return m_state.nPatchMode;
}

HRESULT CDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetVertexDeclaration", pDecl);
  HRESULT hr;
  if (Fault("SetVertexDeclaration", &hr)) return hr;
  CDirect3DVertexDeclaration9* d = nullptr;
  // Own gives the concrete class, or null for a declaration that this device will not take. A null
  // pDecl skips the test, leaves d null and so unbinds the current declaration.
  if (pDecl && !(d = Own<CDirect3DVertexDeclaration9>(pDecl))) return D3DERR_INVALIDCALL;
  m_state.BindDeclaration(d);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (!pp) return D3DERR_INVALIDCALL;
  // An FVF set last has no declaration object of its own here.
  AddRefOut<IDirect3DVertexDeclaration9>(m_state.declaration, pp);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetFVF(DWORD FVF) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetFVF", FVF);
  HRESULT hr;
  if (Fault("SetFVF", &hr)) return hr;
  // Zero skips the conversion and is stored as "no FVF". Any other code must be one that
  // DeclarationFromFVF can convert; the null second argument shows that only its verdict is wanted
  // here, not the elements.
  if (FVF && !DeclarationFromFVF(FVF, nullptr)) return D3DERR_INVALIDCALL;
  m_state.SetFVF(FVF);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetFVF(DWORD* pFVF) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (!pFVF) return D3DERR_INVALIDCALL;
  *pFVF = m_state.fvf;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* pShader) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetVertexShader", pShader);
  HRESULT hr;
  if (Fault("SetVertexShader", &hr)) return hr;
  // Own serves only as a check here, since the state keeps the interface pointer. That is also why
  // GetVertexShader can call AddRefOut without naming a type.
  if (pShader && !Own<CDirect3DVertexShader9>(pShader)) return D3DERR_INVALIDCALL;
  m_state.BindVertexShader(pShader);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (!pp) return D3DERR_INVALIDCALL;
  AddRefOut(m_state.vertexShader, pp);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* pShader) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetPixelShader", pShader);
  HRESULT hr;
  if (Fault("SetPixelShader", &hr)) return hr;
  // A vertex shader's class would not do here: the object has to pass as this device's pixel
  // shader. Null is let through and unbinds.
  if (pShader && !Own<CDirect3DPixelShader9>(pShader)) return D3DERR_INVALIDCALL;
  m_state.BindPixelShader(pShader);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (!pp) return D3DERR_INVALIDCALL;
  AddRefOut(m_state.pixelShader, pp);
  return D3D_OK;
}

namespace {

// Copies `count` registers of `width` values into a register file of `size` registers;
// false when the range does not fit. Returns whether anything changed.
template <class T>
bool StoreRegisters(T* file, unsigned size, unsigned width, UINT start, const T* data, UINT count, bool* changed) {
  // Testing start first keeps size - start from wrapping, and the sum start + count is avoided
  // because it could wrap. With 256 registers and start 250, a count of 6 fits and 10 is refused.
  // A count of 0 succeeds even at start == size, but null data fails whatever the count.
  if (!data || start > size || count > size - start) return false;
  // Start counts registers, not elements: register 2 of width 4 begins at element 8.
  T* dst = file + size_t(start) * width;
  const size_t bytes = sizeof(T) * width * count;
  *changed = std::memcmp(dst, data, bytes) != 0;
  // The comparison is by bytes, not by value. Writing -0.0 over 0.0 counts as a change, while
  // writing the same NaN again does not.
  if (*changed) std::memcpy(dst, data, bytes);
  return true;
}

// The reading twin of StoreRegisters, with the same range check. On failure the caller's buffer is
// left untouched.
template <class T>
bool LoadRegisters(const T* file, unsigned size, unsigned width, UINT start, T* data, UINT count) {
  if (!data || start > size || count > size - start) return false;
  std::memcpy(data, file + size_t(start) * width, sizeof(T) * width * count);
  return true;
}

}  // namespace

// File is a two-dimensional array, register by component, passed on as one flat run from its first
// element. The dirty bit is set only if some byte differed, so setting the same constants again
// costs no update. The macro must not clear the bit, as an earlier change may still be waiting on
// it.
#define MV_CONSTANT_SETTER(Method, Type, File, Size, Width, Bit)                              \
  HRESULT CDirect3DDevice9::Method(UINT Start, const Type* pData, UINT Count) {               \
    CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);                                                            \
    Log(#Method, Start, Count);                                                               \
    HRESULT hr;                                                                               \
    if (Fault(#Method, static_cast<long>(Start), &hr)) return hr;                             \
    bool changed = false;                                                                     \
    if (!StoreRegisters(&File[0][0] + 0, Size, Width, Start, pData, Count, &changed))         \
      return D3DERR_INVALIDCALL;                                                              \
    if (changed) m_state.dirty |= Bit;                                                        \
    return D3D_OK;                                                                            \
  }
// IsPure comes first, so a pure device refuses before the register file is looked at.
#define MV_CONSTANT_GETTER(Method, Type, File, Size, Width)                                   \
  HRESULT CDirect3DDevice9::Method(UINT Start, Type* pData, UINT Count) {                     \
    CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);                                                            \
    if (IsPure() || !LoadRegisters(&File[0][0] + 0, Size, Width, Start, pData, Count))        \
      return D3DERR_INVALIDCALL;                                                              \
    return D3D_OK;                                                                            \
  }

// The float and integer files of one shader stage share a dirty bit, so a change to either marks
// both. Width is 4 throughout, and Count is in registers: 3 float registers read 48 bytes from the
// caller.
MV_CONSTANT_SETTER(SetVertexShaderConstantF, float, m_state.vsConstantsF, kVertexShaderConstantsF, 4, kDirtyVSConstants)
MV_CONSTANT_SETTER(SetVertexShaderConstantI, int, m_state.vsConstantsI, kShaderConstantsI, 4, kDirtyVSConstants)
MV_CONSTANT_SETTER(SetPixelShaderConstantF, float, m_state.psConstantsF, kPixelShaderConstantsF, 4, kDirtyPSConstants)
MV_CONSTANT_SETTER(SetPixelShaderConstantI, int, m_state.psConstantsI, kShaderConstantsI, 4, kDirtyPSConstants)
MV_CONSTANT_GETTER(GetVertexShaderConstantF, float, m_state.vsConstantsF, kVertexShaderConstantsF, 4)
MV_CONSTANT_GETTER(GetVertexShaderConstantI, int, m_state.vsConstantsI, kShaderConstantsI, 4)
MV_CONSTANT_GETTER(GetPixelShaderConstantF, float, m_state.psConstantsF, kPixelShaderConstantsF, 4)
MV_CONSTANT_GETTER(GetPixelShaderConstantI, int, m_state.psConstantsI, kShaderConstantsI, 4)
#undef MV_CONSTANT_SETTER
#undef MV_CONSTANT_GETTER

HRESULT CDirect3DDevice9::SetVertexShaderConstantB(UINT Start, const BOOL* pData, UINT Count) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetVertexShaderConstantB", Start, Count);
  HRESULT hr;
  if (Fault("SetVertexShaderConstantB", static_cast<long>(Start), &hr)) return hr;
  bool changed = false;
  // Boolean registers are single values, hence the width of 1 and an array that needs no
  // flattening. Each BOOL is stored as given, so replacing 1 with 2 counts as a change though both
  // mean true.
  if (!StoreRegisters(m_state.vsConstantsB, kShaderConstantsB, 1, Start, pData, Count, &changed))
    return D3DERR_INVALIDCALL;
  if (changed) m_state.dirty |= kDirtyVSConstants;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetVertexShaderConstantB(UINT Start, BOOL* pData, UINT Count) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (IsPure() || !LoadRegisters(m_state.vsConstantsB, kShaderConstantsB, 1, Start, pData, Count))
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetPixelShaderConstantB(UINT Start, const BOOL* pData, UINT Count) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetPixelShaderConstantB", Start, Count);
  HRESULT hr;
  if (Fault("SetPixelShaderConstantB", static_cast<long>(Start), &hr)) return hr;
  bool changed = false;
  if (!StoreRegisters(m_state.psConstantsB, kShaderConstantsB, 1, Start, pData, Count, &changed))
    return D3DERR_INVALIDCALL;
  // This is the bit the pixel float and integer setters use, so all three kinds of pixel constant
  // are marked together.
  if (changed) m_state.dirty |= kDirtyPSConstants;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetPixelShaderConstantB(UINT Start, BOOL* pData, UINT Count) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (IsPure() || !LoadRegisters(m_state.psConstantsB, kShaderConstantsB, 1, Start, pData, Count))
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetStreamSource(UINT Stream, IDirect3DVertexBuffer9* pStreamData, UINT Offset, UINT Stride) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetStreamSource", Stream, pStreamData, Offset, Stride);
  HRESULT hr;
  if (Fault("SetStreamSource", static_cast<long>(Stream), &hr)) return hr;
  // The offset must be a multiple of 4: 8 passes, while 6 & 3 leaves 2 and is refused. These
  // limits hold even when the buffer is null, and a stride of exactly kMaxStreamStride is allowed.
  if (Stream >= kMaxStreams || Stride > kMaxStreamStride || (Offset & 3)) return D3DERR_INVALIDCALL;
  CDirect3DVertexBuffer9* b = nullptr;
  if (pStreamData && !(b = Own<CDirect3DVertexBuffer9>(pStreamData))) return D3DERR_INVALIDCALL;
  // With a null buffer b stays null, but the offset and stride are still handed to the binding.
  m_state.BindStream(Stream, b, Offset, Stride);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetStreamSource(UINT Stream, IDirect3DVertexBuffer9** pp, UINT* pOffset, UINT* pStride) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  // All three out pointers are required, and they are checked before any is written, so a failed
  // call changes none of them.
  if (Stream >= kMaxStreams || !pp || !pOffset || !pStride) return D3DERR_INVALIDCALL;
  const StreamBinding& s = m_state.streams[Stream];
  // The interface is named because s.buffer has the concrete class: deduction would find two
  // different types for T, and a pointer to a concrete-class pointer does not convert to pp.
  AddRefOut<IDirect3DVertexBuffer9>(s.buffer, pp);
  *pOffset = s.offset;
  *pStride = s.stride;
  return D3D_OK;
}

HRESULT CDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  Log("SetIndices", pIndexData);
  HRESULT hr;
  if (Fault("SetIndices", &hr)) return hr;
  CDirect3DIndexBuffer9* b = nullptr;
  // As with streams, null unbinds, and a buffer that Own refuses leaves the current indices bound.
  if (pIndexData && !(b = Own<CDirect3DIndexBuffer9>(pIndexData))) return D3DERR_INVALIDCALL;
  m_state.BindIndices(b);
  return D3D_OK;
}

HRESULT CDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** pp) {
  CallGuard guard(m_link.get(), CallGuard::kKeepsDrawing);
  if (!pp) return D3DERR_INVALIDCALL;
  // With no index buffer bound the call succeeds and gives null, so callers must test the pointer
  // and not just the result.
  AddRefOut<IDirect3DIndexBuffer9>(m_state.indices, pp);
  return D3D_OK;
}

}  // namespace d3d9
}  // namespace platform
