// Test helpers for the WinSock layer.
#include "platform/testing/WinSockTesting.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/winsock/WinSockInternal.h"

namespace platform {
namespace testing {

namespace {

// The scheduler state of a thread of this process: 'R', 'S', 'D', ... ('?' when unknown).
char ThreadState(long tid) {
  std::ostringstream path;
  path << "/proc/self/task/" << tid << "/stat";
  std::ifstream in(path.str());
  std::string stat;
  std::getline(in, stat);
  // The state follows the command name, which is in parentheses and may hold spaces.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return '?';
  return stat[close + 2];
}

}  // namespace

bool WaitUntilBlockedIn(const std::string& call, int count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int asleep = 0;
    for (const auto& entry : platform::winsock::BlockingCalls())
      if (entry.first == call && ThreadState(entry.second) == 'S') ++asleep;
    if (asleep >= count) return true;
    std::this_thread::yield();
  }
  return false;
}

std::string LocalNonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* p = list; p && found.empty(); p = p->ifa_next) {
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
    in_addr a = reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &a, text, sizeof text)) found = text;
  }
  freeifaddrs(list);
  return found;
}

}  // namespace testing
}  // namespace platform
