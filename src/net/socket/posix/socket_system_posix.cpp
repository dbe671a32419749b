#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/socket/socket_system.h"

namespace netsys {
namespace {
int Fd(SocketHandle handle) { return static_cast<int>(handle); }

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

using NameGetter = int (*)(int, sockaddr*, socklen_t*);

bool Name(SocketHandle handle, NameGetter getter, uint32_t* address, uint16_t* port) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (getter(Fd(handle), reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  if (a.sin_family != AF_INET) {
    errno = EAFNOSUPPORT;
    return false;
  }
  *address = a.sin_addr.s_addr;
  *port = ntohs(a.sin_port);
  return true;
}

int32_t Result(ssize_t n) { return n < 0 ? -1 : static_cast<int32_t>(n); }
}  // namespace

SocketHandle Open(bool tcp) {
  const int fd = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC,
                        tcp ? IPPROTO_TCP : IPPROTO_UDP);
  return fd < 0 ? kNoSocket : fd;
}

bool SetNonBlocking(SocketHandle handle) {
  const int flags = fcntl(Fd(handle), F_GETFL);
  return flags >= 0 && fcntl(Fd(handle), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool Close(SocketHandle handle) { return close(Fd(handle)) == 0; }

bool GetOption(SocketHandle handle, Option option, int32_t* value) {
  int level = 0, name = 0;
  if (!OptionPlace(option, &level, &name)) return false;
  int v = 0;
  socklen_t length = sizeof v;
  if (getsockopt(Fd(handle), level, name, &v, &length) != 0) return false;
  *value = v;
  return true;
}

bool SetOption(SocketHandle handle, Option option, int32_t value) {
  int level = 0, name = 0;
  if (!OptionPlace(option, &level, &name)) return false;
  const int v = value;
  return setsockopt(Fd(handle), level, name, &v, sizeof v) == 0;
}

int Connect(SocketHandle handle, uint32_t address, uint16_t port) {
  const sockaddr_in a = MakeAddress(address, port);
  if (connect(Fd(handle), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
  return errno;
}

bool Bind(SocketHandle handle, uint32_t address, uint16_t port) {
  const sockaddr_in a = MakeAddress(address, port);
  return bind(Fd(handle), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool LocalName(SocketHandle handle, uint32_t* address, uint16_t* port) {
  return Name(handle, &getsockname, address, port);
}

bool PeerName(SocketHandle handle, uint32_t* address, uint16_t* port) {
  return Name(handle, &getpeername, address, port);
}

int32_t Send(SocketHandle handle, const uint8_t* data, uint32_t len) {
  return Result(send(Fd(handle), data, len, MSG_NOSIGNAL));
}

int32_t Receive(SocketHandle handle, uint8_t* buffer, uint32_t len, bool peek) {
  return Result(recv(Fd(handle), buffer, len, peek ? MSG_PEEK : 0));
}

bool Pending(SocketHandle handle, uint32_t* bytes) {
  int n = 0;
  if (ioctl(Fd(handle), FIONREAD, &n) != 0 || n < 0) return false;
  *bytes = static_cast<uint32_t>(n);
  return true;
}

int32_t SendTo(SocketHandle handle, const uint8_t* data, uint32_t len, uint32_t address,
               uint16_t port) {
  const sockaddr_in a = MakeAddress(address, port);
  return Result(
      sendto(Fd(handle), data, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int32_t ReceiveFrom(SocketHandle handle, uint8_t* buffer, uint32_t len, uint32_t* address,
                    uint16_t* port) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  const ssize_t n = recvfrom(Fd(handle), buffer, len, 0, reinterpret_cast<sockaddr*>(&a), &length);
  if (n > 0 && a.sin_family == AF_INET) {
    *address = a.sin_addr.s_addr;
    *port = ntohs(a.sin_port);
  }
  return Result(n);
}

bool HostName(char* out, uint32_t size) {
  if (gethostname(out, size) != 0) return false;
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
  const int af = family == AddressFamily::kIPv4 ? AF_INET : AF_INET6;
  return inet_ntop(af, raw, out, size) != nullptr;
}

int LastError() { return errno; }

SocketErrorKind Kind(int error) {
  switch (error) {
    case 0:
      return SocketErrorKind::kNone;
    case EWOULDBLOCK:
    case EINPROGRESS:
    case EALREADY:
      return SocketErrorKind::kWouldBlock;
    case EINTR:
      return SocketErrorKind::kInterrupted;
    case ECONNREFUSED:
    case ECONNRESET:
      return SocketErrorKind::kRefused;
    case EMSGSIZE:
      return SocketErrorKind::kMessageSize;
    case ENETUNREACH:
      return SocketErrorKind::kNetUnreachable;
    case EHOSTUNREACH:
      return SocketErrorKind::kHostUnreachable;
    case EBADF:
      return SocketErrorKind::kBadHandle;
    case ENOTSOCK:
      return SocketErrorKind::kNotSocket;
    case EPROTOTYPE:
      return SocketErrorKind::kWrongProtocol;
    default:
      return SocketErrorKind::kOther;
  }
}

}  // namespace netsys
