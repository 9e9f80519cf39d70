// The editor's TCP server (Morvek::Net::CMVServer) and the stream over it
// (Morvek::IO::CMVIOServerSocketStream).
// CMVServer listens as soon as it is built (bind and listen with the backlog SOMAXCONN) and
//   serves one client at a time: Receive and Send accept a client when there is none (they
//   block until one connects); a client that closes its side is closed here and the call
//   waits for the next client, so a reader sees the bytes of successive clients as one stream.
// It binds to the loopback address, not to every local address, and Accept hands out
//   loopback clients only (MVSocket.h): the port takes the editor's commands, which write
//   files and drive the player, so it is not offered to other hosts.
// Failures throw CMVException with the texts of MVSocket.h (a port in use: the Bind text with
//   10048 and "Address already in use."). A client that disconnects is not an error.
// CMVIOServerSocketStream is an input and an output stream over the server: Read and Write
//   take one critical section, so a read blocked waiting for a client or for bytes holds off
//   every write until it returns. It never reports the end of its data and its open flag
//   stays false; Open throws "Open is not supported on CMVIOServerSocketStream".
// Threads: one reader and writer thread; another thread may Close (without the lock) to
//   release a blocked Read or Write, which then throws (a WinSock failure text).
// The destructors close the client socket, then the listening socket, and never throw.
#pragma once

#include <windows.h>

#include <mutex>

#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"
#include "framework/net/MVSocket.h"

namespace Morvek {
namespace Net {

class CMVServer {
 public:
  // Starts listening on the port (host order) at once; throws when it cannot.
  explicit CMVServer(int iPort);
  virtual ~CMVServer();
  CMVServer(const CMVServer&) = delete;
  CMVServer& operator=(const CMVServer&) = delete;

  // Starts WinSock when needed, makes the listening socket when there is none, binds, listens.
  void Create();
  // The count sent (all of it may not be) or received (at least 1).
  int Send(const char* pData, int iLength);
  int Receive(char* pBuffer, int iSize);
  // Closes the client socket, then the listening socket.
  void Close();

 protected:
  CMVSocket m_CListenSocket;
  CMVSocket m_CClientSocket;
  CMVSocketAddressIN m_CAddress;
  CMVWinSock* m_pWinSock;
  Data::CMVString m_CHost;  // empty: the loopback address
  int m_iPort;

 private:
  // Orders a client accepted on one thread against Close on another (see AcceptWhenNoClient).
  std::mutex m_CCloseLock;
  bool m_bClosing;

  void AcceptWhenNoClient();
  void CloseClient();
};

}  // namespace Net

namespace IO {

class CMVIOServerSocketStream : public CMVIStream<char>, public CMVOStream<char>, public Net::CMVServer {
 public:
  explicit CMVIOServerSocketStream(int iPort);
  ~CMVIOServerSocketStream() override;

  void Open(const Data::CMVString& CName) override;
  int Read(char* pBuffer, int iCount) override;
  int Write(const char* pData, int iCount) override;
  void Close() override;

 private:
  CRITICAL_SECTION m_CLock;
};

}  // namespace IO
}  // namespace Morvek
