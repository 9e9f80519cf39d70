// POSIX side of the WinSock layer (see PosixSockets.h).
#include "platform/winsock/PosixSockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace winsock {
namespace posix {

namespace {

sockaddr_in MakeAddress(uint32_t addr, uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = port;
  sa.sin_addr.s_addr = addr;
  return sa;
}

int Result(int r, int* err) {
  if (r < 0) *err = errno;
  return r;
}

int NameOf(int fd, bool peer, uint32_t* addr, uint16_t* port, int* err) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
               : getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  if (r < 0) return Result(r, err);
  *addr = sa.sin_addr.s_addr;
  *port = sa.sin_port;
  return 0;
}

}  // namespace

int StreamSocket(int* err) { return Result(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), err); }

int Bind(int fd, uint32_t addr, uint16_t port, int* err) {
  sockaddr_in sa = MakeAddress(addr, port);
  return Result(bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), err);
}

int Listen(int fd, int backlog, int* err) { return Result(listen(fd, backlog), err); }

int Accept(int fd, uint32_t* addr, uint16_t* port, int* err) {
  for (;;) {
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    int r = accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Result(r, err);
    // Messages go out in several small writes (size, type, text); without this each
    // reply waits for the peer's delayed acknowledgement (about 40 ms a round trip).
    const int one = 1;
    setsockopt(r, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    *addr = sa.sin_addr.s_addr;
    *port = sa.sin_port;
    return r;
  }
}

int Connect(int fd, uint32_t addr, uint16_t port, int* err) {
  sockaddr_in sa = MakeAddress(addr, port);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int r = connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  // An interrupted connect goes on in the background; waiting for it is not worth a poll
  // loop here: the caller sees WSAEINTR.
  return Result(r, err);
}

long Recv(int fd, char* buf, long len, int* err) {
  for (;;) {
    ssize_t r = recv(fd, buf, static_cast<size_t>(len), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) *err = errno;
    return static_cast<long>(r);
  }
}

long Send(int fd, const char* buf, long len, int* err) {
  // A blocking send on Windows returns once everything is sent; POSIX may stop short when a
  // signal arrives, so go on until all is sent (or report what went before a failure).
  long sent = 0;
  while (sent < len || len == 0) {
    ssize_t r = send(fd, buf + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      if (sent > 0) return sent;
      *err = errno;
      return -1;
    }
    sent += r;
    if (len == 0) break;
  }
  return sent;
}

int Shutdown(int fd, int how, int* err) {
  int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return Result(shutdown(fd, h), err);
}

void Close(int fd) { close(fd); }

int SetReuseAddr(int fd, bool on, int* err) {
  int v = on ? 1 : 0;
  return Result(setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v), err);
}

int SetLinger(int fd, bool on, int seconds, int* err) {
  struct linger l;
  l.l_onoff = on ? 1 : 0;
  l.l_linger = seconds;
  return Result(setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l), err);
}

int PeerName(int fd, uint32_t* addr, uint16_t* port, int* err) { return NameOf(fd, true, addr, port, err); }
int SockName(int fd, uint32_t* addr, uint16_t* port, int* err) { return NameOf(fd, false, addr, port, err); }

bool ParseAddress(const char* text, uint32_t* addr) {
  in_addr a;
  if (!inet_aton(text, &a)) return false;
  *addr = a.s_addr;
  return true;
}

bool Resolve(const char* name, std::string* canonical, std::vector<uint32_t>* addrs, int* err) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  int r = getaddrinfo(name, nullptr, &hints, &list);
  if (r != 0) {
    // The WSA codes of the resolver's failures.
    switch (r) {
      case EAI_AGAIN: *err = 11002; break;  // WSATRY_AGAIN
      case EAI_FAIL: *err = 11003; break;   // WSANO_RECOVERY
      case EAI_NODATA: case EAI_ADDRFAMILY: *err = 11004; break;  // WSANO_DATA
      case EAI_MEMORY: *err = 10055; break;  // WSAENOBUFS
      default: *err = 11001; break;          // WSAHOST_NOT_FOUND
    }
    return false;
  }
  canonical->assign(list->ai_canonname ? list->ai_canonname : name);
  addrs->clear();
  for (addrinfo* p = list; p; p = p->ai_next)
    if (p->ai_family == AF_INET)
      addrs->push_back(reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(list);
  if (addrs->empty()) {
    *err = 11004;  // WSANO_DATA
    return false;
  }
  return true;
}

long ThreadId() { return static_cast<long>(gettid()); }

}  // namespace posix
}  // namespace winsock
}  // namespace platform
