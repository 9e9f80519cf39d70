// The engine object: start-up, the end of every frame, and the capture of frames and sound.
#include "engine/core/Engine.h"

#include <mmsystem.h>
#include <vfw.h>

#include <cstdint>
#include <cstring>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/Font2D.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/VideoEncoder.h"
#include "engine/core/mvcore.h"
#include "framework/sound/MVMusicPlayer.h"

namespace vantor {

namespace {

// The conversion reads four bytes per pixel as B, G, R and an unused byte.
bool IsCaptureFormat(D3DFORMAT Format) { return Format == D3DFMT_A8R8G8B8 || Format == D3DFMT_X8R8G8B8; }

uint64_t Load64(const BYTE* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
void Store64(BYTE* p, uint64_t v) { std::memcpy(p, &v, sizeof(v)); }

}  // namespace

void MVConvertCaptureFrame(const BYTE* pSource, int iPitch, UINT uWidth, UINT uHeight, BYTE* pDestination) {
  BYTE* pOut = pDestination;
  for (UINT y = uHeight; y-- > 0;) {
    const BYTE* pIn = pSource + static_cast<ptrdiff_t>(y) * iPitch;
    UINT x = 0;
    // Eight pixels a step: four 64-bit words of two BGRX pixels give three words of BGR.
    for (; x + 8 <= uWidth; x += 8, pIn += 32, pOut += 24) {
      const uint64_t mask = 0x0000000000FFFFFFull;
      uint64_t q[4];
      for (int i = 0; i < 4; ++i) {
        const uint64_t v = Load64(pIn + i * 8);
        q[i] = (v & mask) | ((v >> 8) & (mask << 24));  // 48 bits: pixel 2i, then 2i + 1
      }
      Store64(pOut, q[0] | (q[1] << 48));
      Store64(pOut + 8, (q[1] >> 16) | (q[2] << 32));
      Store64(pOut + 16, (q[2] >> 32) | (q[3] << 16));
    }
    for (; x < uWidth; ++x, pIn += 4, pOut += 3) {
      pOut[0] = pIn[0];
      pOut[1] = pIn[1];
      pOut[2] = pIn[2];
    }
  }
}

Engine::Engine()
    : m_bShowFrameRate(false),
      m_pFont(nullptr),
      m_pEncoder(nullptr),
      m_pCaptureTexture(nullptr),
      m_pCaptureSurface(nullptr),
      m_wCaptureWidth(0),
      m_wCaptureHeight(0),
      m_pFrameBuffer(nullptr),
      m_uCaptureFrameRate(60),
      m_fCaptureClock(0.0f),
      m_pAudioBuffer(nullptr) {}

Engine::~Engine() {
  delete TextureManager::GetInstance();
  delete MaterialManagerSingleton::GetInstance();
  ShaderManager::Shutdown(ShaderManager::GetShaderMap());  // deletes the map too
  delete m_pFont;
  m_pFont = nullptr;
  delete m_pEncoder;  // closes the last file
  m_pEncoder = nullptr;
  delete[] m_pFrameBuffer;
  m_pFrameBuffer = nullptr;
  delete[] m_pAudioBuffer;
  m_pAudioBuffer = nullptr;
  Core::GetInstance()->MVRelease();
  ReleaseCaptureSurfaces();
}

HRESULT Engine::Init(HWND hWindow, const D3DDisplaySettings& CSettings, bool bCapture) {
  Core* pCore = Core::GetInstance();
  if (FAILED(pCore->MVCreateDevice(hWindow, CSettings))) {
    pCore->MVRelease();
    return E_FAIL;
  }

  if (bCapture) {
    COMPVARS CompVars;
    std::memset(&CompVars, 0, sizeof(CompVars));
    CompVars.cbSize = 64;
    CompVars.dwFlags = ICMF_COMPVARS_VALID;
    CompVars.fccType = ICTYPE_VIDEO;
    if (ICCompressorChoose(hWindow, 0, nullptr, nullptr, &CompVars, nullptr)) {
      const D3DPRESENT_PARAMETERS Params = pCore->MVFillPresentParameters(CSettings, hWindow);
      if (!IsCaptureFormat(Params.BackBufferFormat)) {
        MVCoreErrorLine("[vantor][engine]: Capture needs a 32-bit back buffer; no video is written.");
      } else {
        m_wCaptureWidth = static_cast<WORD>(Params.BackBufferWidth);
        m_wCaptureHeight = static_cast<WORD>(Params.BackBufferHeight);
        CreateCaptureSurfaces(pCore->m_pDevice, Params.BackBufferFormat);
        m_pEncoder = new AVIVideoEncoderVFW(60.0f, CompVars.fccHandler, CompVars.lQ);
        m_pEncoder->SetSize(m_wCaptureWidth, m_wCaptureHeight);
        m_pFrameBuffer = new BYTE[static_cast<size_t>(m_wCaptureWidth) * m_wCaptureHeight * 4];
        const WAVEFORMATEX Format = MVMusicGetFormat();
        m_pAudioBuffer = new BYTE[static_cast<size_t>(Format.nBlockAlign) * Format.nSamplesPerSec];
        m_pEncoder->SetAudioFormat(Format);
      }
      ICCompressorFree(&CompVars);
    }
  }

  m_pFont = new Font2D();
  const UINT uDisplayHeight = CSettings.m_bWindowed ? CSettings.m_WindowedMode.Height : CSettings.m_FullscreenMode.Height;
  m_pFont->Init("Arial", static_cast<int>(uDisplayHeight / 60), 0, 1.0f);

  ShaderManager::Init(ShaderManager::GetShaderMap());
  return S_OK;
}

void Engine::EndFrame() {
  Core* pCore = Core::GetInstance();
  if (m_bShowFrameRate && m_pFont)
    m_pFont->DrawText(5.0f, 5.0f, Color(1.0f, 1.0f, 1.0f, 1.0f), m_CTimer.GetFpsText(), 9);
  pCore->MVEndRender(true);
  if (m_bShowFrameRate) m_CTimer.Tick();
  if (m_pEncoder) {
    CaptureFrame(pCore->m_pDevice);
    CaptureAudio();
    AdvanceCaptureClock();
  }
}

bool Engine::CaptureFrame(IDirect3DDevice9* pDevice) {
  if (!m_pCaptureSurface || !pDevice) return false;
  IDirect3DSurface9* pBackBuffer = nullptr;
  if (FAILED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer)) || !pBackBuffer) return false;
  bool bConverted = false;
  if (SUCCEEDED(pDevice->GetRenderTargetData(pBackBuffer, m_pCaptureSurface))) {
    D3DLOCKED_RECT Locked;
    if (SUCCEEDED(m_pCaptureSurface->LockRect(&Locked, nullptr, D3DLOCK_READONLY))) {
      MVConvertCaptureFrame(static_cast<const BYTE*>(Locked.pBits), Locked.Pitch, m_wCaptureWidth, m_wCaptureHeight,
                            m_pFrameBuffer);
      m_pCaptureSurface->UnlockRect();
      bConverted = true;
    }
  }
  pBackBuffer->Release();
  if (!bConverted) return false;
  m_pEncoder->AddVideoFrame(m_pFrameBuffer);
  return true;
}

void Engine::CaptureAudio() {
  if (!(m_fCaptureClock > 0.0f) || !m_pEncoder || !m_pAudioBuffer) return;
  const int iEnd = static_cast<int>(m_fCaptureClock);
  int iStart = static_cast<int>(m_fCaptureClock - 1000.0f / static_cast<float>(m_uCaptureFrameRate));
  if (iStart < 0) iStart = 0;
  if (iEnd <= 0) return;
  const WAVEFORMATEX Format = MVMusicGetFormat();
  if (Format.nChannels == 0) return;
  unsigned int uCount = static_cast<unsigned int>(iEnd - iStart) * Format.nSamplesPerSec * Format.nChannels / 1000u;
  // The buffer holds one second; a slice never needs more.
  const unsigned int uCapacity = static_cast<unsigned int>(Format.nBlockAlign) * Format.nSamplesPerSec /
                                 (Format.wBitsPerSample > 8 ? Format.wBitsPerSample / 8u : 1u);
  if (uCount > uCapacity) uCount = uCapacity;
  MVMusicFillPCM(m_pAudioBuffer, static_cast<int>(uCount));
  m_pEncoder->AddAudioSamples(m_pAudioBuffer, static_cast<int>(uCount / Format.nChannels));
}

void Engine::AdvanceCaptureClock() {
  m_fCaptureClock += 1000.0f / static_cast<float>(m_uCaptureFrameRate);
  Morvek::Sound::CMVMusicPlayer::GetInstance().SetPos(static_cast<int>(m_fCaptureClock));
}

void Engine::CreateCaptureSurfaces(IDirect3DDevice9* pDevice, D3DFORMAT Format) {
  if (!pDevice) return;
  if (FAILED(pDevice->CreateTexture(m_wCaptureWidth, m_wCaptureHeight, 1, 0, Format, D3DPOOL_SYSTEMMEM,
                                    &m_pCaptureTexture, nullptr)) ||
      !m_pCaptureTexture) {
    m_pCaptureTexture = nullptr;
    return;
  }
  if (FAILED(m_pCaptureTexture->GetSurfaceLevel(0, &m_pCaptureSurface))) m_pCaptureSurface = nullptr;
}

void Engine::ReleaseCaptureSurfaces() {
  if (m_pCaptureSurface) m_pCaptureSurface->Release();
  m_pCaptureSurface = nullptr;
  if (m_pCaptureTexture) m_pCaptureTexture->Release();
  m_pCaptureTexture = nullptr;
}

}  // namespace vantor
