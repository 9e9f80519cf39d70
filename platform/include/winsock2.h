// WinSock 2 subset over POSIX sockets: IPv4 TCP streams, blocking calls only.
// Our own text, declarations only (implemented in platform/winsock/).
//
// Handles: WSAStartup/WSACleanup (counted; socket calls before a successful WSAStartup fail
//   with WSANOTINITIALISED), socket(AF_INET, SOCK_STREAM, 0 or IPPROTO_TCP), bind, listen,
//   accept, connect, recv, send, shutdown, closesocket, setsockopt (SO_REUSEADDR, SO_LINGER),
//   getpeername, getsockname, the byte-order helpers, inet_addr, inet_ntoa, gethostbyname.
// Refuses: other families, socket types and options (WSAEAFNOSUPPORT, WSAESOCKTNOSUPPORT,
//   WSAENOPROTOOPT), flags other than 0 on recv/send (WSAEOPNOTSUPP).
// Failure: SOCKET_ERROR or INVALID_SOCKET (gethostbyname: null, inet_addr: INADDR_NONE),
//   with the WSA code of the failure in WSAGetLastError (per thread).
// Behaviour relied on by the system:
//   - SOCKET values are handles of the layer, never reused, not file descriptors.
//   - closesocket while another thread is blocked in accept, recv or send on the same socket
//     wakes that thread; its call fails with WSAEINTR, as a blocking call cancelled by closing.
//   - bind sets SO_REUSEADDR first (a port in TIME_WAIT can be bound again; a port another
//     socket listens on still fails with WSAEADDRINUSE).
//   - send returns once all the bytes are sent (or with the count sent before a failure),
//     and never raises SIGPIPE: a peer that went away gives WSAECONNRESET or WSAECONNABORTED.
//   - calls interrupted by a signal are restarted.
// Test control: platform::testing::FailNext by the function's name ("WSAStartup",
//   "WSACleanup", "socket", "bind", "listen", "accept", "connect", "recv", "send",
//   "shutdown", "closesocket", "setsockopt", "getpeername", "getsockname", "gethostbyname")
//   makes the call fail before it does anything, with the test's code (0: the call's usual
//   code). platform/testing/WinSockTesting.h waits for a thread to block in a call.
// Threads: every call may be made from any thread; gethostbyname and inet_ntoa return
//   per-thread storage, valid until the thread's next call of the same function.
#pragma once

#include "windef.h"

#define WSAAPI

typedef UINT_PTR SOCKET;
// The same types as the C library's own u_char ... u_long, which standard headers bring in;
// u_long is therefore 64-bit here, so every 32-bit address field and function uses ULONG.
typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;
typedef USHORT ADDRESS_FAMILY;

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define SOMAXCONN 0x7fffffff

#define SOL_SOCKET 0xffff
#define SO_REUSEADDR 0x0004
#define SO_LINGER 0x0080

#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

#define INADDR_ANY ((ULONG)0x00000000)
#define INADDR_LOOPBACK ((ULONG)0x7f000001)
#define INADDR_NONE ((ULONG)0xffffffff)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
} WSADATA, *LPWSADATA;

typedef struct in_addr {
  union {
    struct { u_char s_b1, s_b2, s_b3, s_b4; } S_un_b;
    struct { u_short s_w1, s_w2; } S_un_w;
    ULONG S_addr;
  } S_un;
} IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
#define s_addr S_un.S_addr

typedef struct sockaddr {
  ADDRESS_FAMILY sa_family;
  char sa_data[14];
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

typedef struct sockaddr_in {
  ADDRESS_FAMILY sin_family;
  u_short sin_port;  // network byte order
  struct in_addr sin_addr;
  char sin_zero[8];
} SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;

typedef struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
} HOSTENT, *PHOSTENT, *LPHOSTENT;
#define h_addr h_addr_list[0]

typedef struct linger {
  u_short l_onoff;
  u_short l_linger;  // seconds
} LINGER, *PLINGER, *LPLINGER;

// Error codes, with the values of the Windows Sockets reference.
#define WSA_INVALID_HANDLE 6
#define WSA_NOT_ENOUGH_MEMORY 8
#define WSA_INVALID_PARAMETER 87
#define WSA_OPERATION_ABORTED 995
#define WSA_IO_INCOMPLETE 996
#define WSA_IO_PENDING 997
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAENOTEMPTY 10066
#define WSAEPROCLIM 10067
#define WSAEUSERS 10068
#define WSAEDQUOT 10069
#define WSAESTALE 10070
#define WSAEREMOTE 10071
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAEDISCON 10101
#define WSAENOMORE 10102
#define WSAECANCELLED 10103
#define WSAEINVALIDPROCTABLE 10104
#define WSAEINVALIDPROVIDER 10105
#define WSAEPROVIDERFAILEDINIT 10106
#define WSASYSCALLFAILURE 10107
#define WSASERVICE_NOT_FOUND 10108
#define WSATYPE_NOT_FOUND 10109
#define WSA_E_NO_MORE 10110
#define WSA_E_CANCELLED 10111
#define WSAEREFUSED 10112
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// C++ linkage on purpose: these names must not replace the C library's socket functions for
// the rest of the process (SDL, the resolver), which call the POSIX ones.
int WSAAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSAAPI WSACleanup(void);
int WSAAPI WSAGetLastError(void);
void WSAAPI WSASetLastError(int iError);

SOCKET WSAAPI socket(int af, int type, int protocol);
int WSAAPI bind(SOCKET s, const struct sockaddr* name, int namelen);
int WSAAPI listen(SOCKET s, int backlog);
SOCKET WSAAPI accept(SOCKET s, struct sockaddr* addr, int* addrlen);
int WSAAPI connect(SOCKET s, const struct sockaddr* name, int namelen);
int WSAAPI recv(SOCKET s, char* buf, int len, int flags);
int WSAAPI send(SOCKET s, const char* buf, int len, int flags);
int WSAAPI shutdown(SOCKET s, int how);
int WSAAPI closesocket(SOCKET s);
int WSAAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int WSAAPI getpeername(SOCKET s, struct sockaddr* name, int* namelen);
int WSAAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen);

u_short WSAAPI htons(u_short hostshort);
u_short WSAAPI ntohs(u_short netshort);
ULONG WSAAPI htonl(ULONG hostlong);
ULONG WSAAPI ntohl(ULONG netlong);
ULONG WSAAPI inet_addr(const char* cp);
char* WSAAPI inet_ntoa(struct in_addr in);
struct hostent* WSAAPI gethostbyname(const char* name);
