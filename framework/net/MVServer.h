// The editor's TCP server (Morvek::Net::CMVServer) and the stream over it
// (Morvek::IO::CMVIOServerSocketStream).
// CMVServer listens as soon as it is built (bind and listen with the backlog SOMAXCONN) and
//   serves one client at a time: Receive and Send accept a client when there is none (they
//   block until one connects). A client that closes its side, or resets the connection (an
//   editor that crashed), is closed here and Receive returns 0 for it: the end of that
//   client's bytes. Send to a client that has gone (reset, aborted) closes it too and returns
//   0: what was meant for it is not handed to the next client. The next Receive or Send waits
//   for the next client.
// It binds to the loopback address, not to every local address, and Accept hands out
//   loopback clients only (MVSocket.h): the port takes the editor's commands, which write
//   files and drive the player, so it is not offered to other hosts.
// Failures throw CMVException with the texts of MVSocket.h (a port in use: the Bind text with
//   10048 and "Address already in use."). A client that leaves, however it leaves, is not an
//   error.
// CMVIOServerSocketStream is an input and an output stream over the server. It receives in
//   blocks and hands the bytes out from its buffer, so that a reader taking one byte at a time
//   costs no system call per byte. Each connection is its own stretch of bytes: when the
//   client leaves, Read returns 0 (also in the middle of a message) and ConnectionEnded says
//   so, until the reader calls StartNextConnection; then the buffer is empty and the next Read
//   waits for the next client. Nothing of one client is ever read as part of another's bytes.
//   A write that finds the client gone ends its connection the same way (Write returns 0, and
//   what it had sent but was not read yet is dropped), so that an editor that left with
//   replies unread frees the link at once.
//   Read and Write take one critical section, so a read blocked waiting for a client or for
//   bytes holds off every write until it returns. It never reports the end of its data and its
//   open flag stays false; Open throws "Open is not supported on CMVIOServerSocketStream".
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
  // The count sent (all of it may not be; 0 when the client has gone) or received (0 when
  // the client has closed or reset its connection, which is then closed here).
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

  // Whether the client being read has left; Read gives nothing more until the next connection.
  bool ConnectionEnded() const { return m_bEnded; }
  // Drops what is left of the connection that ended and lets the next Read wait for the next.
  void StartNextConnection();

 private:
  enum { kInputBuffer = 4096 };

  CRITICAL_SECTION m_CLock;
  char m_acInput[kInputBuffer];
  int m_iInputPosition;
  int m_iInputFill;
  bool m_bEnded;
};

}  // namespace IO
}  // namespace Morvek
