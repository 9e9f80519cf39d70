/*
 * Receives the state changes a D3DX effect makes and forwards them to the Core or, for transforms,
 * materials and N-patch mode, to the Core's device. The methods keep no render state of their own:
 * the object holds just the Core pointer and a reference count. Results travel through the Core as
 * well, since a forwarding method ends by returning GetLastResult instead of a value of its own.
 * COM-style counting governs the object's lifetime, and GetEffectStateManager hands out one shared
 * static instance.
 */
#include "engine/fx/VantorEffectStateManager.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

VantorEffectStateManager::VantorEffectStateManager(Core* pCore) : m_pCore(pCore), m_uRefCount(1) {}

VantorEffectStateManager::~VantorEffectStateManager() {}

// Both accepted ids yield the same pointer, and success adds a reference that the caller must give
// back with Release. An unknown id clears *ppvObject, so the caller is not left with a stale
// pointer.
HRESULT VantorEffectStateManager::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ID3DXEffectStateManager)) {
    *ppvObject = static_cast<ID3DXEffectStateManager*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG VantorEffectStateManager::AddRef() { return ++m_uRefCount; }

// The new count is kept in a local because the member no longer exists after delete this. The
// atomic decrement gives each caller its own value, so just one of them sees zero: from 2, two
// releases return 1 and 0, and the second deletes.
ULONG VantorEffectStateManager::Release() {
  ULONG uCount = --m_uRefCount;
  if (uCount == 0) delete this;
  return uCount;
}

HRESULT VantorEffectStateManager::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
  // Straight to the device: the Core's matrices stay the engine's own.
  if (m_pCore->GetDevice()) m_pCore->GetDevice()->SetTransform(State, pMatrix);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetMaterial(const D3DMATERIAL9* pMaterial) {
  if (!pMaterial) return D3DERR_INVALIDCALL;
  // This device call bypasses the Core's setters, so its result is stored by hand for the check
  // and return below; without a device E_FAIL is stored.
  m_pCore->SetLastResult(m_pCore->GetDevice() ? m_pCore->GetDevice()->SetMaterial(pMaterial) : E_FAIL);
  if (FAILED(m_pCore->GetLastResult())) MVLogLine(MV_LOG_ERROR, "[vantor][core]: Could not set material!!!");
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetLight(DWORD Index, const D3DLIGHT9* pLight) {
  if (!pLight) return D3DERR_INVALIDCALL;
  // The pointer is dereferenced here, which is why null has to be turned away first.
  m_pCore->MVSetLight(Index, *pLight);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::LightEnable(DWORD Index, BOOL Enable) {
  // BOOL is an integer, so any nonzero value enables the light.
  if (Enable)
    m_pCore->MVEnableLight(Index);
  else
    m_pCore->MVDisableLight(Index);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
  m_pCore->MVSetRenderState(State, Value);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
  // Unlike a null light or material, a null texture is not refused here but passed on to the Core.
  m_pCore->MVSetTexture(Stage, pTexture);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
  m_pCore->MVSetTextureStageState(Stage, Type, Value);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
  m_pCore->MVSetSamplerState(Sampler, Type, Value);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetNPatchMode(FLOAT NumSegments) {
  if (m_pCore->GetDevice()) m_pCore->GetDevice()->SetNPatchMode(NumSegments);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetFVF(DWORD FVF) {
  m_pCore->MVSetFVF(FVF);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetVertexShader(IDirect3DVertexShader9* pShader) {
  m_pCore->MVSetVertexShader(pShader);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetVertexShaderConstantF(UINT RegisterIndex, const FLOAT* pConstantData, UINT RegisterCount) {
  // RegisterCount counts four-float registers, not floats, and is passed on unscaled: a count of 3
  // covers 12 floats.
  m_pCore->MVSetVSConstantFloat(RegisterIndex, pConstantData, RegisterCount);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetVertexShaderConstantI(UINT RegisterIndex, const INT* pConstantData, UINT RegisterCount) {
  m_pCore->MVSetVSConstantInt(RegisterIndex, pConstantData, RegisterCount);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetVertexShaderConstantB(UINT RegisterIndex, const BOOL* pConstantData, UINT RegisterCount) {
  m_pCore->MVSetVSConstantBool(RegisterIndex, pConstantData, RegisterCount);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetPixelShader(IDirect3DPixelShader9* pShader) {
  m_pCore->MVSetPixelShader(pShader);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetPixelShaderConstantF(UINT RegisterIndex, const FLOAT* pConstantData, UINT RegisterCount) {
  m_pCore->MVSetPSConstantFloat(RegisterIndex, pConstantData, RegisterCount);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetPixelShaderConstantI(UINT RegisterIndex, const INT* pConstantData, UINT RegisterCount) {
  m_pCore->MVSetPSConstantInt(RegisterIndex, pConstantData, RegisterCount);
  return m_pCore->GetLastResult();
}

HRESULT VantorEffectStateManager::SetPixelShaderConstantB(UINT RegisterIndex, const BOOL* pConstantData, UINT RegisterCount) {
  m_pCore->MVSetPSConstantBool(RegisterIndex, pConstantData, RegisterCount);
  return m_pCore->GetLastResult();
}

// AddRef and Release must stay paired on this object: two holders take the count from 1 to 3 and
// back to 1, while one surplus Release would run delete on a static.
VantorEffectStateManager* GetEffectStateManager() {
  // The program's own reference is never released, so effects can never drop the count
  // to zero; the object goes with the other statics at exit.
  static VantorEffectStateManager s_CManager;
  return &s_CManager;
}

}  // namespace vantor
