// Sockets and the TCP server: the WinSock wrapper, socket handles, addresses and the exact
// failure texts.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <string>

#include "framework/net/MVSocket.h"
#include "platform/testing/Testing.h"
#include "tests/framework/net/NetTestSupport.h"

using Morvek::Net::CMVSocket;
using Morvek::Net::CMVSocketAddressIN;
using Morvek::Net::CMVWinSock;
using nettest::ThrownText;
using platform::testing::FailNext;

namespace {

const char kCloseText[] = "int __thiscall Morvek::Net::CMVSocket::Close(void)";
const char kCleanupText[] = "int __thiscall Morvek::Net::CMVWinSock::Cleanup(void)";
const char kListenText[] = "int __thiscall Morvek::Net::CMVWinSock::Listen(const class Morvek::Net::CMVSocket &,int)";

TEST(CMVWinSock, DescribesTheCodesOfTheReferenceAndNoOthers) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {WSA_INVALID_HANDLE, "Specified event object handle is invalid."},
      {WSAEINTR, "Interrupted function call."},
      {WSAEWOULDBLOCK, "Resource temporarily unavailable."},
      {10048, "Address already in use."},
      {WSAECONNABORTED, "Software caused connection abort."},
      {10054, "Connection reset by peer."},
      {WSASYSNOTREADY, "Network subsystem is unavailable."},
      {WSAVERNOTSUPPORTED, "Winsock.dll version out of range."},
      {WSANOTINITIALISED, "Successful WSAStartup not yet performed."},
      {WSATYPE_NOT_FOUND, "Class type not found."},
      {WSAHOST_NOT_FOUND, "Host not found."},
      {WSATRY_AGAIN, "Nonauthoritative host not found."},
      {WSANO_RECOVERY, "This is a nonrecoverable error."},
      {WSANO_DATA, "Valid name, no data record of requested type."},
      {0, "Unknown error code."},
      {WSAEBADF, "Unknown error code."},  // a WinSock code the reference list leaves out
      {12345, "Unknown error code."},
      {-1, "Unknown error code."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(c.text, CMVWinSock::GetErrorText(c.code));
    WSASetLastError(c.code);
    EXPECT_STREQ(c.text, CMVWinSock::GetErrorText());
  }
}

TEST(CMVWinSock, StartsVersionTwoTwoAndReportsAFailedCleanup) {
  platform::testing::Scope scope;
  CMVWinSock* pWinSock = CMVWinSock::GetInstance();
  ASSERT_EQ(pWinSock, CMVWinSock::GetInstance());
  EXPECT_EQ(MAKEWORD(2, 2), pWinSock->GetVersion());

  FailNext("WSAStartup", 1, WSASYSNOTREADY);
  EXPECT_EQ(WSASYSNOTREADY, pWinSock->Startup());
  EXPECT_FALSE(pWinSock->IsStarted());

  ASSERT_EQ(0, pWinSock->Startup());
  EXPECT_TRUE(pWinSock->IsStarted());
  EXPECT_EQ(MAKEWORD(2, 2), pWinSock->GetData().wVersion);
  FailNext("WSACleanup", 1, WSAEINPROGRESS);
  EXPECT_EQ(std::string("Error calling '") + kCleanupText + "': 10036: 'Operation now in progress.'",
            ThrownText([&] { pWinSock->Cleanup(); }));
  EXPECT_FALSE(pWinSock->IsStarted());
  EXPECT_EQ(0, pWinSock->Cleanup());  // not started: nothing to do
}

TEST(CMVSocket, CreateAndCloseWithTheirFailureTexts) {
  platform::testing::Scope scope;
  nettest::WinSockScope winsock;
  CMVSocket CSocket;
  EXPECT_FALSE(CSocket.IsValid());
  CSocket.Close();  // no handle: nothing happens

  FailNext("socket", 1, WSAEMFILE);
  EXPECT_EQ("Socket creation failed: 'Too many open files.'", ThrownText([&] { CSocket.Create(); }));
  EXPECT_FALSE(CSocket.IsValid());

  CSocket.Create();
  ASSERT_TRUE(CSocket.IsValid());
  EXPECT_EQ(AF_INET, CSocket.GetAddressFamily());
  EXPECT_EQ(0, CSocket.GetProtocol());
  EXPECT_EQ(SOCK_STREAM, CSocket.GetType());

  FailNext("closesocket", 1, WSAENETDOWN);
  EXPECT_EQ(std::string("Error calling '") + kCloseText + "': 10050: 'Network is down.'",
            ThrownText([&] { CSocket.Close(); }));
  EXPECT_TRUE(CSocket.IsValid());  // still open, so a second try can close it
  CSocket.Close();
  EXPECT_FALSE(CSocket.IsValid());
}

TEST(CMVWinSock, ListenFailureText) {
  platform::testing::Scope scope;
  nettest::WinSockScope winsock;
  CMVSocket CSocket;
  CSocket.Create();
  FailNext("listen", 1, WSAENOBUFS);
  EXPECT_EQ(std::string("Error calling '") + kListenText + "': 10055: 'No buffer space available.'",
            ThrownText([&] { CMVWinSock::GetInstance()->Listen(CSocket, SOMAXCONN); }));
  CSocket.Close();
}

TEST(CMVSocketAddress, NewAddressIsEmptyAndFillsTheSystemForm) {
  CMVSocketAddressIN CAddress;
  EXPECT_EQ(0, CAddress.GetPort());
  EXPECT_TRUE(CAddress.GetHost().IsEmpty());
  EXPECT_EQ(0u, CAddress.GetAddress());
  EXPECT_EQ(0, CAddress.GetFamily());
  EXPECT_EQ(16, CAddress.GetSize());

  CAddress.SetFamily(AF_INET);
  CAddress.SetPort(htons(4711));
  CAddress.SetAddress(htonl(INADDR_LOOPBACK));
  const sockaddr_in* pIn = reinterpret_cast<const sockaddr_in*>(CAddress.GetSockAddr());
  EXPECT_EQ(AF_INET, pIn->sin_family);
  EXPECT_EQ(4711, ntohs(pIn->sin_port));
  EXPECT_EQ(INADDR_LOOPBACK, ntohl(pIn->sin_addr.s_addr));
}

TEST(CMVSocketAddress, SetHostResolvesTextThenNamesAndNamesItsFailures) {
  platform::testing::Scope scope;
  nettest::WinSockScope winsock;
  CMVSocketAddressIN CAddress;
  CAddress.SetHost("127.0.0.2");
  EXPECT_EQ(inet_addr("127.0.0.2"), CAddress.GetAddress());
  EXPECT_STREQ("127.0.0.2", CAddress.GetHost().c_str());

  CAddress.SetHost("localhost");  // not dotted text: looked up by name
  EXPECT_EQ(127u, ntohl(CAddress.GetAddress()) >> 24);
  EXPECT_STREQ("localhost", CAddress.GetHost().c_str());

  FailNext("gethostbyname", 1, WSAHOST_NOT_FOUND);
  EXPECT_EQ("Could not resolve hostname 'editor.invalid'", ThrownText([&] { CAddress.SetHost("editor.invalid"); }));
  EXPECT_STREQ("localhost", CAddress.GetHost().c_str());  // a failure keeps the address as it was

  WSASetLastError(WSAEINVAL);
  EXPECT_EQ("Error while setting hostname '': 'Invalid argument.'", ThrownText([&] { CAddress.SetHost(""); }));
}

}  // namespace
