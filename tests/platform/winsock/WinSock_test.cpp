// The WinSock layer over POSIX sockets: loopback streams, WSA error codes, closing a socket
// that another thread waits on, resets, SO_REUSEADDR, and injected faults. 127.0.0.1 only;
// every listener takes an ephemeral port.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/testing/Testing.h"
#include "platform/testing/WinSockTesting.h"

namespace {

// Takes the port in host order and converts it. The memset also clears the structure's padding.
sockaddr_in Loopback(u_short port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Tells which port the system chose after a bind to port 0. A failure gives 0, which no bound
// socket has.
u_short PortOf(SOCKET s) {
  sockaddr_in a;
  int len = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// Brackets each test with WSAStartup and WSACleanup and owns the sockets passed to Track, so a
// test that stops at a failed ASSERT leaks none of them.
class WinSockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    EXPECT_EQ(MAKEWORD(2, 2), data.wVersion);
  }
  void TearDown() override {
    // The sockets go first, while the layer is still started; after WSACleanup, closesocket could
    // not do its work.
    for (SOCKET s : m_sockets) closesocket(s);
    EXPECT_EQ(0, WSACleanup());
  }

  // Returns its argument, so it can wrap a socket or accept call directly. An invalid handle
  // passes through without being recorded.
  SOCKET Track(SOCKET s) {
    if (s != INVALID_SOCKET) m_sockets.push_back(s);
    return s;
  }
  // closesocket of a tracked socket, so that TearDown does not close its handle again.
  int Close(SOCKET s) {
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it)
      if (*it == s) {
        // The erase invalidates the iterator, so the loop has to stop here. A handle that is not
        // in the list is still closed below.
        m_sockets.erase(it);
        break;
      }
    return closesocket(s);
  }

  // A listener on 127.0.0.1 at `port` (0: an ephemeral one); its port in *bound.
  SOCKET Listener(u_short port, u_short* bound) {
    // Tracked at once: if bind or listen fails, the caller gets INVALID_SOCKET, yet TearDown still
    // closes this socket. The port is written on success alone.
    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
    if (s == INVALID_SOCKET) return s;
    sockaddr_in a = Loopback(port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return INVALID_SOCKET;
    if (listen(s, SOMAXCONN) != 0) return INVALID_SOCKET;
    *bound = PortOf(s);
    return s;
  }

  // Returns INVALID_SOCKET when the connect fails, with no further socket call in between, so the
  // caller can still read the reason from WSAGetLastError.
  SOCKET Connected(u_short port) {
    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in a = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return INVALID_SOCKET;
    return s;
  }

  // A connected pair: client and the server side accepted from `listener`.
  void Pair(SOCKET listener, u_short port, SOCKET* client, SOCKET* server) {
    *client = Connected(port);
    // The connect completes before accept is called because the listening socket queues the
    // connection; that lets one thread play both ends. The results leave through pointers, since
    // ASSERT macros need a function returning void.
    ASSERT_NE(INVALID_SOCKET, *client) << WSAGetLastError();
    sockaddr_in peer;
    // In and out: the buffer size going in, the size of the stored address coming back.
    int len = sizeof peer;
    *server = Track(accept(listener, reinterpret_cast<sockaddr*>(&peer), &len));
    ASSERT_NE(INVALID_SOCKET, *server) << WSAGetLastError();
    EXPECT_EQ(static_cast<int>(sizeof peer), len);
    EXPECT_EQ(AF_INET, peer.sin_family);
    EXPECT_STREQ("127.0.0.1", inet_ntoa(peer.sin_addr));
  }

  platform::testing::Scope m_scope;
  std::vector<SOCKET> m_sockets;
};

TEST_F(WinSockTest, LoopbackStreamCarriesBytesBothWaysAndReportsTheClose) {
  u_short port = 0;
  SOCKET listener = Listener(0, &port);
  ASSERT_NE(INVALID_SOCKET, listener);
  ASSERT_NE(0, port);
  SOCKET client, server;
  Pair(listener, port, &client, &server);

  EXPECT_EQ(5, send(client, "hello", 5, 0));
  char buf[16] = {};
  EXPECT_EQ(5, recv(server, buf, sizeof buf, 0));
  EXPECT_EQ("hello", std::string(buf, 5));
  EXPECT_EQ(3, send(server, "4;1", 3, 0));
  EXPECT_EQ(3, recv(client, buf, sizeof buf, 0));
  // Compared by length because recv adds no terminator. The buffer now holds "4;1lo", the tail
  // being left from "hello".
  EXPECT_EQ("4;1", std::string(buf, 3));

  sockaddr_in peer;
  int len = sizeof peer;
  ASSERT_EQ(0, getpeername(client, reinterpret_cast<sockaddr*>(&peer), &len));
  // The client's peer is the accepted socket, which shares the listener's port.
  EXPECT_EQ(port, ntohs(peer.sin_port));

  ASSERT_EQ(0, Close(client));
  EXPECT_EQ(0, recv(server, buf, sizeof buf, 0));  // an orderly close reads as 0
}

TEST_F(WinSockTest, PortWithAListenerIsInUseAndReusableOnceItCloses) {
  u_short port = 0;
  SOCKET listener = Listener(0, &port);
  ASSERT_NE(INVALID_SOCKET, listener);
  // Leave a connection in TIME_WAIT on the port: the server side closes first.
  SOCKET client, server;
  Pair(listener, port, &client, &server);
  ASSERT_EQ(0, Close(server));
  char buf[4];
  // Reading the 0 shows that the server's close has arrived before the client closes in turn, so
  // the server side is the one left in TIME_WAIT.
  EXPECT_EQ(0, recv(client, buf, sizeof buf, 0));
  ASSERT_EQ(0, Close(client));

  SOCKET second = Track(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a = Loopback(port);
  // The listener is still open here, so the port must be refused.
  EXPECT_EQ(SOCKET_ERROR, bind(second, reinterpret_cast<sockaddr*>(&a), sizeof a));
  EXPECT_EQ(WSAEADDRINUSE, WSAGetLastError());
  EXPECT_EQ(10048, WSAEADDRINUSE);

  ASSERT_EQ(0, Close(listener));
  SOCKET third = Track(socket(AF_INET, SOCK_STREAM, 0));
  // No socket option is set in this test: the bind has to succeed over the TIME_WAIT left above by
  // default, once the listener is gone.
  EXPECT_EQ(0, bind(third, reinterpret_cast<sockaddr*>(&a), sizeof a)) << WSAGetLastError();
  EXPECT_EQ(0, listen(third, SOMAXCONN));
}

TEST_F(WinSockTest, ClosingASocketWakesAThreadBlockedInAccept) {
  u_short port = 0;
  SOCKET listener = Listener(0, &port);
  ASSERT_NE(INVALID_SOCKET, listener);
  // Starts at 0, a value other than the expected INVALID_SOCKET, so the check below proves that
  // accept returned.
  SOCKET result = 0;
  int code = 0;
  std::thread waiter([&] {
    result = accept(listener, nullptr, nullptr);
    // Read inside the thread, because the last error belongs to the thread that made the call.
    code = WSAGetLastError();
  });
  // Without this wait the close could win the race, and accept would then meet a dead handle
  // instead of being interrupted, with a different code.
  ASSERT_TRUE(platform::testing::WaitUntilBlockedIn("accept"));
  EXPECT_EQ(0, Close(listener));
  waiter.join();
  EXPECT_EQ(INVALID_SOCKET, result);
  EXPECT_EQ(WSAEINTR, code);
  // The handle is gone for good.
  EXPECT_EQ(SOCKET_ERROR, listen(listener, 1));
  EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
}

// The same race is ruled out here for recv. The server side is closed while its reader waits, and
// the client must then read an end of stream.
TEST_F(WinSockTest, ClosingASocketWakesAThreadBlockedInRecv) {
  u_short port = 0;
  SOCKET listener = Listener(0, &port);
  ASSERT_NE(INVALID_SOCKET, listener);
  SOCKET client, server;
  Pair(listener, port, &client, &server);
  int result = 0, code = 0;
  std::thread reader([&] {
    char buf[8];
    result = recv(server, buf, sizeof buf, 0);
    code = WSAGetLastError();
  });
  ASSERT_TRUE(platform::testing::WaitUntilBlockedIn("recv"));
  EXPECT_EQ(0, Close(server));
  reader.join();
  EXPECT_EQ(SOCKET_ERROR, result);
  EXPECT_EQ(WSAEINTR, code);
  // The peer sees the connection end.
  char buf[4];
  EXPECT_EQ(0, recv(client, buf, sizeof buf, 0));
}

TEST_F(WinSockTest, AbortiveCloseReadsAsConnectionResetAndSendRaisesNoSignal) {
  u_short port = 0;
  SOCKET listener = Listener(0, &port);
  ASSERT_NE(INVALID_SOCKET, listener);
  SOCKET client, server;
  Pair(listener, port, &client, &server);
  // Linger on with a timeout of zero: the close drops the connection with a reset instead of an
  // orderly end, so the peer's recv fails where it would otherwise return 0.
  LINGER abortive = {1, 0};
  ASSERT_EQ(0, setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                          sizeof abortive));
  ASSERT_EQ(0, Close(client));

  char buf[8];
  EXPECT_EQ(SOCKET_ERROR, recv(server, buf, sizeof buf, 0));
  EXPECT_EQ(WSAECONNRESET, WSAGetLastError());
  EXPECT_EQ(10054, WSAECONNRESET);
  // Sending to the dead connection fails with a code, not SIGPIPE.
  EXPECT_EQ(SOCKET_ERROR, send(server, "x", 1, 0));
  int code = WSAGetLastError();
  // Either code is accepted, since the reset has already been reported once by the recv above.
  EXPECT_TRUE(code == WSAECONNRESET || code == WSAECONNABORTED) << code;

  // After a local shutdown of the write side the code says so.
  SOCKET c2, s2;
  Pair(listener, port, &c2, &s2);
  // Closes the sending direction alone, and on this side; the failure then comes from the local
  // state, not from the peer.
  ASSERT_EQ(0, shutdown(s2, SD_SEND));
  EXPECT_EQ(SOCKET_ERROR, send(s2, "x", 1, 0));
  EXPECT_EQ(WSAESHUTDOWN, WSAGetLastError());
}

TEST_F(WinSockTest, ConnectToAClosedPortIsRefused) {
  u_short port = 0;
  SOCKET listener = Listener(0, &port);
  ASSERT_NE(INVALID_SOCKET, listener);
  // Having just been bound and then closed, this port is known to have no listener, which a fixed
  // number could not promise.
  ASSERT_EQ(0, Close(listener));
  EXPECT_EQ(INVALID_SOCKET, Connected(port));
  EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
}

TEST_F(WinSockTest, RefusesWhatTheSubsetDoesNotHandle) {
  // One socket serves the whole table. It must stay unbound and unconnected: the two bind rows
  // fail, and the "not connected" row relies on that state.
  SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_NE(INVALID_SOCKET, s);
  sockaddr_in a = Loopback(0);
  sockaddr_in other = a;
  other.sin_family = 23;  // AF_INET6
  struct Call {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture; the socket and both
    // addresses are handed in as arguments.
    int (*run)(SOCKET, const sockaddr_in&, const sockaddr_in&);
    int code;
  };
  const Call calls[] = {
      {"socket, other family", [](SOCKET, const sockaddr_in&, const sockaddr_in&) {
         // A socket result is turned into -1 or 0, so the loop can compare each row with
         // SOCKET_ERROR. An unexpected success gives 0 and fails the check.
         return socket(23, SOCK_STREAM, 0) == INVALID_SOCKET ? -1 : 0; }, WSAEAFNOSUPPORT},
      {"socket, datagram", [](SOCKET, const sockaddr_in&, const sockaddr_in&) {
         return socket(AF_INET, 2, 0) == INVALID_SOCKET ? -1 : 0; }, WSAESOCKTNOSUPPORT},
      {"socket, other protocol", [](SOCKET, const sockaddr_in&, const sockaddr_in&) {
         return socket(AF_INET, SOCK_STREAM, 17) == INVALID_SOCKET ? -1 : 0; }, WSAEPROTONOSUPPORT},
      {"bind, short address", [](SOCKET s, const sockaddr_in& a, const sockaddr_in&) {
         // A length of 8 is shorter than a sockaddr_in, so the address must be refused before it
         // is used.
         return bind(s, reinterpret_cast<const sockaddr*>(&a), 8); }, WSAEFAULT},
      {"bind, other family", [](SOCKET s, const sockaddr_in&, const sockaddr_in& o) {
         return bind(s, reinterpret_cast<const sockaddr*>(&o), sizeof o); }, WSAEAFNOSUPPORT},
      {"recv, flags", [](SOCKET s, const sockaddr_in&, const sockaddr_in&) {
         char b[4]; return recv(s, b, sizeof b, 2); }, WSAEOPNOTSUPP},
      {"recv, negative length", [](SOCKET s, const sockaddr_in&, const sockaddr_in&) {
         char b[4]; return recv(s, b, -1, 0); }, WSAEFAULT},
      {"send, flags", [](SOCKET s, const sockaddr_in&, const sockaddr_in&) {
         return send(s, "x", 1, 2); }, WSAEOPNOTSUPP},
      {"send, no buffer", [](SOCKET s, const sockaddr_in&, const sockaddr_in&) {
         // The length of 1 matters: it asks for a byte from a null buffer.
         return send(s, nullptr, 1, 0); }, WSAEFAULT},
      {"recv, not connected", [](SOCKET s, const sockaddr_in&, const sockaddr_in&) {
         char b[4]; return recv(s, b, sizeof b, 0); }, WSAENOTCONN},
      {"setsockopt, other option", [](SOCKET s, const sockaddr_in&, const sockaddr_in&) {
         BOOL v = TRUE; return setsockopt(s, SOL_SOCKET, 0x0008, reinterpret_cast<const char*>(&v), sizeof v); },
       WSAENOPROTOOPT},
      {"shutdown, bad direction", [](SOCKET s, const sockaddr_in&, const sockaddr_in&) {
         // The valid directions are 0, 1 and 2.
         return shutdown(s, 7); }, WSAEINVAL},
      {"send, unknown handle", [](SOCKET, const sockaddr_in&, const sockaddr_in&) {
         return send(12345, "x", 1, 0); }, WSAENOTSOCK},
      {"closesocket, unknown handle", [](SOCKET, const sockaddr_in&, const sockaddr_in&) {
         return closesocket(INVALID_SOCKET); }, WSAENOTSOCK},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    // Clears the code of the row before. The last two rows both expect WSAENOTSOCK, so without
    // this the second could pass on the first one's code.
    WSASetLastError(0);
    EXPECT_EQ(SOCKET_ERROR, c.run(s, a, other));
    EXPECT_EQ(c.code, WSAGetLastError());
  }
}

TEST_F(WinSockTest, InjectedFaultsFailWithTheChosenOrTheUsualCode) {
  using platform::testing::FailNext;
  FailNext("socket", 1, WSAEMFILE);
  EXPECT_EQ(INVALID_SOCKET, socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_EQ(WSAEMFILE, WSAGetLastError());

  SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_NE(INVALID_SOCKET, s);
  sockaddr_in a = Loopback(0);
  // A code of 0 asks for the call's usual error, which for bind is WSAEADDRINUSE.
  FailNext("bind", 1, 0);
  EXPECT_EQ(SOCKET_ERROR, bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  EXPECT_EQ(WSAEADDRINUSE, WSAGetLastError());
  EXPECT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a));  // one call only

  FailNext("WSAStartup", 1, WSASYSNOTREADY);
  WSADATA data;
  // WSAStartup returns its error code directly, so the result itself is compared, not
  // WSAGetLastError.
  EXPECT_EQ(WSASYSNOTREADY, WSAStartup(MAKEWORD(2, 2), &data));

  FailNext("WSACleanup", 1, WSAEINPROGRESS);
  // The injected failure leaves the fixture's startup in force; the WSACleanup in TearDown depends
  // on it and must still return 0.
  EXPECT_EQ(SOCKET_ERROR, WSACleanup());
  EXPECT_EQ(WSAEINPROGRESS, WSAGetLastError());

  FailNext("closesocket", 1, WSAENETDOWN);
  // Calls closesocket directly, because Close would drop the socket from the tracked list even
  // though this attempt fails.
  EXPECT_EQ(SOCKET_ERROR, closesocket(s));
  EXPECT_EQ(WSAENETDOWN, WSAGetLastError());
  EXPECT_EQ(0, Close(s));  // a failed close leaves the socket open
}

TEST_F(WinSockTest, AddressesAndNames) {
  EXPECT_EQ(htonl(INADDR_LOOPBACK), inet_addr("127.0.0.1"));
  // The result is in network byte order, so the expected value goes through htonl: 0x0a is the
  // first octet, 10, and the final 01 is the last.
  EXPECT_EQ(htonl(0x0a000001), inet_addr("10.0.0.1"));
  EXPECT_EQ(INADDR_NONE, inet_addr("not an address"));
  EXPECT_EQ(INADDR_NONE, inet_addr(""));
  // Holds on a little-endian host, where the two bytes swap: 0x12 0x34 becomes 0x34 0x12.
  EXPECT_EQ(0x3412, htons(0x1234));
  EXPECT_EQ(0x1234, ntohs(htons(0x1234)));
  in_addr in;
  in.s_addr = inet_addr("192.0.2.7");
  EXPECT_STREQ("192.0.2.7", inet_ntoa(in));

  hostent* h = gethostbyname("localhost");
  ASSERT_NE(nullptr, h) << WSAGetLastError();
  EXPECT_EQ(AF_INET, h->h_addrtype);
  EXPECT_EQ(4, h->h_length);
  ASSERT_NE(nullptr, h->h_addr);
  ULONG first;
  // Copied out because h_addr is a char pointer with no promise of alignment for a ULONG.
  std::memcpy(&first, h->h_addr, 4);
  // Checks the first octet alone, so any loopback address the host gives for the name will do.
  EXPECT_EQ(127u, ntohl(first) >> 24);

  platform::testing::FailNext("gethostbyname", 1, 0);
  EXPECT_EQ(nullptr, gethostbyname("localhost"));
  EXPECT_EQ(WSAHOST_NOT_FOUND, WSAGetLastError());
}

// A plain TEST, because the fixture's SetUp would already have called WSAStartup. It counts on
// each earlier test having balanced its startups with cleanups.
TEST(WinSockStartup, CallsBeforeStartupAndCleanupWithoutStartupFail) {
  EXPECT_EQ(INVALID_SOCKET, socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_EQ(WSANOTINITIALISED, WSAGetLastError());
  EXPECT_EQ(SOCKET_ERROR, WSACleanup());
  EXPECT_EQ(WSANOTINITIALISED, WSAGetLastError());
  EXPECT_EQ(WSAEFAULT, WSAStartup(MAKEWORD(2, 2), nullptr));
  WSADATA data;
  // MAKEWORD puts the major version in the low byte, so this asks for 0.9, below what the layer
  // accepts.
  EXPECT_EQ(WSAVERNOTSUPPORTED, WSAStartup(MAKEWORD(0, 9), &data));
  ASSERT_EQ(0, WSAStartup(MAKEWORD(3, 0), &data));  // later versions get 2.2
  EXPECT_EQ(MAKEWORD(2, 2), data.wVersion);
  // Balances the single successful startup; the two refused ones need no cleanup.
  EXPECT_EQ(0, WSACleanup());
}

}  // namespace
