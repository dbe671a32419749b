#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/support/raw_socket.h"

namespace net_test {
namespace {
SOCKET S(RawSocket s) { return static_cast<SOCKET>(s); }

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

uint16_t PortOf(SOCKET s) {
  sockaddr_in a{};
  int length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

RawSocket Bound(int type, uint16_t* port) {
  const SOCKET s = socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) return kNoRaw;
  const sockaddr_in a = Loopback(0);
  if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    closesocket(s);
    return kNoRaw;
  }
  *port = PortOf(s);
  return static_cast<RawSocket>(s);
}
}  // namespace

uint32_t LoopbackAddress() { return htonl(INADDR_LOOPBACK); }

RawSocket RawListen(uint16_t* port, int backlog) {
  const RawSocket s = Bound(SOCK_STREAM, port);
  if (s != kNoRaw && listen(S(s), backlog) != 0) {
    closesocket(S(s));
    return kNoRaw;
  }
  return s;
}

RawSocket RawAccept(RawSocket listener, int timeout_ms) {
  if (!RawWaitReadable(listener, timeout_ms)) return kNoRaw;
  const SOCKET s = accept(S(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNoRaw : static_cast<RawSocket>(s);
}

RawSocket RawConnect(uint16_t port) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kNoRaw;
  const sockaddr_in a = Loopback(port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    closesocket(s);
    return kNoRaw;
  }
  return static_cast<RawSocket>(s);
}

RawSocket RawUdp(uint16_t* port) { return Bound(SOCK_DGRAM, port); }

bool RawWaitReadable(RawSocket socket, int timeout_ms) {
  fd_set read_set;
  FD_ZERO(&read_set);
  FD_SET(S(socket), &read_set);
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  return select(0, &read_set, nullptr, nullptr, &timeout) > 0;
}

int RawSend(RawSocket socket, const void* data, size_t len) {
  return send(S(socket), static_cast<const char*>(data), static_cast<int>(len), 0);
}

int RawRecv(RawSocket socket, void* buffer, size_t len) {
  return recv(S(socket), static_cast<char*>(buffer), static_cast<int>(len), 0);
}

int RawSendTo(RawSocket socket, uint16_t port, const void* data, size_t len) {
  const sockaddr_in a = Loopback(port);
  return sendto(S(socket), static_cast<const char*>(data), static_cast<int>(len), 0,
                reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

int RawRecvFrom(RawSocket socket, void* buffer, size_t len, uint16_t* from_port) {
  sockaddr_in a{};
  int length = sizeof a;
  const int n = recvfrom(S(socket), static_cast<char*>(buffer), static_cast<int>(len), 0,
                         reinterpret_cast<sockaddr*>(&a), &length);
  if (from_port) *from_port = ntohs(a.sin_port);
  return n;
}

void RawSetReceiveBuffer(RawSocket socket, int bytes) {
  setsockopt(S(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void RawAbort(RawSocket socket) {
  linger l{1, 0};
  setsockopt(S(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  closesocket(S(socket));
}

void RawClose(RawSocket socket) {
  if (socket != kNoRaw) closesocket(S(socket));
}

}  // namespace net_test
