// The editor's TCP server and its stream (MVServer.h).
#include "framework/net/MVServer.h"

#include <cstring>

#include "framework/common/MVException.h"

using Morvek::Data::Exceptions::CMVException;

namespace Morvek {
namespace Net {

CMVServer::CMVServer(int iPort) : m_pWinSock(CMVWinSock::GetInstance()), m_iPort(iPort), m_bClosing(false) {
  try {
    Create();
  } catch (...) {
    // The destructor does not run for a constructor that throws: release the socket here.
    try {
      Close();
    } catch (const CMVException&) {
    }
    throw;
  }
}

CMVServer::~CMVServer() {
  // Close shuts both sockets whatever the first one answers; a destructor passes on nothing.
  try {
    Close();
  } catch (const CMVException&) {
  }
}

void CMVServer::Create() {
  {
    std::lock_guard<std::mutex> CGuard(m_CCloseLock);
    m_bClosing = false;
  }
  if (!m_pWinSock->IsStarted()) m_pWinSock->Startup();
  if (!m_CListenSocket.IsValid()) m_CListenSocket.Create();
  // With no host the server takes the loopback address rather than every local address:
  // the editor runs on this machine, and the port must not be reachable from others.
  if (m_CHost.IsEmpty())
    m_CAddress.SetAddress(htonl(INADDR_LOOPBACK));
  else
    m_CAddress.SetHost(m_CHost);
  m_CAddress.SetPort(htons(static_cast<u_short>(m_iPort)));
  m_CAddress.SetFamily(static_cast<short>(m_CListenSocket.GetAddressFamily()));
  m_pWinSock->Bind(m_CListenSocket, &m_CAddress);
  m_pWinSock->Listen(m_CListenSocket, SOMAXCONN);
}

void CMVServer::AcceptWhenNoClient() {
  while (!m_CClientSocket.IsValid()) {
    CMVSocket CClient;
    m_pWinSock->Accept(CClient, m_CListenSocket, &m_CAddress);
    std::lock_guard<std::mutex> CGuard(m_CCloseLock);
    if (!m_bClosing) {
      m_CClientSocket.SetHandle(CClient.GetHandle());
      return;
    }
    // A client that came in while another thread closed the server would outlive Close and
    // keep this thread waiting in it; drop it. The next Accept fails on the closed listener.
    CClient.Close();
  }
}

void CMVServer::CloseClient() { m_CClientSocket.Close(); }

int CMVServer::Receive(char* pBuffer, int iSize) {
  // recv of 0 bytes returns 0, which would read as a client that left.
  if (iSize <= 0) return 0;
  AcceptWhenNoClient();
  int iError = 0;
  const int iCount = m_pWinSock->TryReceive(m_CClientSocket, pBuffer, iSize, 0, &iError);
  if (iCount > 0) return iCount;
  // A reset is how an editor that crashed leaves: the same end as a close.
  if (iCount == SOCKET_ERROR && !CMVWinSock::IsPeerGone(iError)) CMVWinSock::ThrowReceiveError(iError);
  CloseClient();
  return 0;
}

int CMVServer::Send(const char* pData, int iLength) {
  if (iLength <= 0) return 0;
  AcceptWhenNoClient();
  int iError = 0;
  const int iCount = m_pWinSock->TrySend(m_CClientSocket, pData, iLength, 0, &iError);
  if (iCount != SOCKET_ERROR) return iCount;
  if (!CMVWinSock::IsPeerGone(iError)) CMVWinSock::ThrowSendError(iError);
  CloseClient();
  return 0;
}

void CMVServer::Close() {
  {
    std::lock_guard<std::mutex> CGuard(m_CCloseLock);
    m_bClosing = true;
  }
  // Both sockets are closed even when the first close fails, so that a thread blocked in
  // accept is released in any case; the first failure is then passed on.
  try {
    m_CClientSocket.Close();
  } catch (const CMVException&) {
    try {
      m_CListenSocket.Close();
    } catch (const CMVException&) {
    }
    throw;
  }
  m_CListenSocket.Close();
}

}  // namespace Net

namespace IO {

namespace {

class CLockGuard {
 public:
  explicit CLockGuard(CRITICAL_SECTION* pLock) : m_pLock(pLock) { EnterCriticalSection(m_pLock); }
  ~CLockGuard() { LeaveCriticalSection(m_pLock); }
  CLockGuard(const CLockGuard&) = delete;
  CLockGuard& operator=(const CLockGuard&) = delete;

 private:
  CRITICAL_SECTION* m_pLock;
};

}  // namespace

CMVIOServerSocketStream::CMVIOServerSocketStream(int iPort)
    : Net::CMVServer(iPort), m_iInputPosition(0), m_iInputFill(0), m_bEnded(false) {
  InitializeCriticalSection(&m_CLock);
}

CMVIOServerSocketStream::~CMVIOServerSocketStream() { DeleteCriticalSection(&m_CLock); }

void CMVIOServerSocketStream::Open(const Data::CMVString&) {
  throw CMVException("Open is not supported on CMVIOServerSocketStream");
}

int CMVIOServerSocketStream::Read(char* pBuffer, int iCount) {
  if (iCount <= 0) return 0;
  int iRead = 0;
  {
    CLockGuard CGuard(&m_CLock);
    if (m_bEnded) return 0;
    if (m_iInputPosition == m_iInputFill) {
      m_iInputPosition = m_iInputFill = 0;
      const int iReceived = Receive(m_acInput, kInputBuffer);
      if (iReceived == 0) {
        m_bEnded = true;
        return 0;
      }
      m_iInputFill = iReceived;
    }
    iRead = m_iInputFill - m_iInputPosition < iCount ? m_iInputFill - m_iInputPosition : iCount;
    std::memcpy(pBuffer, m_acInput + m_iInputPosition, static_cast<size_t>(iRead));
    m_iInputPosition += iRead;
  }
  m_iBytesRead += iRead;
  return iRead;
}

int CMVIOServerSocketStream::Write(const char* pData, int iCount) {
  int iWritten;
  {
    CLockGuard CGuard(&m_CLock);
    // After the end of a connection nothing may wait for, or go to, the next client.
    if (m_bEnded) return 0;
    iWritten = Send(pData, iCount);
    if (iWritten == 0 && iCount > 0) {
      // The client has gone: what it had still queued is no one's to answer any more, and
      // the next client should not wait behind it.
      m_bEnded = true;
      m_iInputPosition = m_iInputFill = 0;
    }
  }
  m_iBytesWritten += iWritten;
  return iWritten;
}

void CMVIOServerSocketStream::StartNextConnection() {
  CLockGuard CGuard(&m_CLock);
  m_iInputPosition = m_iInputFill = 0;
  m_bEnded = false;
}

// Without the lock: this is how another thread releases a Read blocked inside it.
void CMVIOServerSocketStream::Close() {
  Net::CMVServer::Close();
  m_bOpen = false;
}

}  // namespace IO
}  // namespace Morvek
