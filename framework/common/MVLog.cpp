#include "framework/common/MVLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVPath.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVUtilityStreams.h"

namespace Morvek {
namespace Common {
template <>
IO::CMVLog& CMVSingleton<IO::CMVLog>::GetInstance() {
  static IO::CMVLog s_Instance(true);
  return s_Instance;
}
template class CMVSingleton<IO::CMVLog>;
}  // namespace Common

namespace IO {

using Common::CMVSmartPtr;
using Data::CMVString;
using Data::Exceptions::CMVException;

namespace {

// Who receives the exceptions' lines: the most recent of the logs tests built that still
// live, otherwise the process log, built on demand until it has been destroyed at exit.
std::mutex g_ReceiverLock;
std::vector<CMVLog*>& TestLogs() {
  // Never destroyed: exceptions may still die after the exit handlers have run.
  static std::vector<CMVLog*>* s_pLogs = new std::vector<CMVLog*>();
  return *s_pLogs;
}
enum { PROCESS_LOG_NONE, PROCESS_LOG_ALIVE, PROCESS_LOG_GONE };
std::atomic<int> g_iProcessLog{PROCESS_LOG_NONE};

// While this thread opens a channel, the exception of a failed open is the log's own report
// (said once, below), not a line for the error channel.
thread_local bool t_bOpeningChannel = false;

void WriteErrorPiece(const char* pData, unsigned int uLength) {
  // An exception arrives as its text and then "\r\n"; they are kept per thread and written
  // as one piece, so that two threads' lines never mix.
  thread_local std::string t_CPending;
  t_CPending.append(pData, uLength);
  if (t_CPending.empty() || t_CPending.back() != '\n') return;
  std::string CLine;
  CLine.swap(t_CPending);
  if (t_bOpeningChannel) return;
  CMVLog* pLog = nullptr;
  {
    std::lock_guard<std::mutex> CGuard(g_ReceiverLock);
    if (!TestLogs().empty()) pLog = TestLogs().back();
  }
  if (!pLog) {
    // A destroyed process log must not be touched again, let alone rebuilt.
    if (g_iProcessLog.load() == PROCESS_LOG_GONE) return;
    pLog = &CMVLog::GetInstance();
  }
  pLog->GetErrorStream()->Write(CLine.data(), static_cast<int>(CLine.size()));
}

// The exception family writes through the log from the start of the run, before anything
// else has used it.
struct _sWriterInstaller {
  _sWriterInstaller() { Data::Exceptions::MVSetErrorLogWriter(&WriteErrorPiece); }
} g_CWriterInstaller;

// The folder the log files stay in (empty: the current directory).
std::mutex g_FolderLock;
CMVString& LogFolder() {
  static CMVString* s_pFolder = new CMVString();
  return *s_pFolder;
}

CMVSmartPtr<IMVOStream<char>> AppendingFile(const char* pszName) {
  const CMVString CName = MVLogFolderFile(pszName);
  // A planted link would make the log write into whatever file it points to.
  CMVOFStream<char>* pStream = new CMVOFStream<char>(CName, MV_MODE_OPEN_ALWAYS | MV_MODE_NO_LINK);
  CMVSmartPtr<IMVOStream<char>> CStream(pStream);
  pStream->Seek(0, 2);
  return CStream;
}

CMVString CurrentStamp() {
  SYSTEMTIME CTime;
  GetLocalTime(&CTime);
  return MVFormatLogTimeStamp(CTime);
}

void WriteStartLine(IMVOStream<char>& CStream) {
  CStream << "*** Starting log at " << CurrentStamp() << "***" << "\r\n";
}

void WriteEndLine(IMVOStream<char>& CStream) {
  CStream << "*** End of log at " << CurrentStamp() << "***" << "\r\n" << "\r\n";
}

}  // namespace

CMVString MVLogFolderFile(const char* pszName) {
  CMVString CName(pszName);
  std::lock_guard<std::mutex> CGuard(g_FolderLock);
  // The plain name while the current directory is still the log's folder.
  if (!LogFolder().IsEmpty() && !(Common::CMVPath::GetCurrentDirectory() == LogFolder()))
    CName = LogFolder() + CMVString("\\") + CName;
  return CName;
}

void MVSetLogFolder(const CMVString& CFolder) {
  std::lock_guard<std::mutex> CGuard(g_FolderLock);
  LogFolder() = CFolder;
}

CMVSmartPtr<IMVOStream<char>> MVErrorFileFactory() { return AppendingFile("Error.log"); }
CMVSmartPtr<IMVOStream<char>> MVInfoFileFactory() { return AppendingFile("Info.log"); }
CMVSmartPtr<IMVOStream<char>> MVDebugFileFactory() { return AppendingFile("Debug.log"); }
CMVSmartPtr<IMVOStream<char>> MVDiscardingFactory() {
  return CMVSmartPtr<IMVOStream<char>>(new CMVIONullStream<char>());
}

CMVString MVFormatLogTimeStamp(const SYSTEMTIME& CTime) {
  return Data::MVFormat("%d/%d/%d %d:%d:%d %s", static_cast<int>(CTime.wMonth), static_cast<int>(CTime.wDay),
                        static_cast<int>(CTime.wYear), static_cast<int>(CTime.wHour % 12),
                        static_cast<int>(CTime.wMinute), static_cast<int>(CTime.wSecond),
                        CTime.wHour < 12 ? "AM" : "PM");
}

void CMVLog::WarnOnce(const char* pszReason) {
  if (m_bWarned) return;
  m_bWarned = true;
  std::fprintf(stderr, "Cannot write the log: %s. Going on without it.\n", pszReason);
  std::fflush(stderr);
}

namespace {

thread_local std::string t_CErrorLineTag;
thread_local std::string t_CErrorLinePrefix;
// Whether this thread's last write to the error channel left its line open: the prefix goes
// only before a write that starts a line.
thread_local bool t_bErrorLineOpen = false;
std::atomic<unsigned int> g_uTaggedErrorLines{0};
std::atomic<unsigned int> g_uDroppedErrorLines{0};

}  // namespace

void MVSetErrorLineTag(const CMVString& CTag) noexcept { MVSetErrorLineTag(CTag, CMVString("")); }

void MVSetErrorLineTag(const CMVString& CTag, const CMVString& CPrefix) noexcept {
  MVSetErrorLineTag(CTag.c_str(), CPrefix.c_str());
}

void MVSetErrorLineTag(const char* pszTag, const char* pszPrefix) noexcept {
  try {
    t_CErrorLineTag.assign(pszTag ? pszTag : "");
    t_CErrorLinePrefix.assign(pszPrefix ? pszPrefix : "");
  } catch (...) {
    t_CErrorLineTag.clear();
    t_CErrorLinePrefix.clear();
  }
}

unsigned int MVTaggedErrorLines() noexcept { return g_uTaggedErrorLines.load(); }
unsigned int MVDroppedErrorLines() noexcept { return g_uDroppedErrorLines.load(); }

int CMVLog::CChannelStream::Write(const char* pData, int iCount) {
  std::lock_guard<std::recursive_mutex> CGuard(m_pLog->m_Lock);
  const bool bErrors = m_pTarget == &m_pLog->m_CErrorStream;
  const bool bEndsLine = iCount > 0 && pData[iCount - 1] == '\n';
  const bool bStartsLine = !t_bErrorLineOpen;
  if (bErrors && iCount > 0) t_bErrorLineOpen = !bEndsLine;
  // A tagged line counts whether or not the file could be opened: the count on standard
  // error is then the only word of it.
  if (bErrors && !t_CErrorLineTag.empty() && bEndsLine) {
    ++g_uTaggedErrorLines;
    if (!m_pTarget->Get()) ++g_uDroppedErrorLines;
  }
  if (!m_pTarget->Get()) return 0;
  int iWritten = 0;
  try {
    if (bErrors && !t_CErrorLineTag.empty() && bEndsLine) {
      // The tag goes before the line's end, so that the line still ends the way it was written.
      const int iEnd = iCount >= 2 && pData[iCount - 2] == '\r' ? iCount - 2 : iCount - 1;
      std::string CLine = bStartsLine ? t_CErrorLinePrefix : std::string();
      CLine.append(pData, static_cast<size_t>(iEnd));
      CLine += t_CErrorLineTag;
      CLine.append(pData + iEnd, static_cast<size_t>(iCount - iEnd));
      const int iLine = static_cast<int>(CLine.size());
      iWritten = m_pTarget->Get()->Write(CLine.data(), iLine) == iLine ? iCount : 0;
    } else if (bErrors && !t_CErrorLineTag.empty() && bStartsLine && !t_CErrorLinePrefix.empty() && iCount > 0) {
      // The first piece of a line written in several.
      std::string CLine = t_CErrorLinePrefix;
      CLine.append(pData, static_cast<size_t>(iCount));
      const int iLine = static_cast<int>(CLine.size());
      iWritten = m_pTarget->Get()->Write(CLine.data(), iLine) == iLine ? iCount : 0;
    } else {
      iWritten = m_pTarget->Get()->Write(pData, iCount);
    }
  } catch (const CMVException& CError) {
    // A full disk: the line is lost, the caller goes on.
    m_pLog->WarnOnce(CError.What());
    return 0;
  }
  if (iWritten > 0) m_iBytesWritten += iWritten;
  return iWritten;
}

bool CMVLog::CChannelStream::IsOpen() const {
  std::lock_guard<std::recursive_mutex> CGuard(m_pLog->m_Lock);
  return m_pTarget->Get() && m_pTarget->Get()->IsOpen();
}

int CMVLog::CChannelStream::GetBytesWritten() const {
  std::lock_guard<std::recursive_mutex> CGuard(m_pLog->m_Lock);
  return m_iBytesWritten;
}

CMVLog::CMVLog() : CMVLog(false) {}

CMVLog::CMVLog(bool bProcessLog)
    : m_bProcessLog(bProcessLog),
      m_bWarned(false),
      m_bErrorOpened(false),
      m_bDebugOpened(false),
      m_bInfoOpened(false),
      m_bErrorFailureTold(false),
      m_bDebugFailureTold(false),
      m_bInfoFailureTold(false),
      m_pfnErrorFactory(&MVErrorFileFactory),
      m_pfnDebugFactory(&MVDiscardingFactory),
      m_pfnInfoFactory(&MVInfoFileFactory),
      m_CErrorChannel(this, &m_CErrorStream),
      m_CDebugChannel(this, &m_CDebugStream),
      m_CInfoChannel(this, &m_CInfoStream) {
  if (m_bProcessLog) {
    g_iProcessLog.store(PROCESS_LOG_ALIVE);
    return;
  }
  std::lock_guard<std::mutex> CGuard(g_ReceiverLock);
  TestLogs().push_back(this);
}

CMVLog::~CMVLog() {
  // From here on exceptions find this log no more: their lines go to an older log, or are
  // dropped when the process log itself goes; never to a log being torn down.
  if (m_bProcessLog) {
    g_iProcessLog.store(PROCESS_LOG_GONE);
  } else {
    std::lock_guard<std::mutex> CGuard(g_ReceiverLock);
    TestLogs().erase(std::remove(TestLogs().begin(), TestLogs().end(), this), TestLogs().end());
  }
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  CloseChannel(m_bInfoOpened, m_CInfoStream);
  CloseChannel(m_bDebugOpened, m_CDebugStream);
  CloseChannel(m_bErrorOpened, m_CErrorStream);
}

void CMVLog::CloseChannel(bool& bOpened, CMVSmartPtr<IMVOStream<char>>& CStream) {
  if (!bOpened) return;
  try {
    WriteEndLine(*CStream);
  } catch (...) {
    // The log does not look at its writes; a failing one must not stop the closing.
  }
  try {
    CStream.Reset();
  } catch (...) {
  }
  bOpened = false;
}

IMVOStream<char>* CMVLog::Open(bool& bOpened, bool& bFailureTold, MVLogStreamFactory pfnFactory,
                               CMVSmartPtr<IMVOStream<char>>& CStream, CChannelStream& CChannel) {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  if (bOpened) return &CChannel;
  const bool bWasOpening = t_bOpeningChannel;
  t_bOpeningChannel = true;
  CMVString CReason;
  bool bFailed = false;
  try {
    CMVSmartPtr<IMVOStream<char>> CNew = pfnFactory();
    CStream = CNew;
  } catch (const CMVException& CError) {
    // The exception goes at the end of this block, still inside the open.
    const DWORD dwError = GetLastError();
    CReason = CError.What();
    // Another player started in the same folder holds the file: said as such, not in the
    // system's words for a locked file.
    if (dwError == ERROR_SHARING_VIOLATION)
      CReason = Data::MVFormat("'%s' is kept open by another program (another player started in this folder?), "
                               "and only one may write it",
                               &CChannel == &m_CErrorChannel   ? "Error.log"
                               : &CChannel == &m_CDebugChannel ? "Debug.log"
                                                               : "Info.log");
    bFailed = true;
  }
  t_bOpeningChannel = bWasOpening;
  if (bFailed) {
    // The channel drops what it is given until a later use opens it; the flag stays clear.
    // The reason is said once per channel: on standard error, and in the error channel when
    // another channel failed (a line per dropped line would flood it).
    WarnOnce(CReason.c_str());
    if (!bFailureTold) {
      bFailureTold = true;
      if (&CChannel != &m_CErrorChannel) {
        IMVOStream<char>* pErrors = GetErrorStream();
        const std::string CLine = std::string("Cannot open a log: ") + CReason.c_str() + "\r\n";
        pErrors->Write(CLine.data(), static_cast<int>(CLine.size()));
      }
    }
    return &CChannel;
  }
  bFailureTold = false;
  bOpened = true;
  try {
    WriteStartLine(*CStream);
  } catch (...) {
  }
  return &CChannel;
}

namespace {
thread_local bool t_bInfoHeld = false;
}  // namespace

void MVHoldInfoLines(bool bHold) noexcept { t_bInfoHeld = bHold; }

void MVLogText(MVLogChannel eChannel, const char* pszText, size_t uLength) noexcept {
  // A destroyed process log must not be touched again, let alone rebuilt.
  if (!pszText || !uLength || g_iProcessLog.load() == PROCESS_LOG_GONE) return;
  if (t_bInfoHeld && eChannel != MV_LOG_ERROR) return;
  try {
    CMVLog& CLog = CMVLog::GetInstance();
    IMVOStream<char>* pStream = eChannel == MV_LOG_ERROR   ? CLog.GetErrorStream()
                                : eChannel == MV_LOG_DEBUG ? CLog.GetDebugStream()
                                                           : CLog.GetInfoStream();
    if (pStream) pStream->Write(pszText, static_cast<int>(uLength));
  } catch (...) {
    // Whatever the stream threw, the line is lost and the caller goes on.
  }
}

void MVLogText(MVLogChannel eChannel, const CMVString& CText) noexcept {
  MVLogText(eChannel, CText.c_str(), CText.Length());
}

void MVLogLine(MVLogChannel eChannel, const CMVString& CText) noexcept {
  try {
    std::string CLine(CText.c_str(), CText.Length());
    CLine += "\r\n";
    MVLogText(eChannel, CLine.data(), CLine.size());
  } catch (...) {
    // No memory for the line: it is lost.
  }
}

IMVOStream<char>* CMVLog::GetErrorStream() {
  return Open(m_bErrorOpened, m_bErrorFailureTold, m_pfnErrorFactory, m_CErrorStream, m_CErrorChannel);
}

IMVOStream<char>* CMVLog::GetDebugStream() {
  return Open(m_bDebugOpened, m_bDebugFailureTold, m_pfnDebugFactory, m_CDebugStream, m_CDebugChannel);
}

IMVOStream<char>* CMVLog::GetInfoStream() { return Open(m_bInfoOpened, m_bInfoFailureTold, m_pfnInfoFactory, m_CInfoStream, m_CInfoChannel); }

bool CMVLog::DebugDiscards() {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  return m_pfnDebugFactory == &MVDiscardingFactory;
}

void CMVLog::EnableDebugFile() {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  CloseChannel(m_bDebugOpened, m_CDebugStream);
  m_pfnDebugFactory = &MVDebugFileFactory;
  m_bDebugFailureTold = false;
}

MVLogStreamFactory CMVLog::SetErrorFactory(MVLogStreamFactory pfnFactory, bool bReopen) {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  MVLogStreamFactory pfnPrevious = m_pfnErrorFactory;
  m_pfnErrorFactory = pfnFactory;
  if (bReopen) {
    CloseChannel(m_bErrorOpened, m_CErrorStream);
    m_bWarned = false;
    m_bErrorFailureTold = false;
  }
  return pfnPrevious;
}

MVLogStreamFactory CMVLog::SetDebugFactory(MVLogStreamFactory pfnFactory, bool bReopen) {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  MVLogStreamFactory pfnPrevious = m_pfnDebugFactory;
  m_pfnDebugFactory = pfnFactory;
  if (bReopen) {
    CloseChannel(m_bDebugOpened, m_CDebugStream);
    m_bWarned = false;
    m_bDebugFailureTold = false;
  }
  return pfnPrevious;
}

MVLogStreamFactory CMVLog::SetInfoFactory(MVLogStreamFactory pfnFactory, bool bReopen) {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  MVLogStreamFactory pfnPrevious = m_pfnInfoFactory;
  m_pfnInfoFactory = pfnFactory;
  if (bReopen) {
    CloseChannel(m_bInfoOpened, m_CInfoStream);
    m_bWarned = false;
    m_bInfoFailureTold = false;
  }
  return pfnPrevious;
}

}  // namespace IO
}  // namespace Morvek
