// editor_roundtrip: one editor client on 127.0.0.1 sends "setparam" then
// "getparam" of a float parameter, each with its arguments, and waits for every reply, 10,000
// times. The player serves it from its socket stream on the listener thread, with the test
// plug-in's entity created and selected first. Figures: commands/s, and the median and
// 99th-percentile round trip (a command with its arguments) in microseconds.
// The same exchanges (the same request bytes, the same reply bytes) are then played against a
// plain loopback ping-pong server (one receive loop, one send per reply), and the ratio of
// the two medians is printed: what the player costs beyond the loopback itself.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/io/MVStreamDispatcher.h"
#include "framework/net/MVMessage.h"
#include "framework/net/MVServer.h"
#include "player/Zirbel.h"
#include "tests/support/ZirbelTestAccess.h"

namespace {

// The test plug-in's directory of this build: <build>/testplugins/good beside <build>/bench.
std::string TestPluginDirectory() {
  char acPath[4096] = {0};
  GetModuleFileNameA(NULL, acPath, sizeof acPath - 1);
  std::string CPath(acPath);
  for (int i = 0; i < 2 && CPath.find_last_of('/') != std::string::npos; ++i) CPath.erase(CPath.find_last_of('/'));
  return CPath + "/testplugins/good";
}

std::string Message(int iType, const std::string& CText) {
  return std::to_string(Morvek::Data::CMVMessage::ComputeSize(static_cast<unsigned int>(CText.size()), iType)) + ";" +
         std::to_string(iType) + ";" + CText + ";";
}

class CClient {
 public:
  explicit CClient(int iPort) : m_Socket(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in CTo;
    std::memset(&CTo, 0, sizeof CTo);
    CTo.sin_family = AF_INET;
    CTo.sin_port = htons(static_cast<u_short>(iPort));
    CTo.sin_addr.s_addr = inet_addr("127.0.0.1");
    m_bConnected = connect(m_Socket, reinterpret_cast<sockaddr*>(&CTo), sizeof CTo) == 0;
  }
  ~CClient() { closesocket(m_Socket); }
  bool IsConnected() const { return m_bConnected; }

  bool Send(const std::string& CBytes) {
    return send(m_Socket, CBytes.data(), static_cast<int>(CBytes.size()), 0) == static_cast<int>(CBytes.size());
  }
  // The text of the next reply, read by its size field; false when the link ends.
  bool Read(std::string& CText) {
    std::string CSize, CType;
    if (!Field(CSize) || !Field(CType)) return false;
    const long long iLength = std::atoll(CSize.c_str()) - static_cast<long long>(CSize.size()) - static_cast<long long>(CType.size());
    CText.clear();
    while (static_cast<long long>(CText.size()) <= iLength) {
      char c;
      if (!Byte(c)) return false;
      CText += c;
    }
    CText.pop_back();  // the closing ";"
    return true;
  }

 private:
  bool Byte(char& c) {
    if (m_uPos == m_uFill) {
      const int iRead = recv(m_Socket, m_acBuffer, sizeof m_acBuffer, 0);
      if (iRead <= 0) return false;
      m_uFill = static_cast<size_t>(iRead);
      m_uPos = 0;
    }
    c = m_acBuffer[m_uPos++];
    return true;
  }
  bool Field(std::string& CField) {
    char c;
    while (Byte(c)) {
      if (c == ';') return true;
      CField += c;
    }
    return false;
  }

  SOCKET m_Socket;
  bool m_bConnected;
  char m_acBuffer[4096];
  size_t m_uPos = 0, m_uFill = 0;
};

// A socket bound to a port of 127.0.0.1 the system chose; the port in *piPort.
SOCKET BoundSocket(int* piPort) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in CAddress;
  std::memset(&CAddress, 0, sizeof CAddress);
  CAddress.sin_family = AF_INET;
  CAddress.sin_addr.s_addr = inet_addr("127.0.0.1");
  int iLength = sizeof CAddress;
  bind(s, reinterpret_cast<sockaddr*>(&CAddress), sizeof CAddress);
  getsockname(s, reinterpret_cast<sockaddr*>(&CAddress), &iLength);
  *piPort = ntohs(CAddress.sin_port);
  return s;
}

int FreePort() {
  int iPort = 0;
  closesocket(BoundSocket(&iPort));
  return iPort;
}

// One exchange: a message the client sends and the reply it waits for.
struct _sExchange {
  std::string m_CRequest;
  std::string m_CReply;
};

// The exchanges of one command with its arguments (pushed last first), each argument answered
// "OK" with its own type and the command with its expected text.
std::vector<_sExchange> CommandExchanges(const std::vector<std::string>& CArgs, const std::string& CCommand,
                                         const std::string& CExpected) {
  std::vector<_sExchange> CExchanges;
  for (size_t i = CArgs.size(); i-- > 0;) CExchanges.push_back({Message(3, CArgs[i]), Message(3, "OK")});
  CExchanges.push_back({Message(1, CCommand), Message(1, CExpected)});
  return CExchanges;
}

// The workload's commands: setparam then getparam of the value of round i.
std::vector<std::vector<_sExchange>> Workload(int iRounds) {
  std::vector<std::vector<_sExchange>> CCommands;
  for (int i = 0; i < iRounds; ++i) {
    const std::string CValue = std::to_string(i % 100) + ".5";
    CCommands.push_back(CommandExchanges({"Speed", CValue}, "setparam", "OK"));
    CCommands.push_back(CommandExchanges({"Speed"}, "getparam", CValue));
  }
  return CCommands;
}

// Plays every command, waiting for each reply; the round trip of each command in us, or an
// empty list when a reply was missing or wrong.
std::vector<double> Play(CClient& CLink, const std::vector<std::vector<_sExchange>>& CCommands, double* pdSeconds) {
  std::vector<double> CTrips;
  std::string CText;
  const auto start = std::chrono::steady_clock::now();
  for (const std::vector<_sExchange>& CCommand : CCommands) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const _sExchange& CExchange : CCommand) {
      // The reply's text: the bytes between the second ";" and the last.
      const size_t uText = CExchange.m_CReply.find(';', CExchange.m_CReply.find(';') + 1) + 1;
      const std::string CExpected = CExchange.m_CReply.substr(uText, CExchange.m_CReply.size() - uText - 1);
      if (!CLink.Send(CExchange.m_CRequest) || !CLink.Read(CText) || CText != CExpected) return {};
    }
    CTrips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  *pdSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return CTrips;
}

// The plain server: for each exchange in order, receives the request's bytes (as many receives
// as they take) and sends the reply in one send.
void PingPong(SOCKET hListener, const std::vector<std::vector<_sExchange>>* pCommands) {
  SOCKET hClient = accept(hListener, nullptr, nullptr);
  if (hClient == INVALID_SOCKET) return;
  char acBuffer[4096];
  size_t uHave = 0;
  for (const std::vector<_sExchange>& CCommand : *pCommands) {
    for (const _sExchange& CExchange : CCommand) {
      while (uHave < CExchange.m_CRequest.size()) {
        const int iRead = recv(hClient, acBuffer + uHave, static_cast<int>(sizeof acBuffer - uHave), 0);
        if (iRead <= 0) {
          closesocket(hClient);
          return;
        }
        uHave += static_cast<size_t>(iRead);
      }
      uHave -= CExchange.m_CRequest.size();
      std::memmove(acBuffer, acBuffer + CExchange.m_CRequest.size(), uHave);
      send(hClient, CExchange.m_CReply.data(), static_cast<int>(CExchange.m_CReply.size()), 0);
    }
  }
  closesocket(hClient);
}

double Median(std::vector<double> CValues) {
  std::sort(CValues.begin(), CValues.end());
  return CValues[CValues.size() / 2];
}

}  // namespace

// The workload's 10,000 rounds unless a smaller count is given (to try the program out).
int main(int argc, char** argv) {
  const int kRounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 10000;
  WSADATA CData;
  WSAStartup(MAKEWORD(2, 2), &CData);
  const int iPort = FreePort();
  CZirbel CPlayer;
  CZirbelTestAccess::ForgetPlugins(CPlayer);
  CZirbelTestAccess::SetPluginDirectory(CPlayer, TestPluginDirectory());
  CPlayer.LoadPlugins();
  const std::string CSource = "-i NET " + std::to_string(iPort);
  if (CPlayer.ParseCommandLine(CSource.c_str()) != 0 || !CZirbelTestAccess::ReplyStream(CPlayer)) {
    std::fprintf(stderr, "editor_roundtrip: the player could not listen on %d\n", iPort);
    return 1;
  }
  HANDLE hInterpreter = CreateThread(nullptr, 0, &CZirbel::Listen, &CPlayer, 0, nullptr);
  CZirbelTestAccess::AddThread(CPlayer, hInterpreter);

  const std::vector<std::vector<_sExchange>> CCommands = Workload(kRounds);
  std::vector<double> CTrips;
  double dSeconds = 0;
  bool bOk = false;
  {
    CClient CLink(iPort);
    std::string CText;
    bOk = CLink.IsConnected() && CLink.Send(Message(3, "bench")) && CLink.Read(CText) &&
          CLink.Send(Message(3, "Test Modifier")) && CLink.Read(CText) && CLink.Send(Message(1, "createmodifier")) &&
          CLink.Read(CText) && CText == "OK;Complex 0";
    if (bOk) CTrips = Play(CLink, CCommands, &dSeconds);
    bOk = !CTrips.empty() && CLink.Send(Message(1, "quit")) && CLink.Read(CText);
  }
  // Shutdown (the destructor) closes the socket under the listener and joins it.
  if (!bOk) {
    std::fprintf(stderr, "editor_roundtrip: a reply was missing or wrong\n");
    return 1;
  }

  // The same bytes against the plain server.
  int iPingPongPort = 0;
  SOCKET hListener = BoundSocket(&iPingPongPort);
  listen(hListener, 1);
  std::thread CServer(PingPong, hListener, &CCommands);
  double dPingPongSeconds = 0;
  std::vector<double> CPingPong;
  {
    CClient CLink(iPingPongPort);
    if (CLink.IsConnected()) CPingPong = Play(CLink, CCommands, &dPingPongSeconds);
  }
  CServer.join();
  closesocket(hListener);
  if (CPingPong.empty()) {
    std::fprintf(stderr, "editor_roundtrip: the ping-pong server did not answer\n");
    return 1;
  }

  std::vector<double> CSorted = CTrips;
  std::sort(CSorted.begin(), CSorted.end());
  const double dMedian = Median(CTrips);
  const double dPingPong = Median(CPingPong);
  std::printf("editor_roundtrip: %.1f us median round trip of a loopback ping-pong of the same bytes\n", dPingPong);
  std::printf("editor_roundtrip: %.0f commands/s\n", CTrips.size() / dSeconds);
  std::printf("editor_roundtrip: %.1f us median round trip\n", dMedian);
  std::printf("editor_roundtrip: %.1f us 99th-percentile round trip\n", CSorted[CSorted.size() * 99 / 100]);
  std::printf("editor_roundtrip: %.2f x the ping-pong's median round trip\n", dMedian / dPingPong);
  return 0;
}
