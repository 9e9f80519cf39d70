// The engine object: start-up, the end of every frame, and the capture of frames and sound.
#include "engine/core/Engine.h"

#include <mmsystem.h>
#include <vfw.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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

// Leaves what a resize adds unfilled. Every byte of a capture buffer is written before it is
// read (a slot's sound for what the slot says it holds, the converted picture whole), and
// filling megabytes would cost the first frame the page faults of all of them.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using CaptureBytes = std::vector<BYTE, UnfilledAllocator<BYTE>>;

// One frame's capture: the locked capture surface's rows (four bytes a pixel, top row first)
// and the frame's sound, with the music's format when it changed. The surface stays locked
// until the capture thread has converted it; the main thread unlocks it before its next copy.
struct CaptureSlot {
  IDirect3DSurface9* pCopy = nullptr;  // the capture surface the picture is being copied into
  bool bPicture = false;
  const BYTE* pPixels = nullptr;  // while bPicture: the locked surface's first row
  int iPitch = 0;
  bool bFormat = false;
  WAVEFORMATEX Format = {};
  CaptureBytes CSound;
  int iSoundFrames = 0;
  uint64_t uSoundStart = 0;  // the tune's sample frame the sound begins at
  int iSoundValues = 0;      // sample values of all channels
  bool bSoundDecoded = false;

  void Clear() {
    pCopy = nullptr;
    bPicture = bFormat = false;
    pPixels = nullptr;
    iSoundFrames = 0;
    bSoundDecoded = false;
  }

  // The sound is decoded where it is written, off the frame's path; a tune change decodes
  // what is still owed first (Engine::DecodeOwedSound).
  void DecodeSound() {
    if (bSoundDecoded || iSoundFrames <= 0) return;
    MVMusicFillPCMAt(static_cast<unsigned int>(uSoundStart), CSound.data(), iSoundValues);
    bSoundDecoded = true;
  }
};

// The capture thread: converts each handed-over slot and makes its encoder calls in the
// frame's own order (picture, sound format, sound), slot after slot. Three slots: while the
// thread writes one, the main thread locks the picture of the next and fills the one after,
// and handing a slot over waits for the one before it, so one frame at most waits for the
// writer and a slow disk slows the demo down instead of filling memory. Slots handed over are
// numbered from 1 on, so the main thread knows when the surface a slot was read from is free
// again. Where no thread can be started the writes run on the caller.
class CaptureWriter {
 public:
  CaptureWriter(VideoEncoder* pEncoder, UINT uWidth, UINT uHeight, UINT uSoundBytes)
      : m_pEncoder(pEncoder),
        m_uWidth(uWidth),
        m_uHeight(uHeight),
        m_CFrame(static_cast<size_t>(uWidth) * uHeight * 3),
        m_pPending(nullptr),
        m_uSubmitted(0),
        m_uWritten(0),
        m_uNext(0),
        m_bStop(false),
        m_bFailed(false) {
    m_szFailedFile[0] = '\0';
    for (CaptureSlot& CSlot : m_CSlots) CSlot.CSound.resize(uSoundBytes);
    NoteFailure();  // the opening writes in Init may already have failed
    try {
      m_CThread = std::thread(&CaptureWriter::Run, this);
    } catch (const std::system_error&) {
    }
  }

  // Writes what was handed over, then ends the thread.
  ~CaptureWriter() {
    {
      std::lock_guard<std::mutex> CLock(m_CMutex);
      m_bStop = true;
    }
    m_CChanged.notify_all();
    if (m_CThread.joinable()) m_CThread.join();
  }

  // The slot the main thread fills next: never the one being written.
  CaptureSlot* Next() {
    CaptureSlot* pSlot = &m_CSlots[m_uNext];
    m_uNext = (m_uNext + 1) % kSlots;
    pSlot->Clear();
    return pSlot;
  }

  // Hands the slot to the thread once the one before it is written; the slot's number.
  uint64_t Submit(CaptureSlot* pSlot) {
    if (!m_CThread.joinable()) {
      Write(*pSlot);
      m_uWritten = ++m_uSubmitted;
      return m_uSubmitted;
    }
    std::unique_lock<std::mutex> CLock(m_CMutex);
    m_CChanged.wait(CLock, [this] { return m_pPending == nullptr; });
    m_pPending = pSlot;
    const uint64_t uNumber = ++m_uSubmitted;
    CLock.unlock();
    m_CChanged.notify_all();
    return uNumber;
  }

  // True once the slot of that number is written.
  bool Written(uint64_t uNumber) {
    std::lock_guard<std::mutex> CLock(m_CMutex);
    return m_uWritten >= uNumber;
  }
  void WaitWritten(uint64_t uNumber) {
    std::unique_lock<std::mutex> CLock(m_CMutex);
    m_CChanged.wait(CLock, [&] { return m_uWritten >= uNumber; });
  }
  // Waits until every slot handed over is written.
  void WaitIdle() { WaitWritten(m_uSubmitted); }

  // True once a write has failed, for every slot handed over before the last one.
  bool HasFailed() const { return m_bFailed.load(std::memory_order_acquire); }
  // The file the failed write was for, and why; read after HasFailed.
  const char* FailedFile() const { return m_szFailedFile; }
  VideoEncoder::Fault Fault() const { return m_eFault; }

 private:
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  void Run() {
    std::unique_lock<std::mutex> CLock(m_CMutex);
    for (;;) {
      m_CChanged.wait(CLock, [this] { return m_pPending != nullptr || m_bStop; });
      if (!m_pPending) return;  // stopping with nothing left
      CaptureSlot* pSlot = m_pPending;
      CLock.unlock();
      Write(*pSlot);
      CLock.lock();
      m_pPending = nullptr;
      ++m_uWritten;
      m_CChanged.notify_all();
    }
  }

  void Write(CaptureSlot& CSlot) {
    // A failed encoder drops everything; the file is closed already.
    if (HasFailed()) return;
    CSlot.DecodeSound();
    if (CSlot.bPicture) {
      MVConvertCaptureFrame(CSlot.pPixels, CSlot.iPitch, m_uWidth, m_uHeight, m_CFrame.data());
      m_pEncoder->AddVideoFrame(m_CFrame.data());
    }
    if (CSlot.bFormat) m_pEncoder->SetAudioFormat(CSlot.Format);
    if (CSlot.iSoundFrames > 0) m_pEncoder->AddAudioSamples(CSlot.CSound.data(), CSlot.iSoundFrames);
    NoteFailure();
  }

  void NoteFailure() {
    if (HasFailed() || m_pEncoder->IsWriting()) return;
    std::snprintf(m_szFailedFile, sizeof(m_szFailedFile), "%s", m_pEncoder->GetOutputName());
    m_eFault = m_pEncoder->GetFault();
    m_bFailed.store(true, std::memory_order_release);
  }

  VideoEncoder* m_pEncoder;
  const UINT m_uWidth;
  const UINT m_uHeight;
  static constexpr unsigned kSlots = 3;
  CaptureSlot m_CSlots[kSlots];
  CaptureBytes m_CFrame;  // the converted picture (capture thread)
  std::mutex m_CMutex;
  std::condition_variable m_CChanged;
  CaptureSlot* m_pPending;  // handed over and not yet written
  uint64_t m_uSubmitted;    // slots handed over
  uint64_t m_uWritten;      // slots written, in the order handed over
  unsigned m_uNext;         // main thread only
  bool m_bStop;
  std::atomic<bool> m_bFailed;
  char m_szFailedFile[MAX_PATH + 16];
  VideoEncoder::Fault m_eFault = VideoEncoder::Fault::kNone;
  std::thread m_CThread;  // last: it starts once everything above is made
};

Engine::Engine()
    : m_bShowFrameRate(false),
      m_pFont(nullptr),
      m_pEncoder(nullptr),
      m_pCaptureTextures(),
      m_pCaptureSurfaces(),
      m_uCaptureLockedAs(),
      m_wCaptureWidth(0),
      m_wCaptureHeight(0),
      m_pWriter(nullptr),
      m_pSlot(nullptr),
      m_pGrabbed(nullptr),
      m_uCaptureFrameRate(60),
      m_fCaptureClock(0.0f),
      m_uCaptureFrames(0),
      m_uAudioBufferBytes(0),
      m_AudioFormat(),
      m_bCaptureFailureReported(false),
      m_dwCaptureCodec(0),
      m_lCaptureQuality(ICQUALITY_DEFAULT),
      m_bTuneHookSet(false) {
  m_szCaptureFile[0] = '\0';
}

Engine::~Engine() {
  // The capture is written and its thread ended first: a failure reported now is still
  // reported once.
  if (m_pEncoder) FinishCapture();
  if (m_bTuneHookSet) MVMusicSetTuneChangeHook(nullptr, nullptr);
  delete TextureManager::GetInstance();
  delete MaterialManagerSingleton::GetInstance();
  ShaderManager::Shutdown(ShaderManager::GetShaderMap());  // deletes the map too
  delete m_pFont;
  m_pFont = nullptr;
  delete m_pEncoder;  // closes the last file
  m_pEncoder = nullptr;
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
    CompVars.fccHandler = m_dwCaptureCodec;
    CompVars.lQ = m_dwCaptureCodec ? m_lCaptureQuality : 0;
    if (ICCompressorChoose(hWindow, 0, nullptr, nullptr, &CompVars, nullptr)) {
      m_dwCaptureCodec = CompVars.fccHandler ? CompVars.fccHandler : mmioFOURCC('D', 'I', 'B', ' ');
      const D3DPRESENT_PARAMETERS Params = pCore->MVFillPresentParameters(CSettings, hWindow);
      if (!IsCaptureFormat(Params.BackBufferFormat)) {
        MVLogLine(MV_LOG_ERROR, "[vantor][engine]: Capture needs a 32-bit back buffer; no video is written.");
      } else {
        m_wCaptureWidth = static_cast<WORD>(Params.BackBufferWidth);
        m_wCaptureHeight = static_cast<WORD>(Params.BackBufferHeight);
        CreateCaptureSurfaces(pCore->GetDevice(), Params.BackBufferFormat);
        m_pEncoder = new AVIVideoEncoderVFW(60.0f, CompVars.fccHandler, CompVars.lQ);
        // The first file's name, for the failure below and for the capture's progress.
        std::snprintf(m_szCaptureFile, sizeof(m_szCaptureFile), "%s", m_pEncoder->GetOutputName());
        if (!m_pEncoder->IsWriting()) {
          // A capture asked for and impossible is a start-up failure, not a silent run
          // that renders the whole demo for nothing.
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
        m_AudioFormat = MVMusicGetFormat();
        m_uAudioBufferBytes = static_cast<UINT>(m_AudioFormat.nBlockAlign) * m_AudioFormat.nSamplesPerSec;
        m_pEncoder->SetAudioFormat(m_AudioFormat);
        MVMusicSetTuneChangeHook(&Engine::OnTuneChange, this);
        m_bTuneHookSet = true;
        // The sound stream is opened before the first frame, so that it needs no silence in
        // front: the sound handed over after each frame is that frame's own, from time 0 on.
        static const BYTE s_byNoSound = 0;
        m_pEncoder->AddAudioSamples(&s_byNoSound, 0);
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
    if (!CaptureFailed()) {
      CaptureFrame(pCore->GetDevice());
      CaptureAudio();
      // The frame before was copied behind its own draws, which came before this frame's:
      // reading it waits little. Handing over waits for the one before that, so a failure of
      // that one is known below.
      CaptureSlot* pBefore = m_pGrabbed;
      m_pGrabbed = m_pSlot;
      m_pSlot = nullptr;
      if (pBefore) HandOver(pBefore);
    }
    ReportCaptureFailure();
    AdvanceCaptureClock();
  }
}

void Engine::FinishCapture() {
  if (!m_pEncoder) return;
  if (m_pGrabbed) HandOver(m_pGrabbed);
  m_pGrabbed = nullptr;
  if (m_pSlot && (m_pSlot->pCopy || m_pSlot->bPicture || m_pSlot->bFormat || m_pSlot->iSoundFrames > 0))
    HandOver(m_pSlot);
  m_pSlot = nullptr;
  delete m_pWriter;  // writes what it was handed
  m_pWriter = nullptr;
  for (int i = 0; i < kCaptureSurfaces; ++i) UnlockCaptureSurface(i);
  ReportCaptureFailure();
}

CaptureSlot* Engine::Slot() {
  if (!m_pSlot) {
    if (!m_pWriter) m_pWriter = new CaptureWriter(m_pEncoder, m_wCaptureWidth, m_wCaptureHeight, m_uAudioBufferBytes);
    m_pSlot = m_pWriter->Next();
  }
  return m_pSlot;
}

bool Engine::CaptureFailed() const {
  // Without a thread the encoder is the main thread's alone.
  return m_pWriter ? m_pWriter->HasFailed() : !m_pEncoder->IsWriting();
}

void Engine::ReportCaptureFailure() {
  if (m_bCaptureFailureReported || !CaptureFailed()) return;
  m_bCaptureFailureReported = true;
  const char* pszFile = m_pWriter ? m_pWriter->FailedFile() : m_pEncoder->GetOutputName();
  const VideoEncoder::Fault eFault = m_pWriter ? m_pWriter->Fault() : m_pEncoder->GetFault();
  const std::string CFile = std::string("'") + pszFile + "'";
  std::string CText;
  switch (eFault) {
    case VideoEncoder::Fault::kRemoved:
      CText = "The capture file " + CFile +
              " was deleted (or its folder removed) while the capture ran; what was written is lost. The demo "
              "goes on without capture.";
      break;
    case VideoEncoder::Fault::kMoved:
      CText = "The capture file " + CFile +
              " is no longer there: it (or its folder) was moved or renamed while the capture ran. The file keeps "
              "what was written, where it went; the demo goes on without capture.";
      break;
    case VideoEncoder::Fault::kCodec: {
      std::string CCodec;
      for (int i = 0; i < 4; ++i) CCodec += static_cast<char>((m_dwCaptureCodec >> (8 * i)) & 0xFF);
      while (!CCodec.empty() && CCodec.back() == ' ') CCodec.pop_back();
      CText = "The codec " + CCodec + " refused the frames of the capture file " + CFile +
              ". The file keeps what was written; the demo goes on without capture.";
      break;
    }
    default:
      CText = "Writing the capture file " + CFile +
              " failed (is the disk full?). The file keeps what was written; the demo goes on without capture.";
  }
  MVLogLine(MV_LOG_ERROR, ("[vantor][engine]: " + CText).c_str());
  Morvek::GUI::CMVMessageBox CBox;
  CBox.Show(Morvek::Data::CMVString("Capture"), Morvek::Data::CMVString(CText.c_str()), Morvek::Data::CMVString(""),
            0);
}

bool Engine::CaptureFrame(IDirect3DDevice9* pDevice) {
  if (!m_pEncoder) return false;
  CaptureSlot* pSlot = Slot();
  pSlot->bPicture = false;
  pSlot->pCopy = nullptr;
  IDirect3DSurface9* pSurface = FreeCaptureSurface();
  if (!pSurface || !pDevice) return false;
  IDirect3DSurface9* pBackBuffer = nullptr;
  if (FAILED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer)) || !pBackBuffer) return false;
  if (SUCCEEDED(pDevice->GetRenderTargetData(pBackBuffer, pSurface))) pSlot->pCopy = pSurface;
  pBackBuffer->Release();
  return pSlot->pCopy != nullptr;
}

IDirect3DSurface9* Engine::FreeCaptureSurface() {
  auto Copying = [this](IDirect3DSurface9* pSurface) {
    return (m_pGrabbed && m_pGrabbed->pCopy == pSurface) || (m_pSlot && m_pSlot->pCopy == pSurface);
  };
  // One that holds nothing, else one whose slot is written.
  for (int i = 0; i < kCaptureSurfaces; ++i)
    if (m_pCaptureSurfaces[i] && !m_uCaptureLockedAs[i] && !Copying(m_pCaptureSurfaces[i]))
      return m_pCaptureSurfaces[i];
  int iOldest = -1;
  for (int i = 0; i < kCaptureSurfaces; ++i) {
    if (!m_uCaptureLockedAs[i]) continue;
    if (m_pWriter->Written(m_uCaptureLockedAs[i])) {
      UnlockCaptureSurface(i);
      return m_pCaptureSurfaces[i];
    }
    if (iOldest < 0 || m_uCaptureLockedAs[i] < m_uCaptureLockedAs[iOldest]) iOldest = i;
  }
  // Fewer surfaces than frames in flight: the frame before is handed over now (its surface
  // the only one left), and the oldest surface is waited for.
  if (iOldest < 0 && m_pGrabbed && m_pGrabbed->pCopy) {
    HandOver(m_pGrabbed);
    m_pGrabbed = nullptr;
    for (int i = 0; i < kCaptureSurfaces; ++i)
      if (m_uCaptureLockedAs[i]) iOldest = i;
  }
  if (iOldest < 0) return nullptr;
  m_pWriter->WaitWritten(m_uCaptureLockedAs[iOldest]);
  UnlockCaptureSurface(iOldest);
  return m_pCaptureSurfaces[iOldest];
}

void Engine::UnlockCaptureSurface(int iIndex) {
  if (!m_uCaptureLockedAs[iIndex]) return;
  m_uCaptureLockedAs[iIndex] = 0;
  m_pCaptureSurfaces[iIndex]->UnlockRect();
}

void Engine::HandOver(CaptureSlot* pSlot) {
  IDirect3DSurface9* pSurface = pSlot->pCopy;
  pSlot->pCopy = nullptr;
  D3DLOCKED_RECT Locked;
  // A read-only lock waits for the copy alone, not for the draws queued after it. The capture
  // thread converts the rows where they lie, so the main thread copies nothing.
  if (pSurface && SUCCEEDED(pSurface->LockRect(&Locked, nullptr, D3DLOCK_READONLY))) {
    pSlot->pPixels = static_cast<const BYTE*>(Locked.pBits);
    pSlot->iPitch = Locked.Pitch;
    pSlot->bPicture = true;
  }
  const uint64_t uNumber = m_pWriter->Submit(pSlot);
  for (int i = 0; pSlot->bPicture && i < kCaptureSurfaces; ++i)
    if (m_pCaptureSurfaces[i] == pSurface) m_uCaptureLockedAs[i] = uNumber;
}

void Engine::CaptureAudio() {
  if (!m_pEncoder || m_uAudioBufferBytes == 0 || m_uCaptureFrameRate == 0) return;
  CaptureSlot* pSlot = Slot();
  pSlot->iSoundFrames = 0;
  const WAVEFORMATEX Format = MVMusicGetFormat();
  if (Format.nChannels == 0 || Format.nBlockAlign == 0 || Format.nSamplesPerSec == 0) return;
  // A tune loaded after the start may have made the buffer anew in its own format: the
  // encoder converts it into the stream's.
  if (std::memcmp(&Format, &m_AudioFormat, sizeof(Format)) != 0) {
    m_AudioFormat = Format;
    pSlot->Format = Format;
    pSlot->bFormat = true;
  }
  // Whole sample frames from the frame number: each slice ends where the next begins.
  const uint64_t uStart = static_cast<uint64_t>(m_uCaptureFrames) * Format.nSamplesPerSec / m_uCaptureFrameRate;
  const uint64_t uEnd = static_cast<uint64_t>(m_uCaptureFrames + 1) * Format.nSamplesPerSec / m_uCaptureFrameRate;
  UINT uFrames = static_cast<UINT>(uEnd - uStart);
  const UINT uCapacity = m_uAudioBufferBytes / Format.nBlockAlign;
  if (uFrames > uCapacity) uFrames = uCapacity;
  if (uFrames == 0) return;
  pSlot->uSoundStart = uStart;
  pSlot->iSoundValues = static_cast<int>(uFrames * Format.nChannels);
  pSlot->iSoundFrames = static_cast<int>(uFrames);
}

void Engine::DecodeOwedSound() {
  if (!m_pWriter) return;  // no slot was made since the last capture finished
  m_pWriter->WaitIdle();
  if (m_pGrabbed) m_pGrabbed->DecodeSound();
  if (m_pSlot) m_pSlot->DecodeSound();
}

void Engine::OnTuneChange(void* pEngine) { static_cast<Engine*>(pEngine)->DecodeOwedSound(); }

void Engine::AdvanceCaptureClock() {
  ++m_uCaptureFrames;
  const double dClock = static_cast<double>(m_uCaptureFrames) * 1000.0 / static_cast<double>(m_uCaptureFrameRate);
  m_fCaptureClock = static_cast<float>(dClock);
  Morvek::Sound::CMVMusicPlayer::GetInstance().SetPos(static_cast<int>(dClock));
}

void Engine::CreateCaptureSurfaces(IDirect3DDevice9* pDevice, D3DFORMAT Format) {
  if (!pDevice) return;
  for (int i = 0; i < kCaptureSurfaces; ++i) {
    IDirect3DTexture9*& pTexture = m_pCaptureTextures[i];
    if (FAILED(pDevice->CreateTexture(m_wCaptureWidth, m_wCaptureHeight, 1, 0, Format, D3DPOOL_SYSTEMMEM, &pTexture,
                                      nullptr)) ||
        !pTexture) {
      pTexture = nullptr;
      continue;
    }
    if (FAILED(pTexture->GetSurfaceLevel(0, &m_pCaptureSurfaces[i]))) m_pCaptureSurfaces[i] = nullptr;
  }
  // Fewer serve as well, the main thread then waiting for the writer before each copy.
}

void Engine::ReleaseCaptureSurfaces() {
  for (int i = 0; i < kCaptureSurfaces; ++i) {
    UnlockCaptureSurface(i);
    if (m_pCaptureSurfaces[i]) m_pCaptureSurfaces[i]->Release();
    m_pCaptureSurfaces[i] = nullptr;
    if (m_pCaptureTextures[i]) m_pCaptureTextures[i]->Release();
    m_pCaptureTextures[i] = nullptr;
  }
}

}  // namespace vantor
