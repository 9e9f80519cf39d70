// WinSock wrapper, socket handles and IPv4 addresses (MVSocket.h).
#include "framework/net/MVSocket.h"

#include <cstring>

#include "framework/common/MVException.h"

using Morvek::Data::CMVString;
using Morvek::Data::IObject;
using Morvek::Data::Exceptions::CMVException;

namespace Morvek {
namespace Net {

namespace {

// The signature texts name the operations in the form the editor has always shown; they are
// text the editor and the error log show, so they stay exactly so.
const char kCleanupText[] = "int __thiscall Morvek::Net::CMVWinSock::Cleanup(void)";
const char kBindText[] =
    "int __thiscall Morvek::Net::CMVWinSock::Bind(const class Morvek::Net::CMVSocket &,const class "
    "Morvek::Net::CMVSocketAddress *)";
const char kListenText[] = "int __thiscall Morvek::Net::CMVWinSock::Listen(const class Morvek::Net::CMVSocket &,int)";
const char kAcceptText[] =
    "void __thiscall Morvek::Net::CMVWinSock::Accept(class Morvek::Net::CMVSocket &,const class "
    "Morvek::Net::CMVSocket &,class Morvek::Net::CMVSocketAddress *)";
const char kSendText[] =
    "int __thiscall Morvek::Net::CMVWinSock::Send(const class Morvek::Net::CMVSocket &,const char *,int,int)";
const char kReceiveText[] =
    "int __thiscall Morvek::Net::CMVWinSock::Receive(const class Morvek::Net::CMVSocket &,char *,int,int)";
const char kCloseText[] = "int __thiscall Morvek::Net::CMVSocket::Close(void)";

// Pairs a WinSock code with its text. GetErrorText searches the rows from the top and hands out
// pszText itself, so the texts must be literals that live as long as the program.
struct ErrorText {
  int iCode;
  const char* pszText;
};
// The short descriptions of the Windows Sockets error-code reference.
const ErrorText kErrorTexts[] = {
    {WSA_INVALID_HANDLE, "Specified event object handle is invalid."},
    {WSA_NOT_ENOUGH_MEMORY, "Insufficient memory available."},
    {WSA_INVALID_PARAMETER, "One or more parameters are invalid."},
    {WSA_OPERATION_ABORTED, "Overlapped operation aborted."},
    {WSA_IO_INCOMPLETE, "Overlapped I/O event object not in signaled state."},
    {WSA_IO_PENDING, "Overlapped operations will complete later."},
    {WSAEINTR, "Interrupted function call."},
    {WSAEACCES, "Permission denied."},
    {WSAEFAULT, "Bad address."},
    {WSAEINVAL, "Invalid argument."},
    {WSAEMFILE, "Too many open files."},
    {WSAEWOULDBLOCK, "Resource temporarily unavailable."},
    {WSAEINPROGRESS, "Operation now in progress."},
    {WSAEALREADY, "Operation already in progress."},
    {WSAENOTSOCK, "Socket operation on nonsocket."},
    {WSAEDESTADDRREQ, "Destination address required."},
    {WSAEMSGSIZE, "Message too long."},
    {WSAEPROTOTYPE, "Protocol wrong type for socket."},
    {WSAENOPROTOOPT, "Bad protocol option."},
    {WSAEPROTONOSUPPORT, "Protocol not supported."},
    {WSAESOCKTNOSUPPORT, "Socket type not supported."},
    {WSAEOPNOTSUPP, "Operation not supported."},
    {WSAEPFNOSUPPORT, "Protocol family not supported."},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol family."},
    {WSAEADDRINUSE, "Address already in use."},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address."},
    {WSAENETDOWN, "Network is down."},
    {WSAENETUNREACH, "Network is unreachable."},
    {WSAENETRESET, "Network dropped connection on reset."},
    {WSAECONNABORTED, "Software caused connection abort."},
    {WSAECONNRESET, "Connection reset by peer."},
    {WSAENOBUFS, "No buffer space available."},
    {WSAEISCONN, "Socket is already connected."},
    {WSAENOTCONN, "Socket is not connected."},
    {WSAESHUTDOWN, "Cannot send after socket shutdown."},
    {WSAETIMEDOUT, "Connection timed out."},
    {WSAECONNREFUSED, "Connection refused."},
    {WSAEHOSTDOWN, "Host is down."},
    {WSAEHOSTUNREACH, "No route to host."},
    {WSAEPROCLIM, "Too many processes."},
    {WSASYSNOTREADY, "Network subsystem is unavailable."},
    {WSAVERNOTSUPPORTED, "Winsock.dll version out of range."},
    {WSANOTINITIALISED, "Successful WSAStartup not yet performed."},
    {WSAEDISCON, "Graceful shutdown in progress."},
    {WSAEINVALIDPROCTABLE, "Procedure call table is invalid."},
    {WSAEINVALIDPROVIDER, "Service provider is invalid."},
    {WSAEPROVIDERFAILEDINIT, "Service provider failed to initialize."},
    {WSASYSCALLFAILURE, "System call failure."},
    {WSATYPE_NOT_FOUND, "Class type not found."},
    {WSAHOST_NOT_FOUND, "Host not found."},
    {WSATRY_AGAIN, "Nonauthoritative host not found."},
    {WSANO_RECOVERY, "This is a nonrecoverable error."},
    {WSANO_DATA, "Valid name, no data record of requested type."},
};
// The row count is fixed here, so a row added or dropped without changing the number stops the
// build.
static_assert(sizeof kErrorTexts / sizeof kErrorTexts[0] == 53, "the 53 described WinSock codes");

// Takes the code as an argument, for callers that saved it before doing other work. For example,
// 10048 with kBindText gives the Bind signature, then 10048, then "Address already in use."
[[noreturn]] void ThrowCallError(const char* pszSignature, int iCode) {
  throw CMVException(Data::MVFormat("Error calling '%s': %d: '%s'", pszSignature, iCode,
                                    CMVWinSock::GetErrorText(iCode)));
}

[[noreturn]] void ThrowCallError(const char* pszSignature) {
  // Read the code first: building the text must not be able to change it.
  ThrowCallError(pszSignature, WSAGetLastError());
}

bool IsLoopback(ULONG ulAddress) { return (ntohl(ulAddress) >> 24) == 127; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CMVWinSock

CMVWinSock* CMVWinSock::GetInstance() {
  // Built on the first call and destroyed at program exit, where the destructor runs Cleanup. The
  // language makes this first construction happen once even when several threads arrive together.
  static CMVWinSock s_Instance;
  return &s_Instance;
}

CMVWinSock::CMVWinSock() : m_wVersion(MAKEWORD(2, 2)), m_bStarted(false) {
  std::memset(&m_CData, 0, sizeof m_CData);
}

CMVWinSock::~CMVWinSock() {
  // A throw from here would end the program at exit; the caught exception still writes its
  // text to the error log when it is destroyed, and the teardown goes on.
  try {
    Cleanup();
  } catch (const CMVException&) {
  }
}

// WSAStartup returns its error code directly, so the result goes back to the caller instead of
// being thrown. WinSock expects one WSACleanup for each successful start, while the flag remembers
// just one, so call this only when IsStarted is false.
int CMVWinSock::Startup() {
  const int iResult = WSAStartup(m_wVersion, &m_CData);
  m_bStarted = iResult == 0;
  return iResult;
}

int CMVWinSock::Cleanup() {
  if (!m_bStarted) return 0;
  // Cleared before the call: if WSACleanup fails and this throws, the destructor's later Cleanup
  // returns at once instead of trying again.
  m_bStarted = false;
  if (WSACleanup() == SOCKET_ERROR) ThrowCallError(kCleanupText);
  return 0;
}

int CMVWinSock::Bind(const CMVSocket& CSocket, const CMVSocketAddress* pAddress) {
  // GetSockAddr fills the buffer from the fields, so it is not const; the address is.
  CMVSocketAddress* pFilled = const_cast<CMVSocketAddress*>(pAddress);
  // Family, port and address must be set before this call, because GetSockAddr copies them into
  // the buffer at this moment.
  if (bind(CSocket.GetHandle(), pFilled->GetSockAddr(), pFilled->GetSize()) == SOCKET_ERROR)
    ThrowCallError(kBindText);
  return 0;
}

int CMVWinSock::Listen(const CMVSocket& CSocket, int iBacklog) {
  // The socket must be bound first; listen on an unbound one fails with WSAEINVAL and throws.
  if (listen(CSocket.GetHandle(), iBacklog) == SOCKET_ERROR) ThrowCallError(kListenText);
  return 0;
}

void CMVWinSock::Accept(CMVSocket& CClient, const CMVSocket& CListener, CMVSocketAddress* pAddress) {
  for (;;) {
    sockaddr* pPeer = pAddress->GetSockAddr();
    // Both values are renewed in each round. accept writes the peer over the buffer and its length
    // over iLength, so after a refused peer the next accept would otherwise start from that peer's
    // data.
    int iLength = pAddress->GetSize();
    SOCKET hClient = accept(CListener.GetHandle(), pPeer, &iLength);
    if (hClient == INVALID_SOCKET) ThrowCallError(kAcceptText);
    sockaddr_in CPeer;
    std::memcpy(&CPeer, pPeer, sizeof CPeer);
    if (CPeer.sin_family == AF_INET && IsLoopback(CPeer.sin_addr.s_addr)) {
      // SetHandle replaces the stored handle without closing it, so CClient must not hold an open
      // socket on entry. From here the caller has to close the new one.
      CClient.SetHandle(hClient);
      return;
    }
    // Only this machine's editor may drive the player: refuse quietly and wait on.
    closesocket(hClient);
  }
}

int CMVWinSock::Send(const CMVSocket& CSocket, const char* pData, int iLength, int iFlags) {
  int iError = 0;
  // The code travels in iError, read right after the failed send, so nothing that runs before the
  // throw can change it. A count below iLength is passed on as it is, and sending the rest is up
  // to the caller.
  const int iResult = TrySend(CSocket, pData, iLength, iFlags, &iError);
  if (iResult == SOCKET_ERROR) ThrowSendError(iError);
  return iResult;
}

int CMVWinSock::Receive(const CMVSocket& CSocket, char* pBuffer, int iSize, int iFlags) {
  int iError = 0;
  const int iResult = TryReceive(CSocket, pBuffer, iSize, iFlags, &iError);
  if (iResult == SOCKET_ERROR) ThrowReceiveError(iError);
  return iResult;
}

int CMVWinSock::TrySend(const CMVSocket& CSocket, const char* pData, int iLength, int iFlags, int* piError) {
  const int iResult = send(CSocket.GetHandle(), pData, iLength, iFlags);
  *piError = iResult == SOCKET_ERROR ? WSAGetLastError() : 0;
  return iResult;
}

int CMVWinSock::TryReceive(const CMVSocket& CSocket, char* pBuffer, int iSize, int iFlags, int* piError) {
  // A result of 0 is the peer's orderly close and leaves *piError at 0; only SOCKET_ERROR carries
  // a code.
  const int iResult = recv(CSocket.GetHandle(), pBuffer, iSize, iFlags);
  *piError = iResult == SOCKET_ERROR ? WSAGetLastError() : 0;
  return iResult;
}

// Lets users of TrySend and TryReceive tell a lost connection from a local failure. A handle
// already closed on this side gives WSAENOTSOCK, which is not listed and so counts as a failure.
bool CMVWinSock::IsPeerGone(int iCode) {
  switch (iCode) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAETIMEDOUT:
    // A socket that was never connected gives this code too, so the answer is meaningful only for
    // a socket that had a peer.
    case WSAENOTCONN:
      return true;
    default:
      return false;
  }
}

// Gives callers of TrySend the same text as Send once they have ruled out a departed peer. It
// needs the saved code, since later calls may have replaced the thread's last error.
[[noreturn]] void CMVWinSock::ThrowSendError(int iCode) { ThrowCallError(kSendText, iCode); }

[[noreturn]] void CMVWinSock::ThrowReceiveError(int iCode) { ThrowCallError(kReceiveText, iCode); }

// Call it straight after the failed call and on the same thread, as WinSock keeps the last error
// per thread.
const char* CMVWinSock::GetErrorText() { return GetErrorText(WSAGetLastError()); }

const char* CMVWinSock::GetErrorText(int iCode) {
  for (const ErrorText& e : kErrorTexts)
    if (e.iCode == iCode) return e.pszText;
  // The result is never null, so it can go straight into a format; a code without a row, such as
  // 0, ends here.
  return "Unknown error code.";
}

// ---------------------------------------------------------------------------------------------
// CMVSocket

CMVSocket::CMVSocket() : m_hSocket(INVALID_SOCKET), m_iAddressFamily(0), m_iProtocol(0), m_iType(SOCK_STREAM) {}

void CMVSocket::Create() {
  SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
  // Throws before any member changes, so a failed Create leaves the object as it was.
  if (hSocket == INVALID_SOCKET)
    throw CMVException(Data::MVFormat("Socket creation failed: '%s'", CMVWinSock::GetErrorText()));
  // An earlier handle is overwritten, not closed, so Close must come before a second Create.
  m_hSocket.store(hSocket);
  m_iAddressFamily = AF_INET;
  m_iProtocol = 0;
  m_iType = SOCK_STREAM;
}

void CMVSocket::Close() {
  // Loaded once, so that the test, the closing and the final exchange all concern the same handle
  // even if another thread stores a new one in between. With no valid handle the method does
  // nothing, so Close may be repeated.
  SOCKET hSocket = m_hSocket.load();
  if (hSocket == INVALID_SOCKET) return;
  if (closesocket(hSocket) == SOCKET_ERROR) ThrowCallError(kCloseText);
  // Another thread may have stored a new handle meanwhile (a client it just accepted);
  // only the handle closed here becomes invalid.
  m_hSocket.compare_exchange_strong(hSocket, INVALID_SOCKET);
}

// ---------------------------------------------------------------------------------------------
// CMVSocketAddress

CMVSocketAddress::CMVSocketAddress() : m_usPort(0), m_ulAddress(0), m_sFamily(0) {}

CMVSocketAddress::~CMVSocketAddress() {}

void CMVSocketAddress::SetHost(const CMVString& CHost) {
  ULONG ulAddress = INADDR_NONE;
  if (!CHost.IsEmpty()) {
    ulAddress = inet_addr(CHost.c_str());
    if (ulAddress == INADDR_NONE) {
      // Reached for text that is not a dotted address. The lookup needs WinSock started; otherwise
      // it returns null and the host counts as unresolved.
      hostent* pHost = gethostbyname(CHost.c_str());
      if (!pHost || !pHost->h_addr_list || !pHost->h_addr_list[0])
        throw CMVException(Data::MVFormat("Could not resolve hostname '%o'", static_cast<const IObject*>(&CHost)));
      // The hostent belongs to WinSock and a later lookup may overwrite it, so the four bytes are
      // copied out. A name with several addresses uses the first.
      std::memcpy(&ulAddress, pHost->h_addr_list[0], sizeof ulAddress);
    }
  }
  if (ulAddress == INADDR_NONE)
    throw CMVException(Data::MVFormat("Error while setting hostname '%o': '%s'", static_cast<const IObject*>(&CHost),
                                      CMVWinSock::GetErrorText()));
  // Stored only after every check has passed: a throw above leaves the previous address and host
  // text together.
  m_ulAddress = ulAddress;
  m_CHost = CHost;
}

// Also clears the sin_zero padding, which GetSockAddr does not write.
CMVSocketAddressIN::CMVSocketAddressIN() { std::memset(&m_CAddress, 0, sizeof m_CAddress); }

// Each call overwrites the buffer, including a peer that accept left there, so read GetSockAddrIn
// before calling this again. The port is copied without a swap: port 80 must already have been
// through htons.
sockaddr* CMVSocketAddressIN::GetSockAddr() {
  m_CAddress.sin_family = static_cast<ADDRESS_FAMILY>(m_sFamily);
  m_CAddress.sin_port = m_usPort;
  m_CAddress.sin_addr.s_addr = m_ulAddress;
  return reinterpret_cast<sockaddr*>(&m_CAddress);
}

}  // namespace Net
}  // namespace Morvek
