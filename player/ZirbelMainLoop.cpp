// Engine start-up and the frame loop.
#include <windows.h>

#include <intrin.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVEntity.h"
#include "demosys/MVTimeLine.h"
#include "engine/core/D3DEnumeration.h"
#include "engine/core/Engine.h"
#include "engine/core/Font2D.h"
#include "engine/core/VideoEncoder.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/sound/MVMusicPlayer.h"
#include "framework/time/MVTimer.h"
#include "player/EditorLock.h"
#include "player/SettingsDialog.h"
#include "player/Zirbel.h"

using Morvek::Common::CMVSmartPtr;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::IEntity;

namespace {

// The page the two Direct3D failure boxes point to.
const char* const kDirectXFooter =
    "Please get the latest DirectX version (https://www.microsoft.com/directx) and keep your display drivers up to "
    "date.";

// Without a refresh rate from the display the frames are paced as at 60 Hz.
const UINT kDefaultRefreshRate = 60;

// The capture files so far with their sizes: the first one's name ("....01.avi") counted on
// to the first that is not there.
std::vector<std::pair<std::string, unsigned long long>> CaptureFiles(const char* pszFirst) {
  std::vector<std::pair<std::string, unsigned long long>> CFiles;
  const std::string CFirst(pszFirst ? pszFirst : "");
  const size_t uAt = CFirst.rfind(".01.avi");
  if (uAt == std::string::npos || uAt + 7 != CFirst.size()) return CFiles;
  for (int i = 1; i < 100; ++i) {
    char szSuffix[16];
    std::snprintf(szSuffix, sizeof(szSuffix), ".%02d.avi", i);
    const std::string CName = CFirst.substr(0, uAt) + szSuffix;
    // A file search reads the size without opening the file the writer holds unshared.
    WIN32_FIND_DATAA CFound;
    HANDLE hFind = FindFirstFileA(CName.c_str(), &CFound);
    if (hFind == INVALID_HANDLE_VALUE) break;
    FindClose(hFind);
    CFiles.emplace_back(CName, (static_cast<unsigned long long>(CFound.nFileSizeHigh) << 32) | CFound.nFileSizeLow);
  }
  return CFiles;
}

unsigned long long CaptureBytes(const char* pszFirst) {
  unsigned long long uTotal = 0;
  for (const auto& CFile : CaptureFiles(pszFirst)) uTotal += CFile.second;
  return uTotal;
}

}  // namespace

// A capture runs slower than real time: once a second of the wall clock, standard error says
// how far it is, on one line redrawn in place on a console, a line a second elsewhere (a log).
void CZirbel::ReportCaptureProgress(unsigned int uFrames, unsigned long& ulLastTick) {
  const unsigned long ulNow = GetTickCount();
  if (ulNow - ulLastTick < 1000) return;
  // Once the capture has stopped (its box said why) there is no progress to tell.
  if (m_CEngine.Get() && m_CEngine->m_bCaptureFailureReported) return;
  DWORD dwMode = 0;
  m_bProgressInPlace = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &dwMode) != FALSE;
  ulLastTick = ulNow;
  const int iTime = *m_pCurrentTimeLine->GetTime();
  const int iTotal = m_pCurrentTimeLine->GetInterval().GetEnd();
  const unsigned long long uBytes = m_CEngine.Get() ? CaptureBytes(m_CEngine->GetCaptureFileName()) : 0;
  // "\033[K" clears what a longer line before left at the end.
  std::fprintf(stderr, "%scapture: %d.%d s of %d.%d s, %u frames, %.1f MB written%s", m_bProgressInPlace ? "\r" : "",
               iTime / 1000, iTime % 1000 / 100, iTotal / 1000, iTotal % 1000 / 100, uFrames,
               static_cast<double>(uBytes) / 1048576.0, m_bProgressInPlace ? "\033[K" : "\n");
  std::fflush(stderr);
}

void CZirbel::ReportCaptureDone() {
  if (m_bProgressInPlace) std::fprintf(stderr, "\n");
  m_bProgressInPlace = false;
  if (!m_CEngine.Get() || !m_CEngine->m_pEncoder) return;
  std::string CFiles;
  unsigned long long uTotal = 0;
  for (const auto& CFile : CaptureFiles(m_CEngine->GetCaptureFileName())) {
    uTotal += CFile.second;
    char szSize[32];
    std::snprintf(szSize, sizeof(szSize), " (%.1f MB)", static_cast<double>(CFile.second) / 1048576.0);
    CFiles += (CFiles.empty() ? "" : ", ") + CFile.first + szSize;
  }
  if (CFiles.empty()) return;
  std::string CCodec = FourccText(m_CEngine->GetCaptureCodec());
  while (!CCodec.empty() && CCodec.back() == ' ') CCodec.pop_back();
  std::fprintf(stderr, "capture: wrote %s, %.1f MB in all, codec %s\n", CFiles.c_str(),
               static_cast<double>(uTotal) / 1048576.0, CCodec.c_str());
  std::fflush(stderr);
}

namespace {

const vantor::Color& WhiteText() {
  static const vantor::Color s_CWhite(1.0f, 1.0f, 1.0f, 1.0f);
  return s_CWhite;
}

}  // namespace

void CZirbel::InitEngine(bool bMultithreaded) {
  // A second start would release the device under every live texture and material: the
  // running engine stays.
  if (m_CEngine.Get()) return;
  vantor::D3DEnumeration CEnumeration;
  CEnumeration.m_uMinColorBits = 8;
  CEnumeration.m_uMinStencilBits = 8;
  CEnumeration.m_bUsesDepthBuffer = true;
  vantor::Core* pCore = vantor::Core::GetInstance();
  if (FAILED(pCore->MVPREINIT(&CEnumeration))) {
    m_CMessageBox.Show(CMVString("Error at init"), CMVString("Could not initialise DirectX"),
                       CMVString(kDirectXFooter), 0);
    return;
  }
  vantor::D3DDisplaySettings CSettings;
  CSettings.m_fAspect = 4.0f / 3.0f;
  if (!CEnumeration.ChooseDisplaySettings(CSettings, g_usRenderWidth, g_usRenderHeight)) {
    pCore->MVRelease();
    m_CMessageBox.Show(CMVString("Error at init"), CMVString("Display card's capabilities are not enough for this demo"),
                       CMVString("Could not find any suitable display setting for any adapter available."), 0);
    return;
  }
  CSettings.m_bWindowed = !g_byFullscreen;
  CSettings.m_fAspect = m_fAspectRatio;
  if (m_bShowSettingsDialog) {
    CSettingsDialog CDialog(&CEnumeration, CSettings, &m_CSettingsPicture, this);
    if (CDialog.Show() == 1)
      m_bRunning = false;
    else
      CSettings = CDialog.GetSettings();
  }
  // Without an engine nothing else holds the Direct3D object the enumeration made.
  if (!m_bRunning) {
    pCore->MVRelease();
    return;
  }
  g_byFullscreen = CSettings.m_bWindowed ? 0 : 1;
  // Full screen, the capture is the display mode's size, which for a -dim size no mode has is
  // another one; said once, or the capture's size would come as a surprise.
  const UINT uModeWidth = CSettings.m_FullscreenMode.Width, uModeHeight = CSettings.m_FullscreenMode.Height;
  if (m_bVideo && !CSettings.m_bWindowed && (uModeWidth != g_usRenderWidth || uModeHeight != g_usRenderHeight)) {
    const int iWidth = g_usRenderWidth, iHeight = g_usRenderHeight;
    const CMVString CText = Morvek::Data::MVFormat(
        "-video captures %dx%d, not %dx%d: full screen takes a display mode's size, and no mode is %dx%d "
        "(with -w the capture is %dx%d).",
        static_cast<int>(uModeWidth), static_cast<int>(uModeHeight), iWidth, iHeight, iWidth, iHeight, iWidth, iHeight);
    std::fprintf(stderr, "%s\n", CText.c_str());
    Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO, CText);
  }

  if (m_uExternalWindow) {
    m_CWindow.Attach(reinterpret_cast<HWND>(m_uExternalWindow));
  } else {
    const UINT uWidth = CSettings.m_bWindowed ? CSettings.m_uWindowWidth : CSettings.m_FullscreenMode.Width;
    const UINT uHeight = CSettings.m_bWindowed ? CSettings.m_uWindowHeight : CSettings.m_FullscreenMode.Height;
    m_CWindow.Create(static_cast<unsigned short>(uWidth), static_cast<unsigned short>(uHeight),
                     CSettings.m_bWindowed ? WS_SYSMENU : 0);
    m_CWindow.SetIcon(true);
    m_CWindow.SetIcon(false);
    if (CSettings.m_bWindowed) ShowWindow(m_CWindow.GetHandle(), SW_SHOW);
  }
  Morvek::Sound::CMVMusicPlayer& CMusic = Morvek::Sound::CMVMusicPlayer::GetInstance();
  const bool bMusicWasUp = CMusic.m_bInitialised;
  CMusic.Init(m_CWindow.GetHandle());
  if (!bMusicWasUp && MVMusicPlaysOnClock()) {
    // Said once where the user sees it, and kept in the log.
    const char* const pszNoSound = "No sound device: the music is not heard, and the demo runs on the system clock.";
    std::fprintf(stderr, "%s\n", pszNoSound);
    // A log that cannot be written does not stop the start.
    try {
      *Morvek::IO::CMVLog::GetInstance().GetInfoStream() << pszNoSound << "\r\n";
    } catch (const CMVException&) {
    }
  }
  pCore->SetAspect(CSettings.m_fAspect);
  if (!CSettings.m_bWindowed && !m_bDebug) m_CWindow.AddHandler(WM_SETCURSOR, &CZirbel::OnSetCursor);
  pCore->SetMultithreaded(bMultithreaded);
  if (m_bVideo) {
    // A fresh home has no folder for the capture: it is made, and said once.
    char szFolder[MAX_PATH + 16];
    if (AVIVideoEncoderVFW::MakeOutputFolder(szFolder, sizeof(szFolder))) {
      const CMVString CText = Morvek::Data::MVFormat("-video: made the folder %s for the capture.", szFolder);
      std::fprintf(stderr, "%s\n", CText.c_str());
      Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO, CText);
    }
  }
  m_CEngine = CMVSmartPtr<vantor::Engine>(new vantor::Engine());
  m_CEngine->SetCaptureCompressor(m_dwCodec, m_lCodecQuality);
  const HRESULT hrInit = m_CEngine->Init(m_CWindow.GetHandle(), CSettings, m_bVideo);
  if (hrInit == E_FAIL) {
    m_CEngine = CMVSmartPtr<vantor::Engine>();
    m_CMessageBox.Show(CMVString("Error at init"),
                       CMVString("Engine initialization failed. Try to update DirectX and your display drivers."),
                       CMVString("The DirectX retail version is available at https://www.microsoft.com/directx"), 0);
  } else if (FAILED(hrInit)) {
    // The capture file cannot be created: the player stops as for any engine that cannot start.
    CMVString CText;
    CText.Format("Could not create the capture file '%s'.", m_CEngine->GetCaptureFileName());
    m_CEngine = CMVSmartPtr<vantor::Engine>();
    m_CMessageBox.Show(CMVString("Error at init"), CText,
                       CMVString("-video writes tmp/bla.01.avi (then .02 and on) in your home directory: let the "
                                 "folder tmp there be one you may write in, or run without -video."),
                       0);
  }
}

long CZirbel::OnSetCursor(Morvek::GUI::CMVWindow&, long, long) {
  SetCursor(NULL);
  // The software device draws no cursor of its own, so the system's is the one to hide; a
  // box shown before the device exists dispatches this message too, which needs no device.
  ShowCursor(FALSE);
  return 1;
}

int CZirbel::MainLoop() {
  try {
    if (!g_hPlayerEvent) {
      g_hPlayerEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "WIBEX_player_event");
      if (!g_hPlayerEvent) {
        CMVString CText;
        CText.Format("Error opening WIBEX player event: %s", Morvek::Common::MVGetLastErrorString());
        throw CMVException(CText);
      }
    }
    vantor::Core* pCore = vantor::Core::GetInstance();
    UINT uRefreshRate = 0;
    if (pCore->GetPresentParameters().Windowed) {
      D3DDISPLAYMODE CMode = {};
      if (pCore->GetD3D() && SUCCEEDED(pCore->GetD3D()->GetAdapterDisplayMode(0, &CMode)))
        uRefreshRate = CMode.RefreshRate;
    } else {
      uRefreshRate = pCore->GetPresentParameters().FullScreen_RefreshRateInHz;
    }
    if (uRefreshRate == 0) uRefreshRate = kDefaultRefreshRate;
    const unsigned long long uPeriodMs = 1000 / uRefreshRate;
    const unsigned long long uFrequency = static_cast<unsigned long long>(Morvek::Time::MVGetTickFrequency());
    CMVString CTimeText;
    unsigned int uFrames = 0;
    unsigned long ulProgressTick = GetTickCount();

    for (;;) {
      if (m_CWindow.ProcessMessages() == 1 || !m_bRunning) break;
      if (GetAsyncKeyState(VK_ESCAPE) && !m_bEditorMode) m_bRunning = false;
      // The link's commands change the timeline ("setdemolength") and replace it ("reset",
      // "curtl"): it is read under the lock only.
      CEditorLock CLock(TakesEditorLock());
      if (!m_pCurrentTimeLine->IsRunning()) {
        if (m_bLoopDemo)
          Morvek::Sound::CMVMusicPlayer::GetInstance().SetPos(0);
        else if (!m_bEditorMode && !m_pReplyStream)
          // An editor's preview outlives whatever its commands do to the clock or the
          // timeline ("reset", "st" past the end, a shorter "setdemolength"): "quit" ends it.
          break;
      }
      if (m_pCurrentTimeLine->IsPaused() && !m_bVideo) {
        CLock.Release();
        Sleep(10);
        continue;
      }
      const unsigned long long uStart = __rdtsc();
      const bool bEditor = m_bEditorMode;
      m_CEngine->m_bShowFrameRate = bEditor;
      pCore->MVBeginRender(true);
      m_pCurrentTimeLine->Update(false);
      CTimeText.Format("%d", *m_pCurrentTimeLine->GetTime());
      if (bEditor && m_CEngine->m_pFont)
        m_CEngine->m_pFont->DrawText(static_cast<float>(pCore->GetPresentParameters().BackBufferWidth) - 100.0f, 20.0f,
                                     WhiteText(), CTimeText.c_str(), 8);
      m_CEngine->EndFrame();
      // The moment a picture is shown, with its demo time: what a viewer sees of the pace.
      OutputDebugStringA(Morvek::Data::MVFormat("Frame: %d\r\n", m_pCurrentTimeLine->GetPosition()).c_str());
      ++uFrames;
      if (m_bVideo) ReportCaptureProgress(uFrames, ulProgressTick);
      const unsigned long long uEnd = __rdtsc();
      // A frequency the calibration could not measure leaves the pacing to the period alone.
      const unsigned long long uElapsedMs = uFrequency > 0 ? (uEnd - uStart) * 1000ull / uFrequency : 0;
      // Outside editor mode only the frame itself is kept apart from the link's commands; they
      // need not wait for the pacing sleep too.
      if (!bEditor) CLock.Release();
      if (uElapsedMs < uPeriodMs) Sleep(static_cast<DWORD>(uPeriodMs - uElapsedMs));
    }
    m_bRunning = false;
  } catch (const CMVException& e) {
    // The box says the demo was cut short; the status says so to whoever started the player.
    m_iExitStatus = MV_EXIT_FAILURE;
    m_CMessageBox.Show(CMVString("Zirbel.W32"), CMVString(e.What()), CMVString("An exception occurred. Terminating."), 2);
  } catch (...) {
    m_iExitStatus = MV_EXIT_FAILURE;
    m_CMessageBox.Show(CMVString("Zirbel.W32"),
                       CMVString("Due to incompetence the reason of the crash could not be evaluated. We are happy "
                                 "that you chose Morvek though. Have a nicer day."),
                       CMVString("An exception occurred. Terminating."), 2);
  }
  return 0;
}

IEntity* CZirbel::GetEntity(int iIndex, const CMVString& CTypeFilter) { return GetEntityAt(iIndex, CTypeFilter); }

IEntity* CZirbel::GetEntity(int iIndex) { return GetEntity(iIndex, CMVString("")); }
