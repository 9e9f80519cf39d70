// Player start-up (the command source, the run) and shutdown; the command line is
// ZirbelOptions.cpp's.
#include <windows.h>
#include <vfw.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVEntity.h"
#include "demosys/MVPluginFactory.h"
#include "demosys/MVTimeLine.h"
#include "engine/core/Engine.h"
#include "framework/Data/Serialization/MVContextManager.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVPath.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/io/MVIRARStream.h"
#include "framework/io/MVStreamDispatcher.h"
#include "framework/net/MVServer.h"
#include "framework/net/MVSocket.h"
#include "framework/sound/MVMusicPlayer.h"
#include "player/GlobalModifier.h"
#include "player/Zirbel.h"

using Morvek::Common::CMVPath;
using Morvek::Common::CMVSmartPtr;
using Morvek::Data::CMVArray;
using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::CMVStreamDispatcher;
using Morvek::DemoSys::CMVTimeLine;
using Morvek::IO::CMVLog;

BYTE g_byFullscreen = 1;
unsigned short g_usRenderWidth = 640;
unsigned short g_usRenderHeight = 480;
CRITICAL_SECTION g_CEditorModeSection;
HANDLE g_hPlayerEvent = NULL;

void MVPureCallHandler() { throw CMVException("Pure virtual function call!"); }

namespace {

// The map mvscript writes beside a script, for the error lines' source lines: the plain file
// pszName on disk, or with null the archive's member "script.txt.map" (the dispatcher's source,
// whose current stream is then closed). A map that is missing, unreadable or refused leaves
// the map empty and writes no error line.
void LoadScriptMap(CScriptMap& CMap, const char* pszName, size_t uScriptSize) {
  // A map runs to some tens of bytes a line: anything larger is no map of a script.
  const DWORD kMaxMap = 64u << 20;
  std::string CText;
  if (pszName) {
    HANDLE hFile = CreateFileA(pszName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    const DWORD dwSize = GetFileSize(hFile, nullptr);
    DWORD dwRead = 0;
    if (dwSize != INVALID_FILE_SIZE && dwSize <= kMaxMap) {
      CText.resize(dwSize);
      if (dwSize && (!ReadFile(hFile, &CText[0], dwSize, &dwRead, nullptr) || dwRead != dwSize)) CText.clear();
    }
    CloseHandle(hFile);
  } else {
    CMVStreamDispatcher& CDispatcher = CMVStreamDispatcher::GetInstance();
    CDispatcher.Open("script.txt.map");
    if (CDispatcher.GetMemberState() == Morvek::IO::CMVIRARStream<char>::MV_MEMBER_READ && CDispatcher.GetData() &&
        CDispatcher.GetSize() > 0 && static_cast<DWORD>(CDispatcher.GetSize()) <= kMaxMap)
      CText.assign(CDispatcher.GetData(), static_cast<size_t>(CDispatcher.GetSize()));
    CDispatcher.Close();
  }
  CMap.Load(CText, uScriptSize);
}

// An empty file cannot be mapped, so opening it fails like a missing one; this tells the two
// apart for the message.
bool IsEmptyFile(const char* pszName) {
  HANDLE hFile = CreateFileA(pszName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  const DWORD dwSize = GetFileSize(hFile, nullptr);
  CloseHandle(hFile);
  return dwSize == 0;
}

// Why "script.txt" just opened from an archive gives nothing to play, or empty when it does.
// CWhere names the archive in the text ("the archive 'x.rar'", "the data pack of 'prog'").
CMVString ArchiveScriptProblem(const CMVStreamDispatcher& CDispatcher, const CMVString& CWhere) {
  CMVString CText;
  switch (CDispatcher.GetMemberState()) {
    case Morvek::IO::CMVIRARStream<char>::MV_MEMBER_MISSING:
      CText.Format("There is no demo to play: %s holds no 'script.txt'.", CWhere.c_str());
      break;
    case Morvek::IO::CMVIRARStream<char>::MV_MEMBER_DAMAGED:
      CText.Format("The 'script.txt' in %s is damaged and cannot be read.", CWhere.c_str());
      break;
    default:
      if (CDispatcher.GetSize() == 0)
        CText.Format("The 'script.txt' in %s is empty: there is nothing to play.", CWhere.c_str());
      break;
  }
  return CText;
}

// The program's own file, at any length of path.
CMVString ProgramFileName() {
  CMVArray<char> CBuffer;
  CBuffer.resize(4096, '\0');
  DWORD dwLength = GetModuleFileNameA(NULL, CBuffer.data(), static_cast<DWORD>(CBuffer.size()));
  if (dwLength == 0) return CMVString("");
  return CMVString(CBuffer.data());
}

}  // namespace

CZirbel::CZirbel()
    : m_pContextManager(&Morvek::Data::Serialization::CMVContextManager::GetInstance()),
      m_bScriptRunning(false),
      m_bShowSettingsDialog(false),
      m_uExternalWindow(0),
      m_CWindow(GetModuleHandleA(NULL)),
      m_bRunning(true),
      m_pReplyStream(nullptr),
      m_pCommandStream(nullptr),
      m_bAutoReply(true),
      m_pSelectedEntity(nullptr),
      m_pSelectedAnimatable(nullptr),
      m_pCurrentTimeLine(nullptr),
      m_bDebug(false),
      m_bEditorMode(false),
      m_bLoopDemo(false),
      m_fAspectRatio(4.0f / 3.0f),
      m_bVideo(false),
      m_dwCodec(0),
      m_lCodecQuality(ICQUALITY_DEFAULT),
      m_bProgressInPlace(false),
      m_iExitStatus(MV_EXIT_OK),
      m_bShutDown(false),
      m_uErrorLinesBefore(Morvek::IO::MVTaggedErrorLines()),
      m_uDroppedLinesBefore(Morvek::IO::MVDroppedErrorLines()) {
  m_szSourceKind[0] = '\0';
  m_szSourceName[0] = '\0';
  CMVTimeLine* pDefault = new CMVTimeLine();
  m_CDefaultTimeLine = CMVSmartPtr<CMVTimeLine>(pDefault);
  m_CTimeLines.push_back(pDefault);
  m_pCurrentTimeLine = pDefault;
  InitializeCriticalSection(&g_CEditorModeSection);
  BuildCommandTable();
  m_CContext = m_pContextManager->CreateContext(CMVString("text"));
  m_CStartDirectory = CMVPath::GetCurrentDirectory();
  // "setcurdir" moves where a script's media come from, not where the logs go.
  Morvek::IO::MVSetLogFolder(m_CStartDirectory);
  m_CPluginDirectory = m_CStartDirectory + CMVString("\\Plugins");
  // The report waits for the processor's measurement (started before WinMain), so it is
  // not made for a channel that drops it; "-dbg" writes it once the debug file is open.
  if (!CMVLog::GetInstance().DebugDiscards())
    Morvek::Common::MVWriteSystemInfo(*CMVLog::GetInstance().GetDebugStream());
  _sPluginInfo CInternal;
  CInternal.m_pFactory = MVGetBuiltInPluginFactory();
  CInternal.m_CFileName = "<internal>";
  if (CInternal.m_pFactory) m_CPlugins.push_back(CInternal);
}

CZirbel::~CZirbel() {
  // Nothing may escape a destructor; Shutdown's own failures are logged by the exceptions.
  try {
    Shutdown();
  } catch (...) {
  }
  m_CSettingsPicture.Release();
}

void CZirbel::ShowBox(const CMVString& CText) { m_CMessageBox.Show(CMVString(""), CText, CMVString(""), 0); }

void CZirbel::ShowUsage() {
  CMVString CUsage;
  CUsage.Format("Usage: %s %s", ProgramFileName().c_str(), GetUsageText());
  MessageBoxA(GetDesktopWindow(), CUsage.c_str(), "Demosystem options", MB_OK);
}

void CZirbel::ShowSourceProblem() {
  ShowBox(m_CSourceProblem);
  *CMVLog::GetInstance().GetErrorStream() << m_CSourceProblem << "\r\n";
}

int CZirbel::OpenCommandSource() {
  CMVStreamDispatcher& CDispatcher = CMVStreamDispatcher::GetInstance();
  m_CSourceProblem = CMVString("");
  m_CSourceError = CMVString("");
  if (CMVString(m_szSourceKind) == "FILE") {
    CMVArray<char> CLower;
    CLower.assign(m_szSourceName, m_szSourceName + std::strlen(m_szSourceName) + 1);
    Morvek::Data::MVToLower(CLower.data());
    const CMVString CName(CLower.data());
    try {
      const bool bArchive = CName.Find(".rar") >= 0;
      if (bArchive) {
        CDispatcher.Init(CName.c_str(), CMVStreamDispatcher::MV_SOURCE_RAR_FILE, 0);
        CDispatcher.Open("script.txt");
        m_CSourceProblem = ArchiveScriptProblem(CDispatcher, MVFormat("the archive '%s'", m_szSourceName));
      } else {
        CDispatcher.Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
        CDispatcher.Open(CName.c_str());
      }
      const size_t uScriptSize = static_cast<size_t>(std::max(CDispatcher.GetSize(), 0));
      m_CCommandStreamOwner = CDispatcher.GetStream();
      if (m_CSourceProblem.IsEmpty())
        LoadScriptMap(m_CScriptMap, bArchive ? nullptr : (std::string(CName.c_str()) + ".map").c_str(), uScriptSize);
    } catch (const CMVException& e) {
      // A script or archive that cannot be opened is an invalid "-i", not a crash; an empty
      // script cannot be mapped either, and is said as what it is.
      m_CCommandStreamOwner = CMVSmartPtr<Morvek::IO::IMVIStream<char>>();
      m_CSourceError.Format("'%s' cannot be opened: %s", m_szSourceName, e.What());
      if (IsEmptyFile(CName.c_str()))
        m_CSourceProblem.Format("The script '%s' is empty: there is nothing to play.", m_szSourceName);
    }
    if (!m_CSourceProblem.IsEmpty()) m_CCommandStreamOwner = CMVSmartPtr<Morvek::IO::IMVIStream<char>>();
    m_pCommandStream = m_CCommandStreamOwner.Get();
    m_pReplyStream = nullptr;
  } else if (CMVString(m_szSourceKind) == "NET") {
    long long llPort = ReadOptionDecimal(m_szSourceName);
    if (llPort <= 0 || llPort > 65535) {
      m_CSourceError.Format("The port '%s' is no number from 1 to 65535.", m_szSourceName);
      return 1;
    }
    Morvek::Net::CMVWinSock::GetInstance()->Startup();
    Morvek::IO::CMVIOServerSocketStream* pSocket = nullptr;
    try {
      pSocket = new Morvek::IO::CMVIOServerSocketStream(static_cast<int>(llPort));
    } catch (const CMVException&) {
      // Another player (or program) waiting on the port is the usual cause: say that, not
      // the socket call's text.
      if (WSAGetLastError() != WSAEADDRINUSE) throw;
      m_CSourceProblem.Format("Port %d is in use: another program, perhaps another player waiting for its editor, "
                              "listens on it.",
                              static_cast<int>(llPort));
      m_iExitStatus = MV_EXIT_FAILURE;
      return 1;
    }
    m_CCommandStreamOwner = CMVSmartPtr<Morvek::IO::IMVIStream<char>>(pSocket);
    m_pCommandStream = pSocket;
    m_pReplyStream = pSocket;
    CDispatcher.Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
  } else {
    const CMVString CProgram = ProgramFileName();
    try {
      if (!m_CProgramFile.IsOpen()) {
        m_CProgramFile.SetDesiredAccess(GENERIC_READ);
        m_CProgramFile.Open(CProgram);
      }
      int iArchiveSize = 0;
      const char* pArchive =
          CMVStreamDispatcher::FindDataPack(m_CProgramFile.GetView(), m_CProgramFile.GetSize(), &iArchiveSize);
      const CMVString CWhere = MVFormat("the data pack of '%s'", CProgram.c_str());
      if (pArchive) {
        CDispatcher.Init(pArchive, CMVStreamDispatcher::MV_SOURCE_RAR_MEMORY, iArchiveSize);
        CDispatcher.Open("script.txt");
        m_CSourceProblem = ArchiveScriptProblem(CDispatcher, CWhere);
        const size_t uScriptSize = static_cast<size_t>(std::max(CDispatcher.GetSize(), 0));
        m_CCommandStreamOwner = CDispatcher.GetStream();
        if (m_CSourceProblem.IsEmpty()) LoadScriptMap(m_CScriptMap, nullptr, uScriptSize);
        if (!m_CSourceProblem.IsEmpty()) m_CCommandStreamOwner = CMVSmartPtr<Morvek::IO::IMVIStream<char>>();
        m_pCommandStream = m_CCommandStreamOwner.Get();
      } else if (const int iLength =
                     CMVStreamDispatcher::ReadPackLength(m_CProgramFile.GetView(), m_CProgramFile.GetSize())) {
        // A file cut short ends inside its pack: its last bytes then read as a length no file
        // of its size can hold, a number that would tell the user nothing.
        if (iLength < 0 || iLength > m_CProgramFile.GetSize() - 4)
          m_CSourceProblem.Format("There is no demo to play: %s is cut short: the program file does not end with the "
                                  "pack's length, as a copy or download that stopped early leaves it.",
                                  CWhere.c_str());
        else
          m_CSourceProblem.Format("There is no demo to play: %s is damaged (its length field says %d bytes, "
                                  "which do not lead to an archive).",
                                  CWhere.c_str(), iLength);
      }
    } catch (const CMVException& e) {
      // A program file that cannot be read carries no data pack.
      m_CSourceProblem.Format("There is no demo to play: the program file '%s' cannot be read: %s", CProgram.c_str(),
                              e.What());
    }
  }
  return m_pCommandStream ? 0 : 1;
}

void CZirbel::DumpArchive() {
  // The file is created first, as before, so that a program without a pack leaves an empty
  // demo.rar; a write that fails removes what was written, so no cut archive stays behind.
  Morvek::IO::CMVOFStream<char>* pOut = nullptr;
  try {
    pOut = new Morvek::IO::CMVOFStream<char>(CMVString("demo.rar"), 6);
    if (!m_CProgramFile.IsOpen()) {
      m_CProgramFile.SetDesiredAccess(GENERIC_READ);
      m_CProgramFile.Open(ProgramFileName());
    }
    int iArchiveSize = 0;
    const char* pArchive =
        CMVStreamDispatcher::FindDataPack(m_CProgramFile.GetView(), m_CProgramFile.GetSize(), &iArchiveSize);
    int iWritten = 0;
    if (pArchive && iArchiveSize > 0) {
      iWritten = pOut->Write(pArchive, iArchiveSize);
      if (iWritten != iArchiveSize)
        throw CMVException(MVFormat("Error writing to file 'demo.rar' : '%d of %d bytes written'", iWritten,
                                    iArchiveSize));
    }
    const CMVString CName(pOut->GetFileName());
    pOut->Close();
    delete pOut;
    pOut = nullptr;
    if (!pArchive || iArchiveSize <= 0) return;
    CMVString CText;
    CText.Format("Dumped %s. %d bytes written.", CName.c_str(), iWritten);
    ShowBox(CText);
  } catch (const CMVException& e) {
    if (pOut) {
      try {
        pOut->Close();
      } catch (const CMVException&) {
      }
      delete pOut;
      DeleteFileA("demo.rar");
    }
    CMVString CText;
    CText.Format("Could not dump the data pack to demo.rar: %s", e.What());
    *CMVLog::GetInstance().GetErrorStream() << CText << "\r\n";
    ShowBox(CText);
    m_iExitStatus = MV_EXIT_DUMP_FAILED;
  }
}

int CZirbel::Run() {
  if (!m_pCommandStream && OpenCommandSource() != 0) {
    if (m_CSourceProblem.IsEmpty()) {
      // A plain player without "-i": name what is missing, then the ways to give a demo.
      m_CSourceProblem = CMVString(
          "There is no demo to play: this program carries no data pack, and no script, archive or editor port was "
          "given with -i.");
      ShowSourceProblem();
      ShowUsage();
    } else {
      ShowSourceProblem();
    }
    return MV_EXIT_NO_DEMO;
  }
  const bool bSeekable = dynamic_cast<Morvek::IO::IMVSeekableStream*>(m_pCommandStream) != nullptr;
  InitEngine(!bSeekable);
  // Cancel in the settings dialog is the user's choice; an engine that did not start is not.
  if (!m_bRunning) return m_iExitStatus;
  if (!m_CEngine.Get()) return MV_EXIT_ENGINE;
  if (!m_pReplyStream) LoadPlugins();

  CGlobalModifier CGlobal;
  CGlobal.SetName(CMVString("$global"));
  CGlobal.m_pPlayer = this;
  CMVComplex CGlobalComplex;
  CGlobalComplex.SetName(CMVString("__global__"));
  m_CComplexes.insert(m_CComplexes.begin(), &CGlobalComplex);
  m_pRunComplex = &CGlobalComplex;
  m_pRunGlobal = &CGlobal;
  CGlobalComplex.AddEntity(&CGlobal);
  CGlobalComplex.UpdateEvaluationOrder();

  // The listener may use both locals until it has ended: end it before they go, on every
  // way out of Run.
  struct CLocalsGuard {
    CZirbel* m_pPlayer;
    CMVComplex* m_pComplex;
    CGlobalModifier* m_pGlobal;
    ~CLocalsGuard() {
      m_pPlayer->StopThreads();
      m_pPlayer->TakeOverRunComplex(m_pGlobal);
      for (auto it = m_pPlayer->m_CComplexes.begin(); it != m_pPlayer->m_CComplexes.end(); ++it) {
        if (*it == m_pComplex) {
          m_pPlayer->m_CComplexes.erase(it);
          break;
        }
      }
      m_pPlayer->m_pRunComplex = nullptr;
      m_pPlayer->m_pRunGlobal = nullptr;
      // A script may run "__global__" on the timeline (a controller of "$global" runs only
      // there); its entries must not outlive the complex.
      if (const unsigned int uEntries = m_pPlayer->RemoveTimeLineEntriesOf(m_pComplex))
        Morvek::IO::MVLogLine(
            Morvek::IO::MV_LOG_INFO,
            MVFormat("The run's end takes the global complex '%s' off the timeline (entries removed: %d).",
                     m_pComplex->GetName().c_str(), static_cast<int>(uEntries)));
      Morvek::DemoSys::DisconnectEverywhere(m_pPlayer->m_CComplexes, m_pGlobal, m_pPlayer->EntityListeners());
    }
  } CGuard{this, &CGlobalComplex, &CGlobal};

  bool bPrepare = false;
  if (bSeekable) {
    bPrepare = WantsPreparedRoutines();
    if (bPrepare) BeginPreparedRoutines();
    if (bPrepare) m_fLoadTo = kFirstLoadShare;
    // A script the interpreter gave up on ends the player with a failure; its frames would
    // only wait, paused, for a "play" that never comes.
    if (Listen(this) != 0) return MV_EXIT_FAILURE;
    // Only a script could start the timeline here: one that ended with it standing (cut or
    // damaged before its "play", or ending paused) would leave the frames waiting for ever.
    // A capture draws a paused timeline and drives the clock itself ("play" changes nothing
    // there), so it plays the demo to its end all the same.
    if (m_bRunning && !m_bVideo && m_pCurrentTimeLine && m_pCurrentTimeLine->IsPaused()) {
      m_CSourceProblem = CMVString("The script ended without starting the timeline (\"play\"); there is nothing to play.");
      ShowSourceProblem();
      return MV_EXIT_NO_DEMO;
    }
  } else {
    HANDLE hThread = CreateThread(NULL, 0, &CZirbel::Listen, this, 0, NULL);
    if (hThread) m_CThreads.push_back(hThread);
  }
  if (bPrepare && m_bRunning && PrepareRoutines()) {
    m_fLoadFrom = 1.0f - kSecondLoadShare;
    m_fLoadTo = 1.0f;
    // The first run wrote the replay's info lines already; its errors would be new ones.
    m_bReplaying = true;
    Morvek::IO::MVHoldInfoLines(true);
    const DWORD dwReplay = Listen(this);
    Morvek::IO::MVHoldInfoLines(false);
    m_bReplaying = false;
    if (dwReplay != 0) return MV_EXIT_FAILURE;
  }
  if (m_bVideo) {
    MVMusicStop();
    Morvek::Sound::CMVMusicPlayer::GetInstance().SetPos(0);
  }
  MainLoop();
  if (bPrepare) EndPreparedRoutines();
  // The last frames may still be on their way to the file: a write of theirs that fails
  // belongs to this run's status too.
  if (m_CEngine.Get()) m_CEngine->FinishCapture();
  if (m_bVideo) ReportCaptureDone();
  // A capture that failed part-way was reported once and the demo played on: the run still
  // did not do what it was asked.
  if (m_CEngine.Get() && m_CEngine->m_bCaptureFailureReported && m_iExitStatus == MV_EXIT_OK)
    m_iExitStatus = MV_EXIT_FAILURE;
  return m_iExitStatus;
}

void CZirbel::StopThreads() {
  if (m_CThreads.empty()) return;
  // A listener blocked in a socket read never looks at the running flag: closing the socket
  // stream wakes it with a failure, after which it sees the flag and ends.
  m_bRunning = false;
  if (m_pReplyStream && m_CCommandStreamOwner.Get()) m_CCommandStreamOwner->Close();
  while (!m_CThreads.empty()) {
    for (unsigned int i = 0; i < m_CThreads.Size();) {
      if (WaitForSingleObject(m_CThreads[i], 100) == WAIT_TIMEOUT) {
        ++i;
        continue;
      }
      CloseHandle(m_CThreads[i]);
      m_CThreads.erase(m_CThreads.begin() + i);
    }
  }
}

void CZirbel::Shutdown() {
  if (m_bShutDown) return;
  m_bShutDown = true;
  StopThreads();
  if (g_hPlayerEvent) {
    CloseHandle(g_hPlayerEvent);
    g_hPlayerEvent = NULL;
  }
  DeleteCriticalSection(&g_CEditorModeSection);
  // Run has taken its "__global__" out of the list before it returned: what is left is the
  // player's own.
  ForgetControllersFrom(0);
  Morvek::DemoSys::DisconnectComplexes(m_CComplexes, m_CComplexes, EntityListeners());
  for (unsigned int i = 0; i < m_CComplexes.Size(); ++i) {
    CMVComplex* pComplex = m_CComplexes[i];
    pComplex->DestroyEntities();
    delete pComplex;
  }
  m_CComplexes.clear();
  for (unsigned int i = 0; i < m_CPluginModules.Size(); ++i) FreeLibrary(m_CPluginModules[i]);
  m_CPluginModules.clear();
  while (!m_CArguments.IsEmpty()) {
    *CMVLog::GetInstance().GetErrorStream() << "Warning: Argument stack is not empty: Popping element '"
                                            << m_CArguments.Top() << "'" << "\r\n";
    m_CArguments.Pop();
  }
}
