// The software device object (IDirect3DDevice9). Internal to platform/d3d9; tests read it
// through platform/testing/D3D9Testing.h.
//
// A thin object: each call checks its arguments as Direct3D 9 does, consults the fault
// hooks ("IDirect3DDevice9::<Method>", indexed calls also "<name>[index]"), stores values in
// the DeviceState and forwards draws. Draws are validated and recorded; nothing is
// rasterised yet. Clear, StretchRect, GetRenderTargetData, ColorFill and Present work on
// pixels (Present.cpp). Files: Direct3DDevice9.cpp (life, resources, targets),
// Direct3DDevice9State.cpp (state setters and getters), Direct3DDevice9Draw.cpp (draws),
// Present.cpp (pixel output).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/DrawRecord.h"
#include "platform/d3d9/Object.h"

namespace platform {
namespace d3d9 {

class CDirect3D9;
class CDirect3DSurface9;
struct DrawCall;

// Recording of call logs, draw records and presented frames. Off in the player, so the
// device keeps nothing per call; the read-back API turns it on.
void SetRecording(bool on);
bool Recording();

struct DeviceCreation {
  UINT adapter = 0;
  D3DDEVTYPE type = D3DDEVTYPE_HAL;
  HWND focusWindow = nullptr;
  DWORD behaviorFlags = 0;
  D3DPRESENT_PARAMETERS present = {};
  D3DCAPS9 caps = {};
  D3DDISPLAYMODE displayMode = {};
};

class CDirect3DDevice9 : public TObject<IDirect3DDevice9> {
 public:
  // Creates the device with its swap chain and automatic depth buffer.
  static HRESULT Create(CDirect3D9* runtime, const DeviceCreation& creation, CDirect3DDevice9** out);
  ~CDirect3DDevice9() override;

  // IUnknown: the last Release unbinds everything and detaches the objects still alive.
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                          IDirect3DSurface9** ppBackBuffer) override;
  HRESULT STDMETHODCALLTYPE Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                    const RGNDATA* pDirtyRegion) override;

  HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                          D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                              D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture,
                                              HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                               D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                               BOOL Lockable, IDirect3DSurface9** ppSurface,
                                               HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                      BOOL Discard, IDirect3DSurface9** ppSurface,
                                                      HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                IDirect3DSurface9* pDestSurface) override;
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                        IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                        D3DTEXTUREFILTERTYPE Filter) override;
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;

  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
  HRESULT STDMETHODCALLTYPE BeginScene() override;
  HRESULT STDMETHODCALLTYPE EndScene() override;
  HRESULT STDMETHODCALLTYPE Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                                  DWORD Stencil) override;

  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* pViewport) override;
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override;
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* pMaterial) override;
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override;
  HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
  HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* pLight) override;
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override;
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override;
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD Index, const float* pPlane) override;
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override;
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* pRect) override;
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override;
  HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override;
  float STDMETHODCALLTYPE GetNPatchMode() override;

  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                          UINT PrimitiveCount) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex,
                                                 UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                                 UINT primCount) override;
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                            const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                                   UINT NumVertices, UINT PrimitiveCount, const void* pIndexData,
                                                   D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                                   UINT VertexStreamZeroStride) override;

  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                                    IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override;
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override;

  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                     UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                                     UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData,
                                                     UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                                     UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                                     UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                                     UINT BoolCount) override;

  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData,
                                            UINT OffsetInBytes, UINT Stride) override;
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                            UINT* pOffsetInBytes, UINT* pStride) override;
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;

  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override;
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                    UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                                    UINT Vector4fCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData,
                                                    UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                                    UINT Vector4iCount) override;
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData,
                                                    UINT BoolCount) override;
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData,
                                                    UINT BoolCount) override;

  // For the read-back API (callers hold the device's call guard when it is multithreaded).
  const DeviceState& State() const { return m_state; }
  const DeviceCreation& Creation() const { return m_creation; }
  const std::deque<DrawRecord>& DrawRecords() const { return m_draws; }
  const std::deque<std::string>& CallLog() const { return m_callLog; }
  void ClearRecords();
  uint64_t FrameCount() const { return m_frames; }
  bool InScene() const { return m_inScene; }
  CDirect3DSurface9* BackBuffer(UINT index) const;
  CDirect3DSurface9* AutoDepthStencil() const { return m_autoDepth; }
  struct PresentedImage {
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT pitch = 0;
    std::vector<BYTE> bits;
  };
  const PresentedImage& LastPresented() const { return m_lastPresented; }
  std::shared_ptr<DeviceLink> SharedLink() const { return m_link; }
  // Prepare mode (d3d9prepare.h): draws choose their routines and draw nothing; Clear,
  // ColorFill, StretchRect, GetRenderTargetData and Present write no pixel.
  void SetPrepare(bool on);
  bool Preparing() const { return m_prepare; }
  // The values of every state (not the bound objects, which may go meanwhile), kept and put
  // back (d3d9prepare.h).
  void SaveStates();
  bool RestoreStates();

 protected:
  bool Supports(REFIID riid) const override { return riid == IID_IDirect3DDevice9; }

 private:
  CDirect3DDevice9(std::shared_ptr<DeviceLink> link, CDirect3D9* runtime, const DeviceCreation& creation);
  HRESULT CreateSwapChain();

  // Calls: log the call (when recording) and take an injected fault.
  template <class... Args>
  void Log(const char* method, const Args&... args);
  bool Fault(const char* method, HRESULT* hr);
  bool Fault(const char* method, long index, HRESULT* hr);

  bool IsPure() const { return (m_creation.behaviorFlags & D3DCREATE_PUREDEVICE) != 0; }
  // Our object behind an interface pointer, created by this device; null otherwise.
  template <class T, class I>
  T* Own(I* object) const;
  void FullViewport(CDirect3DSurface9* target);
  HRESULT CreateSurface(const struct SurfaceDesc& desc, IDirect3DSurface9** out);

  // Draws (Direct3DDevice9Draw.cpp).
  HRESULT ValidateDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT* vertexCount);
  HRESULT CheckStreams(INT firstVertex, UINT vertexCount, bool upStreamZero, UINT upStride);
  void RecordDraw(DrawRecord&& record, INT firstVertex, UINT vertexCount, const void* upData, UINT upStride);
  std::shared_ptr<const DeviceState> Snapshot();
  // A validated draw in prepare mode: its routines are asked for, nothing is drawn.
  HRESULT Prepare();
  // Where a draw's vertices (and indices) come from: user pointers are unbound after it.
  enum class DrawSource { kBuffers, kUserVertices, kUserVerticesAndIndices };
  // The end of every draw entry point once its arguments are checked: `record` (which records
  // the draw for the inspection API) runs while recording, then the draw is prepared or drawn.
  template <class Record>
  HRESULT Submit(const DrawCall& call, DrawSource source, Record&& record);

  std::shared_ptr<DeviceLink> m_link;
  CDirect3D9* m_runtime;  // AddRef'd
  DeviceCreation m_creation;
  DeviceState m_state;
  DerivedState m_derived;
  std::vector<CDirect3DSurface9*> m_backBuffers;  // one reference each
  CDirect3DSurface9* m_autoDepth = nullptr;       // one reference
  bool m_inScene = false;
  bool m_prepare = false;
  std::unique_ptr<DeviceState> m_savedStates;
  uint64_t m_frames = 0;

  // Recording (only while Recording() is on).
  std::deque<std::string> m_callLog;
  std::deque<DrawRecord> m_draws;
  size_t m_drawBytes = 0;  // vertex and index bytes held by m_draws
  std::shared_ptr<const DeviceState> m_snapshot;
  uint32_t m_snapshotDirty = kDirtyAll;  // state changes since m_snapshot was taken
  PresentedImage m_lastPresented;
  std::vector<uint32_t> m_windowFrame;  // the back buffer as opaque A8R8G8B8 for the window

  friend class CDirect3D9;
};

}  // namespace d3d9
}  // namespace platform
