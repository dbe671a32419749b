#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "net/socket/socket_system.h"

namespace netsys {
namespace {
SOCKET S(SocketHandle handle) { return static_cast<SOCKET>(handle); }

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(port);
  return a;
}

bool OptionPlace(Option option, int* level, int* name) {
  switch (option) {
    case Option::kSendBuffer:
      *level = SOL_SOCKET, *name = SO_SNDBUF;
      return true;
    case Option::kRecvBuffer:
      *level = SOL_SOCKET, *name = SO_RCVBUF;
      return true;
    case Option::kNoDelay:
      *level = IPPROTO_TCP, *name = TCP_NODELAY;
      return true;
    case Option::kBroadcast:
      *level = SOL_SOCKET, *name = SO_BROADCAST;
      return true;
    case Option::kPendingError:
      *level = SOL_SOCKET, *name = SO_ERROR;
      return true;
  }
  return false;
}

using NameGetter = int(WSAAPI*)(SOCKET, sockaddr*, int*);

bool Name(SocketHandle handle, NameGetter getter, uint32_t* address, uint16_t* port) {
  sockaddr_in a{};
  int length = sizeof a;
  if (getter(S(handle), reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  if (a.sin_family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
  }
  *address = a.sin_addr.s_addr;
  *port = ntohs(a.sin_port);
  return true;
}

int32_t Result(int n) { return n == SOCKET_ERROR ? -1 : n; }
}  // namespace

SocketHandle Open(bool tcp) {
  const SOCKET s = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? IPPROTO_TCP : IPPROTO_UDP);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

bool SetNonBlocking(SocketHandle handle) {
  u_long on = 1;
  return ioctlsocket(S(handle), FIONBIO, &on) == 0;
}

bool Close(SocketHandle handle) { return closesocket(S(handle)) == 0; }

bool GetOption(SocketHandle handle, Option option, int32_t* value) {
  int level = 0, name = 0;
  if (!OptionPlace(option, &level, &name)) return false;
  int v = 0;
  int length = sizeof v;
  if (getsockopt(S(handle), level, name, reinterpret_cast<char*>(&v), &length) != 0) return false;
  *value = v;
  return true;
}

bool SetOption(SocketHandle handle, Option option, int32_t value) {
  int level = 0, name = 0;
  if (!OptionPlace(option, &level, &name)) return false;
  const int v = value;
  return setsockopt(S(handle), level, name, reinterpret_cast<const char*>(&v), sizeof v) == 0;
}

int Connect(SocketHandle handle, uint32_t address, uint16_t port) {
  const sockaddr_in a = MakeAddress(address, port);
  if (connect(S(handle), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
  return WSAGetLastError();
}

bool Bind(SocketHandle handle, uint32_t address, uint16_t port) {
  const sockaddr_in a = MakeAddress(address, port);
  return bind(S(handle), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool LocalName(SocketHandle handle, uint32_t* address, uint16_t* port) {
  return Name(handle, &getsockname, address, port);
}

bool PeerName(SocketHandle handle, uint32_t* address, uint16_t* port) {
  return Name(handle, &getpeername, address, port);
}

int32_t Send(SocketHandle handle, const uint8_t* data, uint32_t len) {
  return Result(send(S(handle), reinterpret_cast<const char*>(data), static_cast<int>(len), 0));
}

int32_t Receive(SocketHandle handle, uint8_t* buffer, uint32_t len, bool peek) {
  return Result(
      recv(S(handle), reinterpret_cast<char*>(buffer), static_cast<int>(len), peek ? MSG_PEEK : 0));
}

bool Pending(SocketHandle handle, uint32_t* bytes) {
  u_long n = 0;
  if (ioctlsocket(S(handle), FIONREAD, &n) != 0) return false;
  *bytes = static_cast<uint32_t>(n);
  return true;
}

int32_t SendTo(SocketHandle handle, const uint8_t* data, uint32_t len, uint32_t address,
               uint16_t port) {
  const sockaddr_in a = MakeAddress(address, port);
  return Result(sendto(S(handle), reinterpret_cast<const char*>(data), static_cast<int>(len), 0,
                       reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int32_t ReceiveFrom(SocketHandle handle, uint8_t* buffer, uint32_t len, uint32_t* address,
                    uint16_t* port) {
  sockaddr_in a{};
  int length = sizeof a;
  const int n = recvfrom(S(handle), reinterpret_cast<char*>(buffer), static_cast<int>(len), 0,
                         reinterpret_cast<sockaddr*>(&a), &length);
  if (n > 0 && n != SOCKET_ERROR && a.sin_family == AF_INET) {
    *address = a.sin_addr.s_addr;
    *port = ntohs(a.sin_port);
  }
  return Result(n);
}

bool HostName(char* out, uint32_t size) {
  if (gethostname(out, static_cast<int>(size)) != 0) return false;
  out[size - 1] = '\0';
  return true;
}

bool Resolve(const char* host, bool udp_hint, std::vector<uint32_t>* addresses) {
  addrinfo hints{};
  hints.ai_family = udp_hint ? AF_UNSPEC : AF_INET;
  hints.ai_protocol = udp_hint ? IPPROTO_UDP : 0;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  for (const addrinfo* at = found; at; at = at->ai_next) {
    if (at->ai_family == AF_INET && at->ai_addrlen == sizeof(sockaddr_in)) {
      addresses->push_back(reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr.s_addr);
    }
  }
  freeaddrinfo(found);
  return true;
}

bool AddressText(AddressFamily family, const void* raw, char* out, uint32_t size) {
  // WSAAddressToStringA formats a whole socket address; with port 0 it shows none.
  sockaddr_storage storage{};
  int length = 0;
  if (family == AddressFamily::kIPv4) {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    std::memcpy(&a->sin_addr, raw, sizeof a->sin_addr);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    std::memcpy(&a->sin6_addr, raw, sizeof a->sin6_addr);
    length = sizeof *a;
  }
  DWORD text_size = size;
  return WSAAddressToStringA(reinterpret_cast<sockaddr*>(&storage), length, nullptr, out,
                             &text_size) == 0;
}

int LastError() { return WSAGetLastError(); }

SocketErrorKind Kind(int error) {
  switch (error) {
    case 0:
      return SocketErrorKind::kNone;
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
    case WSAEALREADY:
      return SocketErrorKind::kWouldBlock;
    case WSAEINTR:
      return SocketErrorKind::kInterrupted;
    case WSAECONNREFUSED:
    case WSAECONNRESET:
      return SocketErrorKind::kRefused;
    case WSAEMSGSIZE:
      return SocketErrorKind::kMessageSize;
    case WSAENETUNREACH:
      return SocketErrorKind::kNetUnreachable;
    case WSAEHOSTUNREACH:
      return SocketErrorKind::kHostUnreachable;
    case WSAEBADF:
      return SocketErrorKind::kBadHandle;
    case WSAENOTSOCK:
      return SocketErrorKind::kNotSocket;
    case WSAEPROTOTYPE:
      return SocketErrorKind::kWrongProtocol;
    case WSANOTINITIALISED:
      return SocketErrorKind::kNotStarted;
    default:
      return SocketErrorKind::kOther;
  }
}

}  // namespace netsys
