// editor_roundtrip (design/benchmarks.md): one editor client on 127.0.0.1 sends "setparam" then
// "getparam" of a float parameter, each with its arguments, and waits for every reply, 10,000
// times. The player serves it from its socket stream on the listener thread, with the test
// plug-in's entity created and selected first. Figures: commands/s, and the median and
// 99th-percentile round trip (a command with its arguments) in microseconds.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/io/MVStreamDispatcher.h"
#include "framework/net/MVMessage.h"
#include "framework/net/MVServer.h"
#include "player/Zirbel.h"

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

int FreePort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in CAddress;
  std::memset(&CAddress, 0, sizeof CAddress);
  CAddress.sin_family = AF_INET;
  CAddress.sin_addr.s_addr = inet_addr("127.0.0.1");
  int iLength = sizeof CAddress;
  bind(s, reinterpret_cast<sockaddr*>(&CAddress), sizeof CAddress);
  getsockname(s, reinterpret_cast<sockaddr*>(&CAddress), &iLength);
  closesocket(s);
  return ntohs(CAddress.sin_port);
}

// One command with its arguments; false unless every reply is the expected one.
bool RoundTrip(CClient& CLink, const std::vector<std::string>& CArgs, const std::string& CCommand,
               const std::string& CExpected) {
  std::string CText;
  for (size_t i = CArgs.size(); i-- > 0;)
    if (!CLink.Send(Message(3, CArgs[i])) || !CLink.Read(CText) || CText != "OK") return false;
  return CLink.Send(Message(1, CCommand)) && CLink.Read(CText) && CText == CExpected;
}

}  // namespace

// The workload's 10,000 rounds unless a smaller count is given (to try the program out).
int main(int argc, char** argv) {
  const int kRounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 10000;
  WSADATA CData;
  WSAStartup(MAKEWORD(2, 2), &CData);
  const int iPort = FreePort();
  CZirbel CPlayer;
  CPlayer.m_CPlugins.clear();
  CPlayer.m_CPluginDirectory = TestPluginDirectory().c_str();
  CPlayer.LoadPlugins();
  const std::string CSource = "-i NET " + std::to_string(iPort);
  if (CPlayer.ParseCommandLine(CSource.c_str()) != 0 || !CPlayer.m_pReplyStream) {
    std::fprintf(stderr, "editor_roundtrip: the player could not listen on %d\n", iPort);
    return 1;
  }
  HANDLE hListener = CreateThread(nullptr, 0, &CZirbel::Listen, &CPlayer, 0, nullptr);
  CPlayer.m_CThreads.push_back(hListener);

  std::vector<double> CTrips;
  double dSeconds = 0;
  bool bOk = false;
  {
    CClient CLink(iPort);
    std::string CText;
    bOk = CLink.IsConnected() && CLink.Send(Message(3, "bench")) && CLink.Read(CText) &&
          CLink.Send(Message(3, "Test Modifier")) && CLink.Read(CText) && CLink.Send(Message(1, "createmodifier")) &&
          CLink.Read(CText) && CText == "OK;Complex 0";
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; bOk && i < kRounds; ++i) {
      const std::string CValue = std::to_string(i % 100) + ".5";
      auto t0 = std::chrono::steady_clock::now();
      bOk = RoundTrip(CLink, {"Speed", CValue}, "setparam", "OK");
      auto t1 = std::chrono::steady_clock::now();
      bOk = bOk && RoundTrip(CLink, {"Speed"}, "getparam", CValue);
      auto t2 = std::chrono::steady_clock::now();
      CTrips.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      CTrips.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bOk) bOk = CLink.Send(Message(1, "quit")) && CLink.Read(CText);
  }
  // Shutdown (the destructor) closes the socket under the listener and joins it.
  if (!bOk || CTrips.empty()) {
    std::fprintf(stderr, "editor_roundtrip: a reply was missing or wrong\n");
    return 1;
  }
  std::sort(CTrips.begin(), CTrips.end());
  std::printf("editor_roundtrip: %.0f commands/s\n", CTrips.size() / dSeconds);
  std::printf("editor_roundtrip: %.1f us median round trip\n", CTrips[CTrips.size() / 2]);
  std::printf("editor_roundtrip: %.1f us 99th-percentile round trip\n", CTrips[CTrips.size() * 99 / 100]);
  return 0;
}
