// Test helpers for the WinSock layer (winsock2.h). Tests only.
#pragma once

#include <string>

namespace platform {
namespace testing {

// Waits until `count` threads are inside the layer's blocking call `call` ("accept",
// "connect", "recv", "send") and asleep in the kernel there, so that a test can act on a
// call that is really blocked without sleeping for a guessed time. Spins (yielding); false
// when that has not happened within 10 seconds.
bool WaitUntilBlockedIn(const std::string& call, int count = 1);

// A local IPv4 address of this machine outside 127.0.0.0/8 ("192.0.2.2"), or "" when there
// is none. A client bound to it and connecting to 127.0.0.1 is a non-loopback peer.
std::string LocalNonLoopbackAddress();

}  // namespace testing
}  // namespace platform
