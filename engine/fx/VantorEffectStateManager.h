// vantor::VantorEffectStateManager: the engine's ID3DXEffectStateManager. Effects hand every
// state they set to it, and it passes each one to vantor::Core so the Core's caches keep
// knowing what the device holds: render, stage and sampler states are only recorded (they
// reach the device at the next MVFlushStates); textures, shaders, constants, lights, the
// vertex format and the material go to the device at once. SetTransform and SetNPatchMode go
// straight to the device and leave the Core's matrices alone.
// Results: every state method returns the Core's last result after forwarding (for the
//   cached setters, that of the wrapped call before). A null light or material pointer is
//   refused with D3DERR_INVALIDCALL and not forwarded. Nothing throws.
// Ownership: reference counted; the process's instance (GetEffectStateManager) holds one
//   reference of its own for its whole life. The Core is not owned.
// Threads: AddRef and Release are atomic; the rest runs on the drawing thread, unlocked.
#pragma once

#include <atomic>

#include "engine/core/mvcore.h"
#include <d3dx9effect.h>

namespace vantor {

class VantorEffectStateManager : public ID3DXEffectStateManager {
 public:
  // Reference count 1: the maker's reference.
  explicit VantorEffectStateManager(Core* pCore = Core::GetInstance());
  virtual ~VantorEffectStateManager();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* pMaterial) override;
  HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override;
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE SetNPatchMode(FLOAT NumSegments) override;
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override;
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT RegisterIndex, const FLOAT* pConstantData, UINT RegisterCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT RegisterIndex, const INT* pConstantData, UINT RegisterCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT RegisterIndex, const BOOL* pConstantData, UINT RegisterCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT RegisterIndex, const FLOAT* pConstantData, UINT RegisterCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT RegisterIndex, const INT* pConstantData, UINT RegisterCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT RegisterIndex, const BOOL* pConstantData, UINT RegisterCount) override;

  Core* m_pCore;
  std::atomic<ULONG> m_uRefCount;

 private:
  VantorEffectStateManager(const VantorEffectStateManager&) = delete;
  VantorEffectStateManager& operator=(const VantorEffectStateManager&) = delete;
};

// The process's one state manager, made on the first call on Core::GetInstance() and
// destroyed at exit; fx::FXMaterial::GetStateManager returns it.
VantorEffectStateManager* GetEffectStateManager();

}  // namespace vantor
