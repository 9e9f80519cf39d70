// Helpers of the socket-layer tests: a loopback client over winsock2.h and a free port.
#pragma once

#include <gtest/gtest.h>
#include <winsock2.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/common/MVException.h"
#include "tests/support/ThrownText.h"

namespace nettest {

inline sockaddr_in Address(const char* host, u_short port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = inet_addr(host);
  return a;
}

// WinSock held open for the test's own sockets.
struct WinSockScope {
  WinSockScope() {
    WSADATA data;
    EXPECT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
  }
  ~WinSockScope() { WSACleanup(); }
};

// A port nobody listens on right now: bound once to port 0 and released. A listener with
// SO_REUSEADDR can take it again at once.
inline int FreePort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Address("127.0.0.1", 0);
  int len = sizeof a;
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    ADD_FAILURE() << "no free port: " << WSAGetLastError();
  closesocket(s);
  return ntohs(a.sin_port);
}

// A client connection to 127.0.0.1, optionally from a given source address.
class Client {
 public:
  explicit Client(int port, const char* source = nullptr) : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
    if (source) {
      sockaddr_in from = Address(source, 0);
      EXPECT_EQ(0, bind(m_socket, reinterpret_cast<sockaddr*>(&from), sizeof from)) << WSAGetLastError();
    }
    sockaddr_in to = Address("127.0.0.1", static_cast<u_short>(port));
    m_connected = connect(m_socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    EXPECT_TRUE(m_connected) << WSAGetLastError();
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void Send(const std::string& text) {
    EXPECT_EQ(static_cast<int>(text.size()), send(m_socket, text.data(), static_cast<int>(text.size()), 0));
  }
  // Reads exactly n bytes (or what there is before the end).
  std::string Receive(size_t n) {
    std::string out;
    char buf[256];
    while (out.size() < n) {
      int r = recv(m_socket, buf, static_cast<int>(std::min(sizeof buf, n - out.size())), 0);
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }
  // The result of one recv: > 0 bytes, 0 at an orderly end, SOCKET_ERROR at a reset.
  int ReceiveOnce() {
    char buf[16];
    return recv(m_socket, buf, sizeof buf, 0);
  }
  void Reset() {
    LINGER abortive = {1, 0};
    setsockopt(m_socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
    Close();
  }
  void Close() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
  }

 private:
  SOCKET m_socket;
  bool m_connected = false;
};

using testsupport::ThrownText;

}  // namespace nettest
