// The device core: creation, frames, viewport, render-target slots, resource wrappers.
#include "engine/core/mvcore.h"

#include <cstring>
#include <string>

#include "engine/core/D3DEnumeration.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::IO::MV_LOG_DEBUG;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;
using Morvek::IO::MVLogText;

namespace {

// The float 4/3 (1.3333334, slightly above 4/3): the viewport rule compares against it.
const float kFourThirds = 4.0f / 3.0f;

// One shared matrix, built on first use; callers copy it into their own members.
const D3DMATRIX& Identity() {
  static const D3DMATRIX s_Identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
  return s_Identity;
}

// Accepts null but leaves the caller's pointer as it is, so members have to be nulled separately.
void SafeRelease(IUnknown* pObject) {
  if (pObject) pObject->Release();
}

}  // namespace

// Builds one complete log line. For MVCreateVertexShader and 1785 it ends in ".\mvcore(1785)";
// iLine is printed as passed.
void MVCoreDXCallFailed(const char* pszOperation, int iLine) {
  // " failed: " ends in a blank and one more " " follows: two blanks before ".\mvcore".
  std::string CLine = std::string("[vantor][core]: DX call in ") + pszOperation + " failed: " + " " + ".\\mvcore" +
                      "(" + std::to_string(iLine) + ")" + "\r\n";
  MVLogText(MV_LOG_ERROR, CLine.data(), CLine.size());
}

// The object is built on the first call and destroyed at process exit. Other Cores can exist
// beside it, since the constructor registers nothing here.
Core* Core::GetInstance() {
  static Core s_Core;
  static Core* s_pCore = &s_Core;
  return s_pCore;
}

// Touches no Direct3D object. MVPREINIT and then MVCreateDevice have to follow before anything can
// be drawn; until then the methods here that need a device check for null.
Core::Core()
    : m_pDevice(nullptr),
      m_pD3D(nullptr),
      m_PresentParameters(),
      m_Caps(),
      m_pBackBufferTarget(nullptr),
      m_uWidth(0),
      m_uHeight(0),
      m_ClearColor(0),
      m_bMultithreaded(false),
      m_pIndicesApplied(nullptr),
      m_pIndicesWanted(nullptr),
      m_pCurrentTarget(nullptr),
      m_dwViewportX(0),
      m_dwViewportY(0),
      m_dwViewportWidth(0),
      m_dwViewportHeight(0),
      m_bInScene(false),
      m_View(Identity()),
      m_Projection(Identity()),
      m_EyePosition(0.0f, 0.0f, 0.0f),
      m_hrLast(S_OK),
      m_fAspect(kFourThirds),
      m_DepthFormat(D3DFMT_UNKNOWN),
      m_iVertexProcessing(0),
      m_bFullscreen(false),
      m_World(Identity()),
      m_dwRSLowest(0),
      m_dwRSHighest(0) {
  // The process's Core is a static object whose caches start zeroed; Cores built by tests
  // start the same way.
  std::memset(m_pStreamApplied, 0, sizeof(m_pStreamApplied));
  std::memset(m_pStreamWanted, 0, sizeof(m_pStreamWanted));
  std::memset(m_uStrideApplied, 0, sizeof(m_uStrideApplied));
  std::memset(m_uStrideWanted, 0, sizeof(m_uStrideWanted));
  std::memset(m_pTargets, 0, sizeof(m_pTargets));
  std::memset(m_dwRSApplied, 0, sizeof(m_dwRSApplied));
  std::memset(m_dwRSWanted, 0, sizeof(m_dwRSWanted));
  std::memset(m_dwTSSApplied, 0, sizeof(m_dwTSSApplied));
  std::memset(m_dwTSSWanted, 0, sizeof(m_dwTSSWanted));
  std::memset(m_dwTSSLowest, 0, sizeof(m_dwTSSLowest));
  std::memset(m_dwTSSHighest, 0, sizeof(m_dwTSSHighest));
  std::memset(m_dwSSApplied, 0, sizeof(m_dwSSApplied));
  std::memset(m_dwSSWanted, 0, sizeof(m_dwSSWanted));
  std::memset(m_iSSLowest, 0, sizeof(m_iSSLowest));
  std::memset(m_iSSHighest, 0, sizeof(m_iSSHighest));
  std::memset(m_bRSUnknown, 0, sizeof(m_bRSUnknown));
  std::memset(m_bTSSUnknown, 0, sizeof(m_bTSSUnknown));
  std::memset(m_bSSUnknown, 0, sizeof(m_bSSUnknown));
  std::memset(m_pStageTextures, 0, sizeof(m_pStageTextures));
  // The pool reaches the device through this pointer, so it has to be set before MVCreateDevice
  // calls the pool's Create.
  m_VertexBufferCore.SetCore(this);
}

// The device itself is left to MVRelease; only the pool's buffers go here (they may outlive
// the device).
Core::~Core() { m_VertexBufferCore.Release(); }

// First step of the start-up: MVCreateDevice refuses to run while m_pD3D is null. A null
// pEnumeration just skips the enumeration.
HRESULT Core::MVPREINIT(D3DEnumeration* pEnumeration) {
  MVLogText(MV_LOG_DEBUG, "[vantor][core]: MVPREINIT\r\n");
  m_pD3D = Direct3DCreate9(32);
  if (!m_pD3D) return E_FAIL;
  if (pEnumeration) {
    // Handed over before Enumerate runs. No reference is added here, and MVRelease later drops the
    // one this Core holds.
    pEnumeration->m_pD3D = m_pD3D;
    pEnumeration->Enumerate();
  }
  return S_OK;
}

// Pure translation of the settings: it reads the windowed or the fullscreen half and changes no
// member.
D3DPRESENT_PARAMETERS Core::MVFillPresentParameters(const D3DDisplaySettings& CSettings, HWND hWindow) {
  D3DPRESENT_PARAMETERS Params;
  std::memset(&Params, 0, sizeof(Params));
  const bool bWindowed = CSettings.m_bWindowed;
  const D3DDeviceCombo* pCombo = bWindowed ? CSettings.m_pWindowedCombo : CSettings.m_pFullscreenCombo;
  D3DMULTISAMPLE_TYPE MSType = bWindowed ? CSettings.m_WindowedMultiSampleType : CSettings.m_FullscreenMultiSampleType;
  DWORD dwQuality = bWindowed ? CSettings.m_dwWindowedMultiSampleQuality : CSettings.m_dwFullscreenMultiSampleQuality;
  if (bWindowed) {
    Params.BackBufferWidth = CSettings.m_uWindowWidth;
    Params.BackBufferHeight = CSettings.m_uWindowHeight;
  } else {
    Params.BackBufferWidth = CSettings.m_FullscreenMode.Width;
    Params.BackBufferHeight = CSettings.m_FullscreenMode.Height;
  }
  // Without a combo the format is D3DFMT_UNKNOWN, which Direct3D 9 accepts for a windowed device
  // and takes as the current display format.
  Params.BackBufferFormat = pCombo ? pCombo->m_BackBufferFormat : D3DFMT_UNKNOWN;
  // Direct3D 9 treats 0 as one back buffer.
  Params.BackBufferCount = 0;
  Params.MultiSampleType = MSType;
  Params.MultiSampleQuality = dwQuality;
  // Direct3D 9 allows multisampling with the DISCARD swap effect only, so it overrides the choice
  // between COPY and FLIP.
  if (MSType != D3DMULTISAMPLE_NONE || dwQuality > 0)
    Params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  else
    Params.SwapEffect = bWindowed ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_FLIP;
  Params.hDeviceWindow = hWindow;
  Params.Windowed = bWindowed ? TRUE : FALSE;
  // The device makes a depth surface itself; MVCreateDevice later reads its size, format and
  // sample type to build the engine's own.
  Params.EnableAutoDepthStencil = TRUE;
  Params.AutoDepthStencilFormat =
      bWindowed ? CSettings.m_WindowedDepthStencilFormat : CSettings.m_FullscreenDepthStencilFormat;
  Params.Flags = 0;
  // A windowed device has to ask for rate 0.
  Params.FullScreen_RefreshRateInHz = bWindowed ? 0 : CSettings.m_FullscreenMode.RefreshRate;
  Params.PresentationInterval =
      bWindowed ? CSettings.m_uWindowedPresentInterval : CSettings.m_uFullscreenPresentInterval;
  return Params;
}

// Creates the device, then the back-buffer record in slot 0, then the vertex pool. Each part
// relies on the one before, and a failure returns E_FAIL with the reason logged.
HRESULT Core::MVCreateDevice(HWND hWindow, const D3DDisplaySettings& CSettings) {
  // A second creation over a live device would leak it and the pool's buffers: refused.
  if (m_pDevice) {
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: Device already created - release it first.");
    return E_FAIL;
  }
  if (!m_pD3D) {
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: Error at creating d3d device - no suitable vertex processing mode found.");
    return E_FAIL;
  }
  m_PresentParameters = MVFillPresentParameters(CSettings, hWindow);
  m_uWidth = m_PresentParameters.BackBufferWidth;
  m_uHeight = m_PresentParameters.BackBufferHeight;
  m_bFullscreen = !m_PresentParameters.Windowed;

  MVInvalidateStateCache();
  m_View = Identity();
  m_World = Identity();
  m_Projection = Identity();
  // -1 means no attempt has succeeded; the check after the loop relies on it.
  m_iVertexProcessing = -1;

  struct Attempt {
    DWORD dwFlags;
    int iKind;
  };
  // Tried in this order, and the first success wins. iKind is what m_iVertexProcessing keeps: 1
  // hardware, 2 mixed, 0 software.
  const Attempt kAttempts[] = {
      {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, 1},
      {D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, 2},
      {D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, 0},
  };
  for (const Attempt& CAttempt : kAttempts) {
    DWORD dwFlags = CAttempt.dwFlags | (m_bMultithreaded ? D3DCREATE_MULTITHREADED : 0);
    // CreateDevice may write into the structure it is given, so each attempt gets a fresh copy and
    // m_PresentParameters keeps the requested values.
    D3DPRESENT_PARAMETERS Params = m_PresentParameters;
    m_hrLast = m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, hWindow, dwFlags, &Params, &m_pDevice);
    if (SUCCEEDED(m_hrLast) && m_pDevice) {
      m_iVertexProcessing = CAttempt.iKind;
      break;
    }
    // Keeps the member null after a failed attempt; a stale value would make the next
    // MVCreateDevice believe a device is live.
    m_pDevice = nullptr;
  }
  // m_hrLast still holds the result of the last attempt.
  if (m_iVertexProcessing < 0) {
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: Error at creating d3d device - no suitable vertex processing mode found.");
    return E_FAIL;
  }
  if (m_iVertexProcessing == 1)
    MVLogText(MV_LOG_DEBUG, "[vantor][core]: Using Hardware VP.\r\n");
  else if (m_iVertexProcessing == 2)
    MVLogText(MV_LOG_DEBUG, "[vantor][core]: Using Mixed VP.\r\n");
  else
    MVLogText(MV_LOG_DEBUG, "[vantor][core]: Using Software VP.\r\n");
  MVLogText(MV_LOG_DEBUG, "[vantor][core]: Creating backbuffer...");

  // The result is only recorded; a failure here does not stop the creation.
  m_hrLast = m_pDevice->GetDeviceCaps(&m_Caps);

  _sRenderTarget* pTarget = new _sRenderTarget();
  pTarget->m_iWidth = static_cast<int>(m_uWidth);
  pTarget->m_iHeight = static_cast<int>(m_uHeight);
  pTarget->m_bHasDepth = true;
  pTarget->m_bHasStencil = false;

  // A failed step deletes the half-built record, so nothing is left for MVRelease to find.
  auto Fail = [&](const char* pszText, IDirect3DSurface9* pAutoDepth) {
    // The device itself stays alive on this path, so MVRelease has to run before another
    // MVCreateDevice is accepted.
    MVLogLine(MV_LOG_ERROR, pszText);
    SafeRelease(pAutoDepth);
    ReleaseTargetRecord(pTarget);
    m_pBackBufferTarget = nullptr;
    return E_FAIL;
  };
  // Set before MVSetRenderTarget, which compares against it to choose the 4:3 viewport.
  m_pBackBufferTarget = pTarget;

  D3DSURFACE_DESC Desc;
  m_hrLast = m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pTarget->m_pColorSurface);
  if (FAILED(m_hrLast)) {
    // ReleaseTargetRecord releases what is not null, so a failed call's output is nulled before
    // Fail runs.
    pTarget->m_pColorSurface = nullptr;
    return Fail("[vantor][core]: Couldn't retrieve device's backbuffer.", nullptr);
  }
  m_hrLast = pTarget->m_pColorSurface->GetDesc(&Desc);
  if (FAILED(m_hrLast)) return Fail("[vantor][core]: Couldn't retrieve backbuffer surface descriptor.", nullptr);

  IDirect3DSurface9* pAutoDepth = nullptr;
  // Adds a reference to the automatic surface. It is given back by Fail on the error paths and by
  // the Release further down on success.
  m_hrLast = m_pDevice->GetDepthStencilSurface(&pAutoDepth);
  if (FAILED(m_hrLast) || !pAutoDepth) return Fail("[vantor][core]: Couldn't retrieve Zbuffer.", nullptr);
  m_hrLast = pAutoDepth->GetDesc(&Desc);
  if (FAILED(m_hrLast)) return Fail("[vantor][core]: Couldn't retrieve Surface descriptor.", pAutoDepth);
  // Decides whether MVBeginRender also clears stencil; asking for that on a format without stencil
  // bits would make Clear fail.
  if (Desc.Format == D3DFMT_D15S1 || Desc.Format == D3DFMT_D24S8 || Desc.Format == D3DFMT_D24X4S4)
    pTarget->m_bHasStencil = true;
  m_DepthFormat = Desc.Format;

  // Takes size, format and sample type from the automatic surface, so the new one fits the back
  // buffer in the same way.
  m_hrLast = m_pDevice->CreateDepthStencilSurface(Desc.Width, Desc.Height, Desc.Format, Desc.MultiSampleType, 0, FALSE,
                                                  &pTarget->m_pDepthSurface, nullptr);
  if (FAILED(m_hrLast)) {
    pTarget->m_pDepthSurface = nullptr;
    return Fail("[vantor][core]: Couldn't create new depth-stencil surface...", pAutoDepth);
  }
  pTarget->m_pTexture = nullptr;
  // Slot 0 is kept for the back buffer; MVCreateRenderTarget searches from slot 1.
  m_pTargets[0] = pTarget;

  // Makes the record current and sets the viewport. The clear after it needs a current target with
  // depth, or it would drop the Z flag.
  MVSetRenderTarget(pTarget, false);
  MVClear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f);

  // The engine draws with its own depth surface; the device keeps the automatic one.
  pAutoDepth->Release();
  MVLogText(MV_LOG_DEBUG, "done.\r\n");

  // Slot 0 has just been filled and is left out.
  for (int i = 1; i < TARGET_SLOTS; ++i) m_pTargets[i] = nullptr;
  // A new device binds nothing yet. What the cache held went with the last device (MVRelease).
  for (int i = 0; i < STREAMS; ++i) {
    m_pStreamApplied[i] = m_pStreamWanted[i] = nullptr;
    m_uStrideApplied[i] = m_uStrideWanted[i] = 0;
  }

  MVLogText(MV_LOG_DEBUG, "[vantor][core]: Setting up Vertex Streams....");
  // The buffers belong to this device, so they can be made no earlier than here.
  m_VertexBufferCore.Create(VertexBufferCore::Static);
  m_VertexBufferCore.Create(VertexBufferCore::Dynamic);
  MVLogText(MV_LOG_DEBUG, "done.\r\n");
  // "Initalization" as the log has always spelled it; keep.
  MVLogText(MV_LOG_DEBUG, "[vantor][core]: Initalization of core complete!\r\n");
  return S_OK;
}

HRESULT Core::SetDeviceViewport(DWORD dwX, DWORD dwY, DWORD dwWidth, DWORD dwHeight) {
  if (!m_pDevice) return m_hrLast = E_FAIL;
  D3DVIEWPORT9 Viewport = {dwX, dwY, dwWidth, dwHeight, 0.0f, 1.0f};
  HRESULT hr = m_pDevice->SetViewport(&Viewport);
  // The fields change on success only, so they describe the viewport the device really has;
  // MVClear restores from them.
  if (SUCCEEDED(hr)) {
    m_dwViewportX = dwX;
    m_dwViewportY = dwY;
    m_dwViewportWidth = dwWidth;
    m_dwViewportHeight = dwHeight;
  }
  return m_hrLast = hr;
}

// For the back buffer one axis is shrunk and centred; a texture target gets the rectangle as
// passed. Callers here pass the full size of the target.
HRESULT Core::MVSetViewport(bool bBackBuffer, DWORD dwX, DWORD dwY, DWORD dwWidth, DWORD dwHeight) {
  if (bBackBuffer) {
    // The picture keeps 4:3 by the display's physical shape, not the back buffer's.
    // The products are formed in double from the float operands: 5:4 on 1280x1024 then
    // gives 959.99997, truncated to 959, as the engine has always shown it.
    if (m_fAspect >= kFourThirds) {
      // With m_fAspect at 16.0f / 9.0f, a width of 1920 becomes 1440 and dwX is 240. At exactly
      // 4:3 the scale is 1 and the width stays.
      double dScale = static_cast<double>(kFourThirds) / static_cast<double>(m_fAspect);
      DWORD dwNewWidth = static_cast<DWORD>(dScale * static_cast<double>(dwWidth));
      dwX = (dwWidth - dwNewWidth) / 2;
      dwWidth = dwNewWidth;
    } else {
      // Divides by the constant, so an aspect of 0 causes no division by zero here.
      double dScale = static_cast<double>(m_fAspect) / static_cast<double>(kFourThirds);
      DWORD dwNewHeight = static_cast<DWORD>(dScale * static_cast<double>(dwHeight));
      // For the 1280x1024 case above, (1024 - 959) / 2 gives 32 rows above the picture and 33
      // below.
      dwY = (dwHeight - dwNewHeight) / 2;
      dwHeight = dwNewHeight;
    }
  }
  return SetDeviceViewport(dwX, dwY, dwWidth, dwHeight);
}

// Switches colour surface, depth surface and viewport together. Inside a scene it ends the scene,
// switches, and begins it again.
void Core::MVSetRenderTarget(_sRenderTarget* pTarget, bool bClear) {
  // Setting the current target again does nothing at all, so bClear is ignored then.
  if (!pTarget || pTarget == m_pCurrentTarget || !m_pDevice) return;
  bool bRestart = false;
  if (m_bInScene) {
    // Ends the scene without presenting, so a half-drawn frame is not shown.
    MVEndRender(false);
    bRestart = true;
  }
  IDirect3DSurface9* pSurface = pTarget->m_pColorSurface;
  IDirect3DSurface9* pLevel = nullptr;
  // Records from MVCreateRenderTarget hold a texture and no colour surface, so the top level is
  // fetched at each switch.
  if (!pSurface && pTarget->m_pTexture) {
    m_hrLast = pTarget->m_pTexture->GetSurfaceLevel(0, &pLevel);
    if (FAILED(m_hrLast)) pLevel = nullptr;
    // If the level could not be had this is null. Direct3D 9 refuses a null target 0, so the
    // failure branch below is taken.
    pSurface = pLevel;
  }
  // On failure the previous target stays and the interrupted scene is not begun again.
  m_hrLast = m_pDevice->SetRenderTarget(0, pSurface);
  if (FAILED(m_hrLast)) {
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: Setting Render target failed!");
    SafeRelease(pLevel);
    return;
  }
  // Without depth of its own the target leaves the earlier depth surface bound; MVClear checks
  // m_bHasDepth and so does not clear that one.
  if (pTarget->m_bHasDepth) {
    m_hrLast = m_pDevice->SetDepthStencilSurface(pTarget->m_pDepthSurface);
    if (FAILED(m_hrLast)) {
      MVLogLine(MV_LOG_ERROR, "[vantor][core]: Setting Depth-stencil for Render target failed!");
      SafeRelease(pLevel);
      return;
    }
  }
  // GetSurfaceLevel added a reference; the device holds its own by now.
  SafeRelease(pLevel);
  // Has to precede MVBeginRender, which takes its clear flags from the current target.
  m_pCurrentTarget = pTarget;
  // SetRenderTarget resets the device's viewport to the full surface, so the 4:3 rectangle and the
  // recorded fields are set again after each switch.
  MVSetViewport(pTarget == m_pBackBufferTarget, 0, 0, static_cast<DWORD>(pTarget->m_iWidth),
                static_cast<DWORD>(pTarget->m_iHeight));
  // bClear counts only when a scene was interrupted; outside a scene nothing is cleared here.
  if (bRestart) MVBeginRender(bClear);
}

void Core::MVBeginRender(bool bClear) {
  if (m_bInScene) {
    MVLogLine(MV_LOG_ERROR, "Tried to call MVBeginRender while in scene!");
    return;
  }
  if (!m_pDevice) return;
  m_hrLast = m_pDevice->BeginScene();
  if (FAILED(m_hrLast)) {
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: IDirect3DDevice9::BeginScene has failed!");
    return;
  }
  // Set after BeginScene has succeeded, so a failed begin leaves nothing for MVEndRender to close.
  m_bInScene = true;
  if (bClear) {
    // Colour is cleared in each case, depth and stencil where the current target has them.
    DWORD dwFlags = D3DCLEAR_TARGET;
    if (m_pCurrentTarget && m_pCurrentTarget->m_bHasDepth) dwFlags |= D3DCLEAR_ZBUFFER;
    if (m_pCurrentTarget && m_pCurrentTarget->m_bHasStencil) dwFlags |= D3DCLEAR_STENCIL;
    MVClear(dwFlags, m_ClearColor, 1.0f);
  }
}

// Ends the scene and, if asked, shows the frame. MVSetRenderTarget passes false to pause a scene.
void Core::MVEndRender(bool bPresent) {
  if (!m_bInScene) {
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: Tried to end rendering without ever having called begin.");
    return;
  }
  // Needs no null check: MVBeginRender raises m_bInScene with a live device only, and MVRelease
  // lowers it.
  m_hrLast = m_pDevice->EndScene();
  if (FAILED(m_hrLast)) {
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: Call to IDirect3DDevice9::EndScene failed!");
    // The flag stays set, so the scene still counts as open after a failed EndScene.
    return;
  }
  m_bInScene = false;
  if (bPresent) {
    // A lost device shows up here; the code stays in m_hrLast for the caller to read.
    m_hrLast = m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
    if (FAILED(m_hrLast)) MVLogLine(MV_LOG_ERROR, "[vantor][core]: Call to IDirect3DDevice9::Present failed!");
  }
}

void Core::MVClear(DWORD dwFlags, D3DCOLOR Color, float fZ) {
  if (!m_pDevice) return;
  // Direct3D 9 fails the whole Clear when Z is requested without a depth buffer, so the flag is
  // removed and the colour is still cleared.
  if (!m_pCurrentTarget || !m_pCurrentTarget->m_bHasDepth) dwFlags &= ~static_cast<DWORD>(D3DCLEAR_ZBUFFER);
  // The device's Clear clears only the viewport, so the back buffer's is widened to the whole
  // surface (the bars beside the 4:3 picture included) and restored afterwards.
  const bool bBackBuffer = m_pCurrentTarget && m_pCurrentTarget == m_pBackBufferTarget;
  // Copied first, because SetDeviceViewport overwrites these members when it succeeds.
  const DWORD dwX = m_dwViewportX, dwY = m_dwViewportY, dwW = m_dwViewportWidth, dwH = m_dwViewportHeight;
  if (bBackBuffer) SetDeviceViewport(0, 0, m_uWidth, m_uHeight);
  m_hrLast = m_pDevice->Clear(0, nullptr, dwFlags, Color, fZ, 0);
  HRESULT hrClear = m_hrLast;
  if (bBackBuffer) {
    SetDeviceViewport(dwX, dwY, dwW, dwH);
    // Restoring the viewport wrote its own result to m_hrLast; the caller is to see the one from
    // Clear.
    m_hrLast = hrClear;
  }
}

// Releases what the record holds and deletes it. It does not touch m_pTargets or the current
// target, so callers have to clear those.
void Core::ReleaseTargetRecord(_sRenderTarget* pTarget) {
  if (!pTarget) return;
  SafeRelease(pTarget->m_pDepthSurface);
  SafeRelease(pTarget->m_pColorSurface);
  SafeRelease(pTarget->m_pTexture);
  delete pTarget;
}

// Returns a slot from 1 to TARGET_SLOTS - 1, or E_FAIL, which as an int is negative (-2147467259).
// Callers can tell them apart by the sign.
int Core::MVCreateRenderTarget(int iWidth, int iHeight, bool bWithDepth) {
  if (!m_pDevice) return E_FAIL;
  _sRenderTarget* pTarget = new _sRenderTarget();
  pTarget->m_iWidth = iWidth;
  pTarget->m_iHeight = iHeight;
  // Render-target textures have to live in D3DPOOL_DEFAULT, so they are lost on a device reset.
  m_hrLast = m_pDevice->CreateTexture(static_cast<UINT>(iWidth), static_cast<UINT>(iHeight), 1, D3DUSAGE_RENDERTARGET,
                                      D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTarget->m_pTexture, nullptr);
  if (FAILED(m_hrLast)) {
    pTarget->m_pTexture = nullptr;
    ReleaseTargetRecord(pTarget);
    return E_FAIL;
  }
  if (bWithDepth) {
    m_hrLast = m_pDevice->CreateDepthStencilSurface(static_cast<UINT>(iWidth), static_cast<UINT>(iHeight), D3DFMT_D16,
                                                    D3DMULTISAMPLE_NONE, 0, TRUE, &pTarget->m_pDepthSurface, nullptr);
    if (FAILED(m_hrLast)) {
      // Nulled so that the release below handles just the texture.
      pTarget->m_pDepthSurface = nullptr;
      std::string CLine = "[vantor][core]: Creating zbuffer for rendertarget of width " + std::to_string(iWidth) +
                          " and height " + std::to_string(iHeight) + " failed.";
      MVLogLine(MV_LOG_ERROR, CLine.c_str());
      ReleaseTargetRecord(pTarget);
      return E_FAIL;
    }
    pTarget->m_bHasDepth = true;
  }
  // Takes the lowest free slot, so a number freed earlier is given out again.
  for (int i = 1; i < TARGET_SLOTS; ++i) {
    if (!m_pTargets[i]) {
      m_pTargets[i] = pTarget;
      return i;
    }
  }
  // No slot is free: the finished target is released again, as nothing would own it.
  ReleaseTargetRecord(pTarget);
  return E_FAIL;
}

// Leaves the slot table alone. For a record in a slot use MVFreeRenderTargetSlot, or null the slot
// as MVRelease does; otherwise MVRelease would free the record twice.
void Core::MVFreeRenderTarget(_sRenderTarget* pTarget) {
  // A record leaving the device's view must not stay current (a later switch would skip it).
  if (pTarget && pTarget == m_pCurrentTarget) m_pCurrentTarget = nullptr;
  if (pTarget && pTarget == m_pBackBufferTarget) m_pBackBufferTarget = nullptr;
  ReleaseTargetRecord(pTarget);
}

void Core::MVFreeRenderTargetSlot(int iSlot) {
  // Slot 0 is refused, so the back-buffer record lives until MVRelease. An empty slot is ignored,
  // which makes a repeated call harmless.
  if (iSlot < 1 || iSlot >= TARGET_SLOTS || !m_pTargets[iSlot]) return;
  MVFreeRenderTarget(m_pTargets[iSlot]);
  m_pTargets[iSlot] = nullptr;
}

void Core::ForgetAllBuffers() {
  for (int i = 0; i < STREAMS; ++i) {
    Hold(m_pStreamWanted[i], static_cast<IDirect3DVertexBuffer9*>(nullptr));
    // The applied pointers are cleared by plain assignment; no reference is released for them
    // here.
    m_pStreamApplied[i] = nullptr;
    m_uStrideApplied[i] = m_uStrideWanted[i] = 0;
  }
  Hold(m_pIndicesWanted, static_cast<IDirect3DIndexBuffer9*>(nullptr));
  m_pIndicesApplied = nullptr;
}

// Undoes the creation in reverse: targets, pool and bindings, then the device, then the Direct3D
// object. A second call finds null pointers and does no harm.
void Core::MVRelease() {
  // Starts at 0, unlike the slot functions, so the back-buffer record goes too and its surfaces
  // are released before the device.
  for (int i = 0; i < TARGET_SLOTS; ++i) {
    if (m_pTargets[i]) {
      MVFreeRenderTarget(m_pTargets[i]);
      m_pTargets[i] = nullptr;
    }
  }
  m_pCurrentTarget = nullptr;
  m_pBackBufferTarget = nullptr;
  m_bInScene = false;
  // The pool goes with the device, so that a later device starts from fresh buffers and
  // counts; the cached bindings would otherwise name released objects.
  m_VertexBufferCore.Release();
  m_VertexBufferCore.m_uStaticCount = 0;
  m_VertexBufferCore.m_uDynamicCount = 0;
  ForgetAllBuffers();
  // Cleared without a Release, so no reference is given back for these entries here.
  std::memset(m_pStageTextures, 0, sizeof(m_pStageTextures));
  SafeRelease(m_pDevice);
  m_pDevice = nullptr;
  SafeRelease(m_pD3D);
  // With this null, MVPREINIT has to run again before the next MVCreateDevice.
  m_pD3D = nullptr;
}

// Returns a texture with one reference that the caller has to release, or null. In D3DPOOL_MANAGED
// it survives a device reset; uLevels 0 asks for the full mipmap chain.
IDirect3DTexture9* Core::MVCreateTexture(UINT uWidth, UINT uHeight, UINT uLevels, D3DFORMAT Format) {
  IDirect3DTexture9* pTexture = nullptr;
  m_hrLast = m_pDevice ? m_pDevice->CreateTexture(uWidth, uHeight, uLevels, 0, Format, D3DPOOL_MANAGED, &pTexture, nullptr)
                       : E_FAIL;
  // Stricter than FAILED: a success code other than S_OK is refused too. A texture may exist then,
  // which is why it is released.
  if (m_hrLast != S_OK) {
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: Texture creation failed...");
    SafeRelease(pTexture);
    return nullptr;
  }
  return pTexture;
}

// Same contract as MVCreateTexture, with the format fixed to A8R8G8B8 and uEdge as the side of
// each square face.
IDirect3DCubeTexture9* Core::MVCreateCubeTexture(UINT uEdge, UINT uLevels) {
  IDirect3DCubeTexture9* pTexture = nullptr;
  m_hrLast = m_pDevice ? m_pDevice->CreateCubeTexture(uEdge, uLevels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture,
                                                      nullptr)
                       : E_FAIL;
  if (m_hrLast != S_OK) {
    MVLogLine(MV_LOG_ERROR, "[vantor][core]: Cube-Texture creation failed...");
    SafeRelease(pTexture);
    return nullptr;
  }
  return pTexture;
}

void Core::MVStretchRect(IDirect3DSurface9* pSource, const RECT* pSourceRect, IDirect3DSurface9* pDestination) {
  // The null destination rectangle means the whole surface, so the source part is scaled to fill
  // it with linear filtering. A null pSourceRect takes the whole source.
  m_hrLast = m_pDevice ? m_pDevice->StretchRect(pSource, pSourceRect, pDestination, nullptr, D3DTEXF_LINEAR) : E_FAIL;
  if (FAILED(m_hrLast)) MVLogLine(MV_LOG_ERROR, "[vantor][core]: Surface blit via stretch rect failed.");
}

// The numbers in the DX-call failure lines are fixed text, not __LINE__.
IDirect3DVertexShader9* Core::MVCreateVertexShader(const DWORD* pCode) {
  IDirect3DVertexShader9* pShader = nullptr;
  // Without a device the result is E_FAIL and takes the same logged path as a refused shader. On
  // success the caller owns the one reference.
  m_hrLast = m_pDevice ? m_pDevice->CreateVertexShader(pCode, &pShader) : E_FAIL;
  if (FAILED(m_hrLast)) {
    MVCoreDXCallFailed("vantor::Core::MVCreateVertexShader", 1785);
    return nullptr;
  }
  return pShader;
}

// Works like MVCreateVertexShader, including the null return on failure and the ownership of the
// result.
IDirect3DPixelShader9* Core::MVCreatePixelShader(const DWORD* pCode) {
  IDirect3DPixelShader9* pShader = nullptr;
  m_hrLast = m_pDevice ? m_pDevice->CreatePixelShader(pCode, &pShader) : E_FAIL;
  if (FAILED(m_hrLast)) {
    MVCoreDXCallFailed("vantor::Core::MVCreatePixelShader", 1869);
    return nullptr;
  }
  return pShader;
}

}  // namespace vantor
