// WinSock 2 subset (winsock2.h) over the POSIX calls of PosixSockets.h: a table of socket
// handles, WSA error codes per thread, and the test API's fault injection.
#include <winsock2.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/common/Hooks.h"
#include "platform/winsock/PosixSockets.h"
#include "platform/winsock/WinSockInternal.h"

namespace platform {
namespace winsock {

namespace {

thread_local int t_lastError = 0;
std::atomic<int> g_startups{0};

struct ErrnoCode {
  int err;
  int code;
};
const ErrnoCode kErrnoCodes[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

int WsaCodeFromErrno(int err) {
  for (const ErrnoCode& e : kErrnoCodes)
    if (e.err == err) return e.code;
  return WSASYSCALLFAILURE;
}

int Fail(int code) {
  t_lastError = code;
  return SOCKET_ERROR;
}

// A fault the test API injected for `function`: the test's code, or `usual` when it gave 0.
bool Injected(const char* function, int usual) {
  uint32_t code = 0;
  if (!platform::detail::TakeFault(function, &code)) return false;
  t_lastError = code ? static_cast<int>(code) : usual;
  return true;
}

// One socket of the table. The descriptor is closed when the last reference goes, so a thread
// still inside a call never sees its descriptor number reused by another socket.
struct Socket {
  explicit Socket(int d) : fd(d) {}
  ~Socket() { posix::Close(fd); }
  const int fd;
  std::atomic<bool> closed{false};
  std::atomic<bool> writeShut{false};
};
typedef std::shared_ptr<Socket> SocketRef;

std::mutex g_tableMutex;
std::unordered_map<SOCKET, SocketRef> g_table;
SOCKET g_nextHandle = 0x100;  // handles grow and are never reused

SOCKET Register(int fd) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  SOCKET h = g_nextHandle;
  g_nextHandle += 4;
  g_table.emplace(h, std::make_shared<Socket>(fd));
  return h;
}

SocketRef Find(SOCKET s) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  auto it = g_table.find(s);
  if (it == g_table.end()) {
    t_lastError = WSAENOTSOCK;
    return nullptr;
  }
  return it->second;
}

// The code of a failed call: a socket closed by another thread while this one waited reports
// the cancelled call (WSAEINTR), whatever the descriptor said.
int CallError(const Socket& sock, int err) {
  if (sock.closed) return WSAEINTR;
  if (err == EPIPE) return sock.writeShut ? WSAESHUTDOWN : WSAECONNRESET;
  return WsaCodeFromErrno(err);
}

// The threads inside blocking calls, for the test API.
std::mutex g_blockingMutex;
std::vector<std::pair<std::string, long>> g_blocking;

class BlockingCall {
 public:
  explicit BlockingCall(const char* name) : m_entry(name, posix::ThreadId()) {
    std::lock_guard<std::mutex> lock(g_blockingMutex);
    g_blocking.push_back(m_entry);
  }
  ~BlockingCall() {
    std::lock_guard<std::mutex> lock(g_blockingMutex);
    for (auto it = g_blocking.begin(); it != g_blocking.end(); ++it)
      if (*it == m_entry) {
        g_blocking.erase(it);
        break;
      }
  }
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;

 private:
  std::pair<std::string, long> m_entry;
};

bool ReadAddress(const sockaddr* name, int namelen, uint32_t* addr, uint16_t* port) {
  if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) {
    t_lastError = WSAEFAULT;
    return false;
  }
  sockaddr_in in;
  std::memcpy(&in, name, sizeof in);
  if (in.sin_family != AF_INET) {
    t_lastError = WSAEAFNOSUPPORT;
    return false;
  }
  *addr = in.sin_addr.s_addr;
  *port = in.sin_port;
  return true;
}

// The socket of bind and connect with the address it was given; sock is null (the error set)
// when either is bad, the socket checked first.
struct AddressedSocket {
  SocketRef sock;
  uint32_t addr = 0;
  uint16_t port = 0;
};

AddressedSocket FindAddressed(SOCKET s, const sockaddr* name, int namelen) {
  AddressedSocket a;
  SocketRef sock = Find(s);
  if (sock && ReadAddress(name, namelen, &a.addr, &a.port)) a.sock = sock;
  return a;
}

// The socket of recv and send once the call is one they serve (no flags, a buffer for len
// bytes); null (the error set) otherwise, the socket checked first.
SocketRef FindForTransfer(SOCKET s, const void* buf, int len, int flags) {
  SocketRef sock = Find(s);
  if (!sock) return nullptr;
  if (flags != 0) return Fail(WSAEOPNOTSUPP), nullptr;
  if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT), nullptr;
  return sock;
}

// Optional address out-parameters (accept, getpeername, getsockname).
bool CheckAddressOut(const sockaddr* name, const int* namelen) {
  if (name && (!namelen || *namelen < static_cast<int>(sizeof(sockaddr_in)))) {
    t_lastError = WSAEFAULT;
    return false;
  }
  return true;
}

void WriteAddress(sockaddr* name, int* namelen, uint32_t addr, uint16_t port) {
  if (!name) return;
  sockaddr_in in;
  std::memset(&in, 0, sizeof in);
  in.sin_family = AF_INET;
  in.sin_port = port;
  in.sin_addr.s_addr = addr;
  std::memcpy(name, &in, sizeof in);
  *namelen = sizeof in;
}

int Name(SOCKET s, sockaddr* name, int* namelen, bool peer) {
  const char* function = peer ? "getpeername" : "getsockname";
  if (Injected(function, WSAENETDOWN)) return SOCKET_ERROR;
  SocketRef sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  if (!name || !CheckAddressOut(name, namelen)) return Fail(WSAEFAULT);
  uint32_t addr = 0;
  uint16_t port = 0;
  int err = 0;
  int r = peer ? posix::PeerName(sock->fd, &addr, &port, &err) : posix::SockName(sock->fd, &addr, &port, &err);
  if (r < 0) return Fail(CallError(*sock, err));
  WriteAddress(name, namelen, addr, port);
  return 0;
}

struct HostStorage {
  std::string name;
  std::vector<uint32_t> addrs;
  std::vector<char*> addrList;
  char* aliases[1] = {nullptr};
  hostent entry;
};

}  // namespace

std::vector<std::pair<std::string, long>> BlockingCalls() {
  std::lock_guard<std::mutex> lock(g_blockingMutex);
  return g_blocking;
}

}  // namespace winsock
}  // namespace platform

using namespace platform::winsock;

int WSAAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  // WSAStartup reports its failure as its result, not through WSAGetLastError.
  uint32_t code = 0;
  if (platform::detail::TakeFault("WSAStartup", &code)) return code ? static_cast<int>(code) : WSASYSNOTREADY;
  if (!lpWSAData) return WSAEFAULT;
  BYTE major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
  if (major < 1) return WSAVERNOTSUPPORTED;
  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  // Versions up to 2.2; a later request gets 2.2.
  lpWSAData->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : wVersionRequested;
  lpWSAData->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  ++g_startups;
  return 0;
}

int WSAAPI WSACleanup(void) {
  if (Injected("WSACleanup", WSAENETDOWN)) return SOCKET_ERROR;
  int n = g_startups.load();
  while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) return Fail(WSANOTINITIALISED);
  return 0;
}

int WSAAPI WSAGetLastError(void) { return t_lastError; }

void WSAAPI WSASetLastError(int iError) { t_lastError = iError; }

SOCKET WSAAPI socket(int af, int type, int protocol) {
  if (Injected("socket", WSAEMFILE)) return INVALID_SOCKET;
  if (g_startups.load() <= 0) return Fail(WSANOTINITIALISED), INVALID_SOCKET;
  if (af != AF_INET) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
  if (type != SOCK_STREAM) return Fail(WSAESOCKTNOSUPPORT), INVALID_SOCKET;
  if (protocol != 0 && protocol != IPPROTO_TCP) return Fail(WSAEPROTONOSUPPORT), INVALID_SOCKET;
  int err = 0;
  int fd = posix::StreamSocket(&err);
  if (fd < 0) return Fail(WsaCodeFromErrno(err)), INVALID_SOCKET;
  return Register(fd);
}

int WSAAPI bind(SOCKET s, const struct sockaddr* name, int namelen) {
  if (Injected("bind", WSAEADDRINUSE)) return SOCKET_ERROR;
  const AddressedSocket a = FindAddressed(s, name, namelen);
  if (!a.sock) return SOCKET_ERROR;
  int err = 0;
  // Set before every bind so that a server restarted on its port is not refused while the
  // old connections sit in TIME_WAIT; Linux still refuses a port another socket listens on.
  posix::SetReuseAddr(a.sock->fd, true, &err);
  if (posix::Bind(a.sock->fd, a.addr, a.port, &err) < 0) return Fail(CallError(*a.sock, err));
  return 0;
}

int WSAAPI listen(SOCKET s, int backlog) {
  if (Injected("listen", WSAENETDOWN)) return SOCKET_ERROR;
  SocketRef sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  int err = 0;
  // SOMAXCONN (0x7fffffff) asks for the largest queue; the kernel caps it.
  if (posix::Listen(sock->fd, backlog < 0 ? 0 : backlog, &err) < 0) return Fail(CallError(*sock, err));
  return 0;
}

SOCKET WSAAPI accept(SOCKET s, struct sockaddr* addr, int* addrlen) {
  if (Injected("accept", WSAENETDOWN)) return INVALID_SOCKET;
  SocketRef sock = Find(s);
  if (!sock) return INVALID_SOCKET;
  if (!CheckAddressOut(addr, addrlen)) return INVALID_SOCKET;
  uint32_t peer = 0;
  uint16_t port = 0;
  int err = 0;
  int fd;
  {
    BlockingCall call("accept");
    fd = posix::Accept(sock->fd, &peer, &port, &err);
  }
  if (fd < 0 || sock->closed) {
    if (fd >= 0) posix::Close(fd);
    return Fail(CallError(*sock, fd < 0 ? err : EINTR)), INVALID_SOCKET;
  }
  WriteAddress(addr, addrlen, peer, port);
  return Register(fd);
}

int WSAAPI connect(SOCKET s, const struct sockaddr* name, int namelen) {
  if (Injected("connect", WSAECONNREFUSED)) return SOCKET_ERROR;
  const AddressedSocket a = FindAddressed(s, name, namelen);
  if (!a.sock) return SOCKET_ERROR;
  int err = 0;
  int r;
  {
    BlockingCall call("connect");
    r = posix::Connect(a.sock->fd, a.addr, a.port, &err);
  }
  if (r < 0) return Fail(CallError(*a.sock, err));
  return 0;
}

int WSAAPI recv(SOCKET s, char* buf, int len, int flags) {
  if (Injected("recv", WSAECONNRESET)) return SOCKET_ERROR;
  SocketRef sock = FindForTransfer(s, buf, len, flags);
  if (!sock) return SOCKET_ERROR;
  int err = 0;
  long r;
  {
    BlockingCall call("recv");
    r = posix::Recv(sock->fd, buf, len, &err);
  }
  // A socket closed under a waiting recv reads as end of data on Linux: report the cancel.
  if (r < 0 || (r == 0 && len > 0 && sock->closed)) return Fail(CallError(*sock, r < 0 ? err : EINTR));
  return static_cast<int>(r);
}

int WSAAPI send(SOCKET s, const char* buf, int len, int flags) {
  if (Injected("send", WSAECONNRESET)) return SOCKET_ERROR;
  SocketRef sock = FindForTransfer(s, buf, len, flags);
  if (!sock) return SOCKET_ERROR;
  int err = 0;
  long r;
  {
    BlockingCall call("send");
    r = posix::Send(sock->fd, buf, len, &err);
  }
  if (r < 0) return Fail(CallError(*sock, err));
  return static_cast<int>(r);
}

int WSAAPI shutdown(SOCKET s, int how) {
  if (Injected("shutdown", WSAENETDOWN)) return SOCKET_ERROR;
  SocketRef sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return Fail(WSAEINVAL);
  int err = 0;
  if (posix::Shutdown(sock->fd, how, &err) < 0) return Fail(CallError(*sock, err));
  if (how != SD_RECEIVE) sock->writeShut = true;
  return 0;
}

int WSAAPI closesocket(SOCKET s) {
  if (Injected("closesocket", WSAENETDOWN)) return SOCKET_ERROR;
  SocketRef sock;
  bool inUse = false;
  {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = g_table.find(s);
    if (it == g_table.end()) return Fail(WSAENOTSOCK);
    sock = it->second;
    g_table.erase(it);
    // Every other reference was taken under this lock by a thread now inside a call.
    inUse = sock.use_count() > 1;
  }
  sock->closed = true;
  // Linux does not wake a thread blocked in accept or recv when its descriptor is closed;
  // shutdown does. Only then, so that a plain close (SO_LINGER 0 included) keeps its meaning.
  if (inUse) {
    int err = 0;
    posix::Shutdown(sock->fd, SD_BOTH, &err);
  }
  return 0;
}

int WSAAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (Injected("setsockopt", WSAENETDOWN)) return SOCKET_ERROR;
  SocketRef sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  if (level != SOL_SOCKET) return Fail(level == IPPROTO_TCP ? WSAENOPROTOOPT : WSAEINVAL);
  int err = 0;
  int r;
  if (optname == SO_REUSEADDR) {
    if (!optval || optlen < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    int on;
    std::memcpy(&on, optval, sizeof on);
    r = posix::SetReuseAddr(sock->fd, on != 0, &err);
  } else if (optname == SO_LINGER) {
    if (!optval || optlen < static_cast<int>(sizeof(LINGER))) return Fail(WSAEFAULT);
    LINGER l;
    std::memcpy(&l, optval, sizeof l);
    r = posix::SetLinger(sock->fd, l.l_onoff != 0, l.l_linger, &err);
  } else {
    return Fail(WSAENOPROTOOPT);
  }
  if (r < 0) return Fail(CallError(*sock, err));
  return 0;
}

int WSAAPI getpeername(SOCKET s, struct sockaddr* name, int* namelen) { return Name(s, name, namelen, true); }

int WSAAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen) { return Name(s, name, namelen, false); }

ULONG WSAAPI htonl(ULONG hostlong) {
  const unsigned char b[4] = {static_cast<unsigned char>(hostlong >> 24), static_cast<unsigned char>(hostlong >> 16),
                              static_cast<unsigned char>(hostlong >> 8), static_cast<unsigned char>(hostlong)};
  ULONG r;
  std::memcpy(&r, b, sizeof r);
  return r;
}

ULONG WSAAPI ntohl(ULONG netlong) { return htonl(netlong); }

u_short WSAAPI htons(u_short hostshort) {
  const unsigned char b[2] = {static_cast<unsigned char>(hostshort >> 8), static_cast<unsigned char>(hostshort)};
  u_short r;
  std::memcpy(&r, b, sizeof r);
  return r;
}

u_short WSAAPI ntohs(u_short netshort) { return htons(netshort); }

ULONG WSAAPI inet_addr(const char* cp) {
  uint32_t addr = 0;
  if (!cp || !posix::ParseAddress(cp, &addr)) return INADDR_NONE;
  return addr;
}

char* WSAAPI inet_ntoa(struct in_addr in) {
  thread_local char text[16];
  const u_char* b = &in.S_un.S_un_b.s_b1;
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

struct hostent* WSAAPI gethostbyname(const char* name) {
  if (Injected("gethostbyname", WSAHOST_NOT_FOUND)) return nullptr;
  if (g_startups.load() <= 0) return Fail(WSANOTINITIALISED), nullptr;
  if (!name) return Fail(WSAEFAULT), nullptr;
  thread_local HostStorage storage;
  int err = 0;
  if (!posix::Resolve(name, &storage.name, &storage.addrs, &err)) return Fail(err), nullptr;
  storage.addrList.clear();
  for (uint32_t& a : storage.addrs) storage.addrList.push_back(reinterpret_cast<char*>(&a));
  storage.addrList.push_back(nullptr);
  storage.entry.h_name = &storage.name[0];
  storage.entry.h_aliases = storage.aliases;
  storage.entry.h_addrtype = AF_INET;
  storage.entry.h_length = 4;
  storage.entry.h_addr_list = storage.addrList.data();
  return &storage.entry;
}
