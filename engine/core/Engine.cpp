// The engine object: start-up, the end of every frame, and the capture of frames and sound.
#include "engine/core/Engine.h"

#include <mmsystem.h>
#include <vfw.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/Font2D.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/VideoEncoder.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVString.h"
#include "framework/gui/MVMessageBox.h"
#include "framework/sound/MVMusicPlayer.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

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
      m_pAudioBuffer(nullptr),
      m_uCaptureFrames(0),
      m_uAudioBufferBytes(0),
      m_AudioFormat(),
      m_bCaptureFailureReported(false) {
  m_szCaptureFile[0] = '\0';
}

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
        MVLogLine(MV_LOG_ERROR, "[vantor][engine]: Capture needs a 32-bit back buffer; no video is written.");
      } else {
        m_wCaptureWidth = static_cast<WORD>(Params.BackBufferWidth);
        m_wCaptureHeight = static_cast<WORD>(Params.BackBufferHeight);
        CreateCaptureSurfaces(pCore->GetDevice(), Params.BackBufferFormat);
        m_pEncoder = new AVIVideoEncoderVFW(60.0f, CompVars.fccHandler, CompVars.lQ);
        if (!m_pEncoder->IsWriting()) {
          // A capture asked for and impossible is a start-up failure, not a silent run
          // that renders the whole demo for nothing.
          std::snprintf(m_szCaptureFile, sizeof(m_szCaptureFile), "%s", m_pEncoder->GetOutputName());
          MVLogLine(
              MV_LOG_ERROR,
              (std::string("[vantor][engine]: Could not create the capture file '") + m_szCaptureFile + "'.").c_str());
          delete m_pEncoder;
          m_pEncoder = nullptr;
          ReleaseCaptureSurfaces();
          ICCompressorFree(&CompVars);
          return AVIERR_FILEOPEN;
        }
        m_pEncoder->SetSize(m_wCaptureWidth, m_wCaptureHeight);
        m_pFrameBuffer = new BYTE[static_cast<size_t>(m_wCaptureWidth) * m_wCaptureHeight * 4];
        m_AudioFormat = MVMusicGetFormat();
        m_uAudioBufferBytes = static_cast<UINT>(m_AudioFormat.nBlockAlign) * m_AudioFormat.nSamplesPerSec;
        m_pAudioBuffer = new BYTE[m_uAudioBufferBytes];
        m_pEncoder->SetAudioFormat(m_AudioFormat);
        // The sound stream is opened before the first frame, so that it needs no silence in
        // front: the sound handed over after each frame is that frame's own, from time 0 on.
        m_pEncoder->AddAudioSamples(m_pAudioBuffer, 0);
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
    // After a failed write the demo plays on at the capture clock, without grabbing.
    if (m_pEncoder->IsWriting()) {
      CaptureFrame(pCore->GetDevice());
      CaptureAudio();
    }
    if (!m_pEncoder->IsWriting() && !m_bCaptureFailureReported) {
      m_bCaptureFailureReported = true;
      const std::string CText = std::string("Writing the capture file '") + m_pEncoder->GetOutputName() +
                                "' failed (is the disk full?). The file keeps what was written; the demo goes on "
                                "without capture.";
      MVLogLine(MV_LOG_ERROR, ("[vantor][engine]: " + CText).c_str());
      Morvek::GUI::CMVMessageBox CBox;
      CBox.Show(Morvek::Data::CMVString("Capture"), Morvek::Data::CMVString(CText.c_str()),
                Morvek::Data::CMVString(""), 0);
    }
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
  if (!m_pEncoder || !m_pAudioBuffer || m_uCaptureFrameRate == 0) return;
  const WAVEFORMATEX Format = MVMusicGetFormat();
  if (Format.nChannels == 0 || Format.nBlockAlign == 0 || Format.nSamplesPerSec == 0) return;
  // A tune loaded after the start may have made the buffer anew in its own format: the
  // encoder converts it into the stream's.
  if (std::memcmp(&Format, &m_AudioFormat, sizeof(Format)) != 0) {
    m_AudioFormat = Format;
    m_pEncoder->SetAudioFormat(Format);
  }
  // Whole sample frames from the frame number: each slice ends where the next begins.
  const uint64_t uStart = static_cast<uint64_t>(m_uCaptureFrames) * Format.nSamplesPerSec / m_uCaptureFrameRate;
  const uint64_t uEnd = static_cast<uint64_t>(m_uCaptureFrames + 1) * Format.nSamplesPerSec / m_uCaptureFrameRate;
  UINT uFrames = static_cast<UINT>(uEnd - uStart);
  const UINT uCapacity = m_uAudioBufferBytes / Format.nBlockAlign;
  if (uFrames > uCapacity) uFrames = uCapacity;
  if (uFrames == 0) return;
  MVMusicFillPCMAt(static_cast<unsigned int>(uStart), m_pAudioBuffer, static_cast<int>(uFrames * Format.nChannels));
  m_pEncoder->AddAudioSamples(m_pAudioBuffer, static_cast<int>(uFrames));
}

void Engine::AdvanceCaptureClock() {
  ++m_uCaptureFrames;
  const double dClock = static_cast<double>(m_uCaptureFrames) * 1000.0 / static_cast<double>(m_uCaptureFrameRate);
  m_fCaptureClock = static_cast<float>(dClock);
  Morvek::Sound::CMVMusicPlayer::GetInstance().SetPos(static_cast<int>(dClock));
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
