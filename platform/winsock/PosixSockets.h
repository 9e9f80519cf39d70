// The POSIX calls under the WinSock layer, behind an interface of plain integers so that
// WinSock.cpp never sees the POSIX socket headers (their names clash with the WinSock ones).
// Addresses and ports are in network byte order. Every call returns -1 (or false) on failure
// and stores errno (or, for Resolve, a WSA code) in *err; calls interrupted by a signal are
// restarted. Internal to platform/winsock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace winsock {
namespace posix {

int StreamSocket(int* err);  // IPv4 TCP, close-on-exec
int Bind(int fd, uint32_t addr, uint16_t port, int* err);
int Listen(int fd, int backlog, int* err);
// The peer's address and port on success.
int Accept(int fd, uint32_t* addr, uint16_t* port, int* err);
int Connect(int fd, uint32_t addr, uint16_t port, int* err);
long Recv(int fd, char* buf, long len, int* err);
long Send(int fd, const char* buf, long len, int* err);  // all of it; never raises SIGPIPE
// how: 0 read side, 1 write side, 2 both.
int Shutdown(int fd, int how, int* err);
void Close(int fd);
int SetReuseAddr(int fd, bool on, int* err);
int SetLinger(int fd, bool on, int seconds, int* err);
int PeerName(int fd, uint32_t* addr, uint16_t* port, int* err);
int SockName(int fd, uint32_t* addr, uint16_t* port, int* err);

// Dotted IPv4 text in the forms inet_aton accepts ("a.b.c.d", "a.b", octal, hex).
bool ParseAddress(const char* text, uint32_t* addr);
// IPv4 addresses of a host name; *err is a WSA code (WSAHOST_NOT_FOUND ...) on failure.
bool Resolve(const char* name, std::string* canonical, std::vector<uint32_t>* addrs, int* err);

// The kernel's id of the calling thread (for the test API's view of blocked calls).
long ThreadId();

}  // namespace posix
}  // namespace winsock
}  // namespace platform
