// vantor::Core: the engine's device layer. One object per process (GetInstance) owns the
// IDirect3D9 interface and the device, creates the device from the chosen display settings
// (hardware, then mixed, then software vertex processing), keeps the back buffer in slot 0
// and up to 99 off-screen render targets in slots 1 to 99, brackets frames (begin, clear,
// end, present), keeps the picture 4:3 inside the back buffer by the display's declared
// aspect, and wraps texture and shader creation.
// It also holds the render-state cache (mvcoreStateCache.cpp): render, stage and sampler
// states, stream sources and the index buffer are only recorded by their setters and reach
// the device in MVFlushStates, which every draw site calls just before drawing; only values
// that differ from what the device was last given are sent. Stage textures, shaders,
// constants, lights, the vertex format and the transforms are sent at once.
// Failures: nothing throws (except VertexBufferCore::Resize). A failing device call keeps
//   its HRESULT (GetLastResult), writes one "[vantor][core]: ..." line to the log's error
//   channel and returns (a null object, E_FAIL or nothing). A lost device is never reset.
// Stages and samplers outside 0..7 and render states above 209 are not cached: they go
//   straight to the device (effects may name displacement and vertex-texture samplers).
// Ownership: the Core owns the records of its slots, the device, IDirect3D9 and the pool.
//   Textures and shaders it creates belong to the caller.
// Threads: no locks; main thread, or the command thread while the editor lock is held.
#pragma once

#include <d3d9.h>

#include "engine/core/Vector.h"
#include "engine/core/VertexBufferCore.h"

namespace vantor {

class D3DEnumeration;
struct D3DDisplaySettings;

class Core {
 public:
  struct _sRenderTarget {
    IDirect3DSurface9* m_pColorSurface;  // back buffer only
    IDirect3DSurface9* m_pDepthSurface;  // null without depth
    IDirect3DTexture9* m_pTexture;       // slots 1 to 99 only
    int m_iWidth;
    int m_iHeight;
    bool m_bHasDepth;
    bool m_bHasStencil;
  };

  enum {
    TARGET_SLOTS = 100,
    STREAMS = 8,
    STAGES = 8,
    RENDER_STATES = 210,
    STAGE_STATES = 33,
    SAMPLER_STATES = 14,
  };
  static constexpr DWORD UNKNOWN_STATE = 0xFFFFFFFF;

  // The process's Core. Tests may build Cores of their own.
  static Core* GetInstance();
  Core();
  ~Core();

  // --- device core ---
  HRESULT MVPREINIT(D3DEnumeration* pEnumeration);
  HRESULT MVCreateDevice(HWND hWindow, const D3DDisplaySettings& CSettings);
  D3DPRESENT_PARAMETERS MVFillPresentParameters(const D3DDisplaySettings& CSettings, HWND hWindow);
  void MVRelease();
  void MVBeginRender(bool bClear);
  void MVEndRender(bool bPresent);
  void MVClear(DWORD dwFlags, D3DCOLOR Color, float fZ);
  HRESULT MVSetViewport(bool bBackBuffer, DWORD dwX, DWORD dwY, DWORD dwWidth, DWORD dwHeight);
  void MVSetRenderTarget(_sRenderTarget* pTarget, bool bClear);
  // The slot index 1..99, or E_FAIL (negative): callers tell success by a result >= 1.
  int MVCreateRenderTarget(int iWidth, int iHeight, bool bWithDepth);
  void MVFreeRenderTarget(_sRenderTarget* pTarget);
  IDirect3DTexture9* MVCreateTexture(UINT uWidth, UINT uHeight, UINT uLevels, D3DFORMAT Format);
  IDirect3DCubeTexture9* MVCreateCubeTexture(UINT uEdge, UINT uLevels);
  void MVStretchRect(IDirect3DSurface9* pSource, const RECT* pSourceRect, IDirect3DSurface9* pDestination);
  IDirect3DVertexShader9* MVCreateVertexShader(const DWORD* pCode);
  IDirect3DPixelShader9* MVCreatePixelShader(const DWORD* pCode);

  // --- render-state cache: recorded now, sent by MVFlushStates ---
  void MVSetRenderState(D3DRENDERSTATETYPE State, DWORD dwValue) {
    if (static_cast<DWORD>(State) >= RENDER_STATES) return SendRenderState(State, dwValue);
    m_dwRSWanted[State] = dwValue;
    // The device's value is not known: make the applied one differ, so the flush sends it.
    if (m_bRSUnknown[State]) m_dwRSApplied[State] = ~dwValue;
    if (static_cast<DWORD>(State) < m_dwRSLowest) m_dwRSLowest = State;
    if (static_cast<DWORD>(State) > m_dwRSHighest) m_dwRSHighest = State;
  }
  void MVSetTextureStageState(DWORD dwStage, D3DTEXTURESTAGESTATETYPE Type, DWORD dwValue) {
    if (dwStage >= STAGES || static_cast<DWORD>(Type) >= STAGE_STATES)
      return SendTextureStageState(dwStage, Type, dwValue);
    m_dwTSSWanted[dwStage][Type] = dwValue;
    if (m_bTSSUnknown[dwStage][Type]) m_dwTSSApplied[dwStage][Type] = ~dwValue;
    if (static_cast<DWORD>(Type) < m_dwTSSLowest[dwStage]) m_dwTSSLowest[dwStage] = Type;
    if (static_cast<DWORD>(Type) > m_dwTSSHighest[dwStage]) m_dwTSSHighest[dwStage] = Type;
  }
  void MVSetSamplerState(DWORD dwSampler, D3DSAMPLERSTATETYPE Type, DWORD dwValue) {
    if (dwSampler >= STAGES || static_cast<DWORD>(Type) >= SAMPLER_STATES)
      return SendSamplerState(dwSampler, Type, dwValue);
    m_dwSSWanted[dwSampler][Type] = dwValue;
    if (m_bSSUnknown[dwSampler][Type]) m_dwSSApplied[dwSampler][Type] = ~dwValue;
    if (static_cast<int>(Type) < m_iSSLowest[dwSampler]) m_iSSLowest[dwSampler] = Type;
    if (static_cast<int>(Type) > m_iSSHighest[dwSampler]) m_iSSHighest[dwSampler] = Type;
  }
  // The buffers asked for are held (a reference each, as the device holds what it binds)
  // until another is asked for: an owner may release one before the flush that sends it (a
  // draw that was skipped), or a user-pointer draw may unbind one whose owner has let it go,
  // and the next flush would otherwise send it freed.
  void MVSetStreamSource(UINT uStream, IDirect3DVertexBuffer9* pBuffer, UINT uStride) {
    if (uStream >= STREAMS) return;
    Hold(m_pStreamWanted[uStream], pBuffer);
    m_uStrideWanted[uStream] = uStride;
  }
  void MVSetIndices(IDirect3DIndexBuffer9* pIndices) { Hold(m_pIndicesWanted, pIndices); }
  // For an owner about to release a buffer: the cache lets it go, and a new buffer at the
  // same address is not taken for one already bound.
  void MVForgetBuffer(IDirect3DVertexBuffer9* pBuffer) {
    for (UINT i = 0; i < STREAMS; ++i) {
      if (m_pStreamWanted[i] == pBuffer) Hold(m_pStreamWanted[i], static_cast<IDirect3DVertexBuffer9*>(nullptr));
      if (m_pStreamApplied[i] == pBuffer) m_pStreamApplied[i] = nullptr;
    }
  }
  void MVForgetBuffer(IDirect3DIndexBuffer9* pIndices) {
    if (m_pIndicesWanted == pIndices) Hold(m_pIndicesWanted, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    if (m_pIndicesApplied == pIndices) m_pIndicesApplied = nullptr;
  }

  // --- sent at once ---
  void MVSetTexture(DWORD dwStage, IDirect3DBaseTexture9* pTexture);
  void MVSetVertexShader(IDirect3DVertexShader9* pShader);
  void MVSetPixelShader(IDirect3DPixelShader9* pShader);
  void MVSetVSConstantFloat(UINT uStart, const float* pData, UINT uVectors);
  void MVSetVSConstantInt(UINT uStart, const int* pData, UINT uVectors);
  void MVSetVSConstantBool(UINT uStart, const BOOL* pData, UINT uCount);
  void MVSetPSConstantFloat(UINT uStart, const float* pData, UINT uVectors);
  void MVSetPSConstantInt(UINT uStart, const int* pData, UINT uVectors);
  void MVSetPSConstantBool(UINT uStart, const BOOL* pData, UINT uCount);
  void MVSetLight(DWORD dwIndex, const D3DLIGHT9& Light);
  void MVEnableLight(DWORD dwIndex);
  void MVDisableLight(DWORD dwIndex);
  void MVSetFVF(DWORD dwFVF);
  void MVSetVertexDeclaration(IDirect3DVertexDeclaration9* pDeclaration);
  void MVSetWorldMatrix(const D3DMATRIX& Matrix);
  void MVSetViewTransform(const D3DMATRIX& Matrix) {
    m_View = Matrix;
    if (m_pDevice) m_pDevice->SetTransform(D3DTS_VIEW, &m_View);
  }
  void MVSetProjectionTransform(const D3DMATRIX& Matrix) {
    m_Projection = Matrix;
    if (m_pDevice) m_pDevice->SetTransform(D3DTS_PROJECTION, &m_Projection);
  }

  // A draw from the caller's memory (the caller flushes first). The device has no stream 0
  // afterwards, so the cache forgets its stream 0 too: the next flush binds the wanted
  // buffer again. Every user-pointer draw of the engine goes through here. The result is
  // also kept as the last result.
  HRESULT MVDrawPrimitiveUP(D3DPRIMITIVETYPE Type, UINT uPrimitives, const void* pVertices, UINT uStride);

  // --- cache management ---
  void MVFlushStates();
  void MVSetDefaultRenderStates();
  void MVSetDefaultShaderConstants();
  // Marks every render, stage and sampler entry unknown (a new device starts from values the
  // cache cannot know): each is sent by the first flush after a value is asked for it.
  void MVInvalidateStateCache();

  // --- what the cache holds (read-only; a state outside the cached range reads UNKNOWN_STATE,
  // a stage outside 0..7 null) ---
  // The value last asked for, and the value the device was last given.
  DWORD GetWantedRenderState(D3DRENDERSTATETYPE State) const {
    return static_cast<DWORD>(State) < RENDER_STATES ? m_dwRSWanted[State] : UNKNOWN_STATE;
  }
  DWORD GetAppliedRenderState(D3DRENDERSTATETYPE State) const {
    return static_cast<DWORD>(State) < RENDER_STATES ? m_dwRSApplied[State] : UNKNOWN_STATE;
  }
  DWORD GetWantedTextureStageState(DWORD dwStage, D3DTEXTURESTAGESTATETYPE Type) const {
    return dwStage < STAGES && static_cast<DWORD>(Type) < STAGE_STATES ? m_dwTSSWanted[dwStage][Type] : UNKNOWN_STATE;
  }
  DWORD GetAppliedTextureStageState(DWORD dwStage, D3DTEXTURESTAGESTATETYPE Type) const {
    return dwStage < STAGES && static_cast<DWORD>(Type) < STAGE_STATES ? m_dwTSSApplied[dwStage][Type] : UNKNOWN_STATE;
  }
  DWORD GetWantedSamplerState(DWORD dwSampler, D3DSAMPLERSTATETYPE Type) const {
    return dwSampler < STAGES && static_cast<DWORD>(Type) < SAMPLER_STATES ? m_dwSSWanted[dwSampler][Type] : UNKNOWN_STATE;
  }
  DWORD GetAppliedSamplerState(DWORD dwSampler, D3DSAMPLERSTATETYPE Type) const {
    return dwSampler < STAGES && static_cast<DWORD>(Type) < SAMPLER_STATES ? m_dwSSApplied[dwSampler][Type] : UNKNOWN_STATE;
  }
  // The render states the next flush compares: lowest > highest when none is pending.
  DWORD GetPendingRenderStatesLowest() const { return m_dwRSLowest; }
  DWORD GetPendingRenderStatesHighest() const { return m_dwRSHighest; }
  IDirect3DBaseTexture9* GetStageTexture(DWORD dwStage) const { return dwStage < STAGES ? m_pStageTextures[dwStage] : nullptr; }
  UINT GetWantedStride(UINT uStream) const { return uStream < STREAMS ? m_uStrideWanted[uStream] : 0; }
  const D3DMATRIX& GetWorldMatrix() const { return m_World; }
  // -1 before creation; 1 hardware, 2 mixed, 0 software.
  int GetVertexProcessing() const { return m_iVertexProcessing; }
  D3DFORMAT GetDepthFormat() const { return m_DepthFormat; }
  bool IsFullscreen() const { return m_bFullscreen; }

  // --- the device and the display ---
  // Null before MVCreateDevice and after MVRelease; engine parts that make their own buffers
  // and draws call it directly.
  IDirect3DDevice9* GetDevice() const { return m_pDevice; }
  IDirect3D9* GetD3D() const { return m_pD3D; }
  // What the device was created with (the back buffer's size and format, windowed or not).
  const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_PresentParameters; }
  const D3DCAPS9& GetCaps() const { return m_Caps; }
  // The back buffer's size as created.
  UINT GetWidth() const { return m_uWidth; }
  UINT GetHeight() const { return m_uHeight; }
  // The display's physical width over height; the viewport keeps 4:3 inside the back buffer by it.
  float GetAspect() const { return m_fAspect; }
  void SetAspect(float fAspect) { m_fAspect = fAspect; }
  // Asks MVCreateDevice for a device that may be called from several threads.
  void SetMultithreaded(bool bMultithreaded) { m_bMultithreaded = bMultithreaded; }
  bool IsInScene() const { return m_bInScene; }

  // The result of the last device call the Core made. Engine parts that call the device
  // themselves keep theirs here too (returned, for use in a condition).
  HRESULT GetLastResult() const { return m_hrLast; }
  HRESULT SetLastResult(HRESULT hr) { return m_hrLast = hr; }

  // --- render targets and viewport ---
  // The record of a slot (0 the back buffer, 1 to 99 off-screen), null when the slot is free
  // or out of range.
  _sRenderTarget* GetTarget(int iSlot) const {
    return iSlot >= 0 && iSlot < TARGET_SLOTS ? m_pTargets[iSlot] : nullptr;
  }
  // Releases the record of an off-screen slot and frees the slot for MVCreateRenderTarget.
  void MVFreeRenderTargetSlot(int iSlot);
  _sRenderTarget* GetBackBufferTarget() const { return m_pBackBufferTarget; }
  // The target last bound by MVSetRenderTarget, null when none (or it was freed).
  _sRenderTarget* GetCurrentTarget() const { return m_pCurrentTarget; }
  // The colour MVSetRenderTarget clears with.
  D3DCOLOR GetClearColor() const { return m_ClearColor; }
  void SetClearColor(D3DCOLOR Color) { m_ClearColor = Color; }
  // The viewport last set, in pixels of the current target.
  DWORD GetViewportX() const { return m_dwViewportX; }
  DWORD GetViewportY() const { return m_dwViewportY; }
  DWORD GetViewportWidth() const { return m_dwViewportWidth; }
  DWORD GetViewportHeight() const { return m_dwViewportHeight; }

  // --- the camera's view ---
  const D3DMATRIX& GetViewTransform() const { return m_View; }
  const D3DMATRIX& GetProjectionTransform() const { return m_Projection; }
  // Where the camera applied last stands; materials light and sort by it.
  const Vector& GetEyePosition() const { return m_EyePosition; }
  void SetEyePosition(const Vector& Eye) { m_EyePosition = Eye; }

  // --- buffers ---
  // The shared pool of static and dynamic vertex streams.
  VertexBufferCore& GetVertexBufferCore() { return m_VertexBufferCore; }
  // The bindings the cache holds: asked for, and last sent to the device (null outside 0..7).
  IDirect3DVertexBuffer9* GetWantedStream(UINT uStream) const {
    return uStream < STREAMS ? m_pStreamWanted[uStream] : nullptr;
  }
  IDirect3DVertexBuffer9* GetAppliedStream(UINT uStream) const {
    return uStream < STREAMS ? m_pStreamApplied[uStream] : nullptr;
  }
  IDirect3DIndexBuffer9* GetAppliedIndices() const { return m_pIndicesApplied; }

 private:
  // The Core's own record of the device it made, its targets and the state cache: only its
  // calls change it (a value written from outside would pass the comparisons the flush
  // relies on); the getters above read it.
  IDirect3DDevice9* m_pDevice;
  IDirect3D9* m_pD3D;
  D3DPRESENT_PARAMETERS m_PresentParameters;
  D3DCAPS9 m_Caps;
  _sRenderTarget* m_pBackBufferTarget;
  UINT m_uWidth;
  UINT m_uHeight;
  D3DCOLOR m_ClearColor;
  bool m_bMultithreaded;
  VertexBufferCore m_VertexBufferCore;
  IDirect3DVertexBuffer9* m_pStreamApplied[STREAMS];
  IDirect3DVertexBuffer9* m_pStreamWanted[STREAMS];
  IDirect3DIndexBuffer9* m_pIndicesApplied;
  IDirect3DIndexBuffer9* m_pIndicesWanted;
  UINT m_uStrideApplied[STREAMS];
  _sRenderTarget* m_pCurrentTarget;
  _sRenderTarget* m_pTargets[TARGET_SLOTS];
  DWORD m_dwViewportX;
  DWORD m_dwViewportY;
  DWORD m_dwViewportWidth;
  DWORD m_dwViewportHeight;
  bool m_bInScene;
  D3DMATRIX m_View;
  D3DMATRIX m_Projection;
  Vector m_EyePosition;
  HRESULT m_hrLast;
  float m_fAspect;
  D3DFORMAT m_DepthFormat;
  int m_iVertexProcessing;
  bool m_bFullscreen;
  UINT m_uStrideWanted[STREAMS];
  D3DMATRIX m_World;
  DWORD m_dwRSApplied[RENDER_STATES];
  DWORD m_dwRSWanted[RENDER_STATES];
  DWORD m_dwRSLowest;
  DWORD m_dwRSHighest;
  DWORD m_dwTSSApplied[STAGES][STAGE_STATES];
  DWORD m_dwTSSWanted[STAGES][STAGE_STATES];
  DWORD m_dwTSSLowest[STAGES];
  DWORD m_dwTSSHighest[STAGES];
  DWORD m_dwSSApplied[STAGES][SAMPLER_STATES];
  DWORD m_dwSSWanted[STAGES][SAMPLER_STATES];
  int m_iSSLowest[STAGES];
  int m_iSSHighest[STAGES];
  // Entries whose device value is not known (set by MVInvalidateStateCache, cleared when the
  // flush sends the entry): the first value asked for reaches the device whatever it is,
  // the unknown marker's value and 0 included.
  bool m_bRSUnknown[RENDER_STATES];
  bool m_bTSSUnknown[STAGES][STAGE_STATES];
  bool m_bSSUnknown[STAGES][SAMPLER_STATES];
  IDirect3DBaseTexture9* m_pStageTextures[STAGES];

  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  void SendRenderState(D3DRENDERSTATETYPE State, DWORD dwValue);
  void SendTextureStageState(DWORD dwStage, D3DTEXTURESTAGESTATETYPE Type, DWORD dwValue);
  void SendSamplerState(DWORD dwSampler, D3DSAMPLERSTATETYPE Type, DWORD dwValue);
  HRESULT SetDeviceViewport(DWORD dwX, DWORD dwY, DWORD dwWidth, DWORD dwHeight);
  void ReleaseTargetRecord(_sRenderTarget* pTarget);
  // pHeld := pNew, the reference moving with it.
  template <class T>
  static void Hold(T*& pHeld, T* pNew) {
    if (pHeld == pNew) return;
    if (pNew) pNew->AddRef();
    T* pOld = pHeld;
    pHeld = pNew;
    if (pOld) pOld->Release();
  }
  // Every stream and the indices unknown and unheld (a device comes or goes).
  void ForgetAllBuffers();
};

// "[vantor][core]: DX call in <operation> failed:  .\mvcore(<line>)\r\n".
void MVCoreDXCallFailed(const char* pszOperation, int iLine);

}  // namespace vantor
