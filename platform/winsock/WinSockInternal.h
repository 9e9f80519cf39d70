// What the WinSock layer shows its test-control API (platform/testing/WinSockTesting.h).
// Internal to platform/.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace winsock {

// The threads inside a blocking call of the layer right now ("accept", "connect", "recv",
// "send"): the call's name and the thread's kernel id. Any thread may ask.
std::vector<std::pair<std::string, long>> BlockingCalls();

}  // namespace winsock
}  // namespace platform
