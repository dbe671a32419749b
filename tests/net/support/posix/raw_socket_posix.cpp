#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/support/raw_socket.h"

namespace net_test {
namespace {
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

RawSocket Bound(int type, uint16_t* port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoRaw;
  const sockaddr_in a = Loopback(0);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return kNoRaw;
  }
  *port = PortOf(fd);
  return fd;
}
}  // namespace

uint32_t LoopbackAddress() { return htonl(INADDR_LOOPBACK); }

RawSocket RawListen(uint16_t* port, int backlog) {
  const RawSocket s = Bound(SOCK_STREAM, port);
  if (s != kNoRaw && listen(static_cast<int>(s), backlog) != 0) {
    close(static_cast<int>(s));
    return kNoRaw;
  }
  return s;
}

RawSocket RawAccept(RawSocket listener, int timeout_ms) {
  if (!RawWaitReadable(listener, timeout_ms)) return kNoRaw;
  const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoRaw : fd;
}

RawSocket RawConnect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoRaw;
  const sockaddr_in a = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return kNoRaw;
  }
  return fd;
}

RawSocket RawUdp(uint16_t* port) { return Bound(SOCK_DGRAM, port); }

bool RawWaitReadable(RawSocket socket, int timeout_ms) {
  pollfd p{static_cast<int>(socket), POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

int RawSend(RawSocket socket, const void* data, size_t len) {
  return static_cast<int>(send(static_cast<int>(socket), data, len, MSG_NOSIGNAL));
}

int RawRecv(RawSocket socket, void* buffer, size_t len) {
  return static_cast<int>(recv(static_cast<int>(socket), buffer, len, 0));
}

int RawSendTo(RawSocket socket, uint16_t port, const void* data, size_t len) {
  const sockaddr_in a = Loopback(port);
  return static_cast<int>(sendto(static_cast<int>(socket), data, len, MSG_NOSIGNAL,
                                 reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int RawRecvFrom(RawSocket socket, void* buffer, size_t len, uint16_t* from_port) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  const ssize_t n =
      recvfrom(static_cast<int>(socket), buffer, len, 0, reinterpret_cast<sockaddr*>(&a), &length);
  if (from_port) *from_port = ntohs(a.sin_port);
  return static_cast<int>(n);
}

void RawSetReceiveBuffer(RawSocket socket, int bytes) {
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void RawAbort(RawSocket socket) {
  linger l{1, 0};
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(static_cast<int>(socket));
}

void RawClose(RawSocket socket) {
  if (socket != kNoRaw) close(static_cast<int>(socket));
}

}  // namespace net_test
