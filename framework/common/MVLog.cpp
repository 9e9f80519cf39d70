#include "framework/common/MVLog.h"

#include <atomic>
#include <string>

#include "framework/common/MVException.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVUtilityStreams.h"

namespace Morvek {
namespace Common {
template class CMVSingleton<IO::CMVLog>;
}  // namespace Common

namespace IO {

using Common::CMVSmartPtr;
using Data::CMVString;

namespace {

// The log that receives the exceptions' lines: the one built last, while it lives.
std::atomic<CMVLog*> g_pActiveLog{nullptr};

CMVSmartPtr<IMVOStream<char>> AppendingFile(const char* pszName) {
  CMVOFStream<char>* pStream = new CMVOFStream<char>(CMVString(pszName), MV_MODE_OPEN_ALWAYS);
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

int CMVLog::CChannelStream::Write(const char* pData, int iCount) {
  std::lock_guard<std::recursive_mutex> CGuard(m_pLog->m_Lock);
  if (!m_pTarget->Get()) return 0;
  const int iWritten = m_pTarget->Get()->Write(pData, iCount);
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

CMVLog::CMVLog()
    : m_bErrorOpened(false),
      m_bDebugOpened(false),
      m_bInfoOpened(false),
      m_pfnErrorFactory(&MVErrorFileFactory),
      m_pfnDebugFactory(&MVDiscardingFactory),
      m_pfnInfoFactory(&MVInfoFileFactory),
      m_CErrorChannel(this, &m_CErrorStream),
      m_CDebugChannel(this, &m_CDebugStream),
      m_CInfoChannel(this, &m_CInfoStream) {
  g_pActiveLog.store(this);
  Data::Exceptions::MVSetErrorLogWriter(&CMVLog::WriteErrorPiece);
}

CMVLog::~CMVLog() {
  // From here on exceptions find no log: their lines are dropped, never written to a log
  // that is being torn down.
  CMVLog* pThis = this;
  if (g_pActiveLog.compare_exchange_strong(pThis, nullptr)) Data::Exceptions::MVSetErrorLogWriter(nullptr);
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

IMVOStream<char>* CMVLog::Open(bool& bOpened, MVLogStreamFactory pfnFactory, CMVSmartPtr<IMVOStream<char>>& CStream,
                               CChannelStream& CChannel) {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  if (bOpened) return &CChannel;
  CMVSmartPtr<IMVOStream<char>> CNew = pfnFactory();  // may throw: the flag stays clear
  CStream = CNew;
  bOpened = true;
  try {
    WriteStartLine(*CStream);
  } catch (...) {
  }
  return &CChannel;
}

IMVOStream<char>* CMVLog::GetErrorStream() {
  return Open(m_bErrorOpened, m_pfnErrorFactory, m_CErrorStream, m_CErrorChannel);
}

IMVOStream<char>* CMVLog::GetDebugStream() {
  return Open(m_bDebugOpened, m_pfnDebugFactory, m_CDebugStream, m_CDebugChannel);
}

IMVOStream<char>* CMVLog::GetInfoStream() { return Open(m_bInfoOpened, m_pfnInfoFactory, m_CInfoStream, m_CInfoChannel); }

void CMVLog::EnableDebugFile() {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  CloseChannel(m_bDebugOpened, m_CDebugStream);
  m_pfnDebugFactory = &MVDebugFileFactory;
}

MVLogStreamFactory CMVLog::SetErrorFactory(MVLogStreamFactory pfnFactory) {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  MVLogStreamFactory pfnPrevious = m_pfnErrorFactory;
  m_pfnErrorFactory = pfnFactory;
  return pfnPrevious;
}

MVLogStreamFactory CMVLog::SetDebugFactory(MVLogStreamFactory pfnFactory) {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  MVLogStreamFactory pfnPrevious = m_pfnDebugFactory;
  m_pfnDebugFactory = pfnFactory;
  return pfnPrevious;
}

MVLogStreamFactory CMVLog::SetInfoFactory(MVLogStreamFactory pfnFactory) {
  std::lock_guard<std::recursive_mutex> CGuard(m_Lock);
  MVLogStreamFactory pfnPrevious = m_pfnInfoFactory;
  m_pfnInfoFactory = pfnFactory;
  return pfnPrevious;
}

void CMVLog::WriteErrorPiece(const char* pData, unsigned int uLength) {
  // An exception arrives as its text and then "\r\n"; they are kept per thread and written
  // as one piece, so that two threads' lines never mix.
  thread_local std::string t_CPending;
  t_CPending.append(pData, uLength);
  if (t_CPending.empty() || t_CPending.back() != '\n') return;
  std::string CLine;
  CLine.swap(t_CPending);
  CMVLog* pLog = g_pActiveLog.load();
  if (!pLog) return;
  // Throws when Error.log cannot be opened; the exception family drops the line then.
  pLog->GetErrorStream()->Write(CLine.data(), static_cast<int>(CLine.size()));
}

}  // namespace IO
}  // namespace Morvek
