// Sockets and the TCP server: the one-client server and its stream, with real clients on
// 127.0.0.1. Blocked calls are awaited through the layer (WaitUntilBlockedIn), never by time.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <memory>
#include <string>
#include <thread>

#include "framework/net/MVServer.h"
#include "platform/testing/Testing.h"
#include "platform/testing/WinSockTesting.h"
#include "tests/framework/net/NetTestSupport.h"

using Morvek::IO::CMVIOServerSocketStream;
using nettest::Client;
using nettest::ThrownText;
using platform::testing::WaitUntilBlockedIn;

namespace {

const char kBindText[] =
    "int __thiscall Morvek::Net::CMVWinSock::Bind(const class Morvek::Net::CMVSocket &,const class "
    "Morvek::Net::CMVSocketAddress *)";
const char kAcceptText[] =
    "void __thiscall Morvek::Net::CMVWinSock::Accept(class Morvek::Net::CMVSocket &,const class "
    "Morvek::Net::CMVSocket &,class Morvek::Net::CMVSocketAddress *)";
const char kReceiveText[] =
    "int __thiscall Morvek::Net::CMVWinSock::Receive(const class Morvek::Net::CMVSocket &,char *,int,int)";
const char kSendText[] =
    "int __thiscall Morvek::Net::CMVWinSock::Send(const class Morvek::Net::CMVSocket &,const char *,int,int)";

class CMVServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_iPort = nettest::FreePort();
    m_pStream.reset(new CMVIOServerSocketStream(m_iPort));
  }

  // One Read of up to n bytes, as text.
  std::string Read(int n = 64) {
    char buf[64];
    int r = m_pStream->Read(buf, n);
    return std::string(buf, static_cast<size_t>(r > 0 ? r : 0));
  }

  platform::testing::Scope m_scope;
  nettest::WinSockScope m_winsock;
  int m_iPort = 0;
  std::unique_ptr<CMVIOServerSocketStream> m_pStream;
};

TEST_F(CMVServerTest, FirstReadWaitsForAClientAndReturnsItsBytes) {
  std::string got;
  std::thread reader([&] { got = Read(); });
  ASSERT_TRUE(WaitUntilBlockedIn("accept"));
  Client editor(m_iPort);
  editor.Send("4;1;OK;");
  reader.join();
  EXPECT_EQ("4;1;OK;", got);
  EXPECT_EQ(7, m_pStream->GetBytesRead());
  EXPECT_FALSE(m_pStream->IsEOS());
  EXPECT_FALSE(m_pStream->IsOpen());  // the stream bases' flags stay as built
}

// Each connection is a stretch of its own: a message cut off by a client that leaves is not
// continued by the next client's bytes, and nothing meant for the first reaches the second.
TEST_F(CMVServerTest, ServesOneClientAtATimeAndEachConnectionStandsAlone) {
  Client first(m_iPort);
  Client second(m_iPort);  // waits in the listen queue
  first.Send("16;1;setdem");
  second.Send("5;1;df;");
  EXPECT_EQ("16;1;setdem", Read());
  EXPECT_EQ(4, m_pStream->Write("4;1;", 4));
  EXPECT_EQ("4;1;", first.Receive(4));  // replies go to the client being served
  first.Close();
  EXPECT_EQ("", Read());
  EXPECT_TRUE(m_pStream->ConnectionEnded());
  EXPECT_EQ("", Read());                     // stays ended until the reader moves on
  EXPECT_EQ(0, m_pStream->Write("OK;", 3));  // neither waits for nor reaches the next client
  EXPECT_FALSE(m_pStream->IsEOS());
  m_pStream->StartNextConnection();
  EXPECT_FALSE(m_pStream->ConnectionEnded());
  EXPECT_EQ("5;1;df;", Read());
  EXPECT_EQ(3, m_pStream->Write("OK;", 3));
  EXPECT_EQ("OK;", second.Receive(3));
  EXPECT_EQ(18, m_pStream->GetBytesRead());
  EXPECT_EQ(7, m_pStream->GetBytesWritten());
}

// One receive serves many small reads: the reader of the text context takes a byte at a time.
TEST_F(CMVServerTest, ReadsInBlocks) {
  Client editor(m_iPort);
  editor.Send("7;3;70000;");
  std::string got;
  char c = 0;
  ASSERT_EQ(1, m_pStream->Read(&c, 1));
  got += c;
  // A second receive would fail now; the rest comes from what the first one took.
  platform::testing::FailNext("recv", 1, WSAENETDOWN);
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(1, m_pStream->Read(&c, 1));
    got += c;
  }
  EXPECT_EQ("7;3;70000;", got);
  platform::testing::ClearFaults();
}

TEST_F(CMVServerTest, WriteWithNoClientWaitsForOne) {
  int written = 0;
  std::thread writer([&] { written = m_pStream->Write("7;3;70000;", 10); });
  ASSERT_TRUE(WaitUntilBlockedIn("accept"));
  Client editor(m_iPort);
  writer.join();
  EXPECT_EQ(10, written);
  EXPECT_EQ("7;3;70000;", editor.Receive(10));
}

TEST_F(CMVServerTest, EmptyReadsAndWritesTouchNoClient) {
  Client editor(m_iPort);
  editor.Send("x");
  char buf[1];
  EXPECT_EQ(0, m_pStream->Read(buf, 0));  // not taken for a client that left
  EXPECT_EQ(0, m_pStream->Write("", 0));
  EXPECT_EQ("x", Read());
}

TEST(CMVIOServerSocketStream, CloseFromAnotherThreadReleasesABlockedRead) {
  platform::testing::Scope scope;
  nettest::WinSockScope winsock;
  struct Case {
    const char* what;
    bool connected;  // a client is being served: the read waits in recv, else in accept
    const char* call;
    const char* text;
  };
  const Case cases[] = {
      {"blocked in recv", true, "recv", kReceiveText},
      {"blocked in accept", false, "accept", kAcceptText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = nettest::FreePort();
    CMVIOServerSocketStream stream(port);
    std::unique_ptr<Client> editor;
    if (c.connected) editor.reset(new Client(port));
    std::string text;
    std::thread reader([&] {
      text = ThrownText([&] {
        char buf[8];
        stream.Read(buf, sizeof buf);
      });
    });
    EXPECT_TRUE(WaitUntilBlockedIn(c.call));
    stream.Close();  // without the stream's lock, which the reader holds
    reader.join();
    EXPECT_EQ(std::string("Error calling '") + c.text + "': 10004: 'Interrupted function call.'", text);
    EXPECT_FALSE(stream.IsOpen());
    if (editor) {
      EXPECT_EQ(0, editor->ReceiveOnce());  // the client sees the end
    }
  }
}

TEST(CMVIOServerSocketStream, APortInUseFailsWithTheBindText) {
  platform::testing::Scope scope;
  nettest::WinSockScope winsock;
  const int port = nettest::FreePort();
  CMVIOServerSocketStream holder(port);  // another program listening on the port
  EXPECT_EQ(std::string("Error calling '") + kBindText + "': 10048: 'Address already in use.'",
            ThrownText([&] { CMVIOServerSocketStream second(port); }));
  // The holder still serves.
  Client editor(port);
  editor.Send("ok");
  char buf[4];
  EXPECT_EQ(2, holder.Read(buf, sizeof buf));
}

TEST(CMVIOServerSocketStream, ConstructionFailuresAndOpen) {
  platform::testing::Scope scope;
  nettest::WinSockScope winsock;
  const int port = nettest::FreePort();
  platform::testing::FailNext("socket", 1, WSAEMFILE);
  EXPECT_EQ("Socket creation failed: 'Too many open files.'", ThrownText([&] { CMVIOServerSocketStream s(port); }));
  platform::testing::FailNext("listen", 1, WSAENETDOWN);
  EXPECT_EQ(std::string("Error calling 'int __thiscall Morvek::Net::CMVWinSock::Listen(const class "
                        "Morvek::Net::CMVSocket &,int)': 10050: 'Network is down.'"),
            ThrownText([&] { CMVIOServerSocketStream s(port); }));
  // The failed attempts released the port.
  CMVIOServerSocketStream stream(port);
  EXPECT_EQ("Open is not supported on CMVIOServerSocketStream", ThrownText([&] { stream.Open("script.txt"); }));
}

// An editor that crashes resets the connection: read as its end, like a close, and the
// next client is served. Replies to a client that has gone are dropped, not sent on.
TEST_F(CMVServerTest, AResetByTheClientEndsItsConnectionOnly) {
  Client first(m_iPort);
  first.Send("1");
  EXPECT_EQ("1", Read());
  first.Reset();
  EXPECT_EQ("", Read());
  EXPECT_TRUE(m_pStream->ConnectionEnded());
  m_pStream->StartNextConnection();
  Client second(m_iPort);
  second.Send("2");
  EXPECT_EQ("2", Read());
  EXPECT_EQ(1, m_pStream->Write("x", 1));
  EXPECT_EQ("x", second.Receive(1));
  // Other failures still throw with their call's text.
  platform::testing::FailNext("send", 1, WSAENETDOWN);
  EXPECT_EQ(std::string("Error calling '") + kSendText + "': 10050: 'Network is down.'",
            ThrownText([&] { m_pStream->Write("x", 1); }));
  platform::testing::FailNext("recv", 1, WSAENETDOWN);
  EXPECT_EQ(std::string("Error calling '") + kReceiveText + "': 10050: 'Network is down.'", ThrownText([&] { Read(); }));
}

// A client that leaves with replies unread: the write that finds it gone ends its connection,
// with what it had still sent, and the next client is served.
TEST_F(CMVServerTest, AWriteToAClientThatLeftEndsItsConnection) {
  Client first(m_iPort);
  first.Send("4;1;OK;");
  EXPECT_EQ("4;1;", Read(4));
  first.Reset();
  // The reset reaches this side with the next packet: write until a write finds it.
  int written = 1;
  for (int i = 0; i < 1000 && written != 0; ++i) written = m_pStream->Write("4;1;OK;", 7);
  EXPECT_EQ(0, written);
  EXPECT_TRUE(m_pStream->ConnectionEnded());
  EXPECT_EQ("", Read());  // "OK;" is not read any more
  EXPECT_EQ(0, m_pStream->Write("4;1;OK;", 7));
  m_pStream->StartNextConnection();
  Client second(m_iPort);
  second.Send("5;1;df;");
  EXPECT_EQ("5;1;df;", Read());
  EXPECT_EQ(3, m_pStream->Write("OK;", 3));
  EXPECT_EQ("OK;", second.Receive(3));
}

TEST_F(CMVServerTest, OnlyLoopbackPeersAreServed) {
  const std::string outside = platform::testing::LocalNonLoopbackAddress();
  if (outside.empty()) GTEST_SKIP() << "this machine has no IPv4 address outside 127.0.0.0/8";
  Client remote(m_iPort, outside.c_str());  // reaches 127.0.0.1 but comes from another address
  remote.Send("14;1;setcurdir;");
  Client local(m_iPort, "127.0.0.2");  // any 127.x.y.z is this machine
  local.Send("5;1;df;");
  EXPECT_EQ("5;1;df;", Read());
  EXPECT_GE(0, remote.ReceiveOnce());  // refused: closed (reset, as its bytes went unread)
  EXPECT_EQ(2, m_pStream->Write("ok", 2));
  EXPECT_EQ("ok", local.Receive(2));
}

}  // namespace
