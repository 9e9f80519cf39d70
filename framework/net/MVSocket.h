// The framework's socket layer (namespace Morvek::Net): the WinSock library wrapper
// CMVWinSock (one per process), socket handles (CMVSocket) and IPv4 addresses
// (CMVSocketAddress, CMVSocketAddressIN). TCP over IPv4 only.
// Failures throw Morvek::Data::Exceptions::CMVException: WinSock calls with
//   "Error calling '<signature>': <WSAGetLastError()>: '<description>'", socket creation
//   with "Socket creation failed: '<description>'", host names with "Error while setting
//   hostname '<host>': '<description>'" or "Could not resolve hostname '<host>'". The
//   signatures are fixed texts that editors and logs know (see MVSocket.cpp), and
//   descriptions come from GetErrorText ("Unknown error code." for codes it does not know).
// Accept hands out loopback clients only: the editor's port takes commands that write files
//   and change the player's state, so a peer outside 127.0.0.0/8 is closed at once and the
//   wait goes on (it is not an error, so a remote host cannot end the listener either).
// CMVWinSock's destructor runs WSACleanup when Startup succeeded; a failure there is written
//   to the error log (the exception is made and dropped) and never escapes the destructor.
// Threads: any thread may call; a socket closed from one thread fails the blocking call of
//   another thread on it (accept, recv, send), which then throws.
#pragma once

#include <winsock2.h>

#include <atomic>

#include "framework/common/MVString.h"

namespace Morvek {
namespace Net {

class CMVSocket;
class CMVSocketAddress;

class CMVWinSock {
 public:
  static CMVWinSock* GetInstance();
  virtual ~CMVWinSock();

  // WSAStartup with version 2.2; returns its result (0: started).
  int Startup();
  // WSACleanup when started; throws with the Cleanup text on SOCKET_ERROR. Not started
  // afterwards either way.
  int Cleanup();
  bool IsStarted() const { return m_bStarted; }
  WORD GetVersion() const { return m_wVersion; }
  const WSADATA& GetData() const { return m_CData; }

  // Each returns 0 or throws with its own text.
  int Bind(const CMVSocket& CSocket, const CMVSocketAddress* pAddress);
  int Listen(const CMVSocket& CSocket, int iBacklog);
  // Blocks until a loopback client connects; its handle goes into CClient and its address
  // into pAddress's buffer.
  void Accept(CMVSocket& CClient, const CMVSocket& CListener, CMVSocketAddress* pAddress);
  // The count sent or received (0: the peer has closed); SOCKET_ERROR throws.
  int Send(const CMVSocket& CSocket, const char* pData, int iLength, int iFlags);
  int Receive(const CMVSocket& CSocket, char* pBuffer, int iSize, int iFlags);
  // The same without throwing: SOCKET_ERROR with the code in *piError.
  int TrySend(const CMVSocket& CSocket, const char* pData, int iLength, int iFlags, int* piError);
  int TryReceive(const CMVSocket& CSocket, char* pBuffer, int iSize, int iFlags, int* piError);
  // Whether a failure code says the peer has gone (reset, aborted, timed out): the end of
  // that connection, not a fault of this side.
  static bool IsPeerGone(int iCode);
  // Throw the Send or Receive failure text for a code.
  [[noreturn]] static void ThrowSendError(int iCode);
  [[noreturn]] static void ThrowReceiveError(int iCode);

  // The description of WSAGetLastError(), or of a given code.
  static const char* GetErrorText();
  static const char* GetErrorText(int iCode);

 private:
  CMVWinSock();
  CMVWinSock(const CMVWinSock&) = delete;
  CMVWinSock& operator=(const CMVWinSock&) = delete;

  WORD m_wVersion;
  WSADATA m_CData;
  bool m_bStarted;
};

// A socket handle with its family, protocol and type. The handle is atomic because the
// player closes the editor's sockets from its main thread while the listener thread uses them.
class CMVSocket {
 public:
  CMVSocket();
  CMVSocket(const CMVSocket&) = delete;
  CMVSocket& operator=(const CMVSocket&) = delete;

  // socket(AF_INET, SOCK_STREAM, 0); throws "Socket creation failed: '%s'".
  void Create();
  // closesocket when the handle is valid (SOCKET_ERROR throws with the socket-close text and
  // keeps the handle); then the handle is invalid.
  void Close();

  SOCKET GetHandle() const { return m_hSocket.load(); }
  void SetHandle(SOCKET hSocket) { m_hSocket.store(hSocket); }
  bool IsValid() const { return GetHandle() != INVALID_SOCKET; }
  int GetAddressFamily() const { return m_iAddressFamily; }
  int GetProtocol() const { return m_iProtocol; }
  int GetType() const { return m_iType; }

 private:
  std::atomic<SOCKET> m_hSocket;
  int m_iAddressFamily;
  int m_iProtocol;
  int m_iType;
};

class CMVSocketAddress {
 public:
  CMVSocketAddress();
  virtual ~CMVSocketAddress();
  // The system's form of the address, filled from family, port and address; the buffer
  // belongs to the address object.
  virtual sockaddr* GetSockAddr() = 0;
  virtual int GetSize() const = 0;

  // Resolves the host (dotted text, else a host name) into the address and keeps the text.
  void SetHost(const Data::CMVString& CHost);
  const Data::CMVString& GetHost() const { return m_CHost; }

  // Port and address in network byte order.
  u_short GetPort() const { return m_usPort; }
  void SetPort(u_short usPort) { m_usPort = usPort; }
  ULONG GetAddress() const { return m_ulAddress; }
  void SetAddress(ULONG ulAddress) { m_ulAddress = ulAddress; }
  short GetFamily() const { return m_sFamily; }
  void SetFamily(short sFamily) { m_sFamily = sFamily; }

 protected:
  u_short m_usPort;
  Data::CMVString m_CHost;
  ULONG m_ulAddress;
  short m_sFamily;
};

class CMVSocketAddressIN : public CMVSocketAddress {
 public:
  CMVSocketAddressIN();
  sockaddr* GetSockAddr() override;
  int GetSize() const override { return sizeof(sockaddr_in); }

  // The buffer as the last call filled it (by GetSockAddr, or by accept with the peer).
  const sockaddr_in& GetSockAddrIn() const { return m_CAddress; }

 private:
  sockaddr_in m_CAddress;
};

}  // namespace Net
}  // namespace Morvek
