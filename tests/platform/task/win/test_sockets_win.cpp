/*
 * Builds a connected TCP pair over the loopback address, since Winsock has no socketpair call: a
 * short-lived listener takes one connection and is closed again. Winsock is started on first use.
 * Both ends are handed out non-blocking, which Drain relies on to stop when nothing is left to
 * read.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/task/test_sockets.h"

namespace task_test {
namespace {
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

void SetNonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}
}  // namespace

bool MakeSocketPair(KybSocket* a, KybSocket* b) {
  if (!StartWinsock()) return false;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then writes the chosen one back into
  // address, which connect uses.
  address.sin_port = 0;
  int length = sizeof address;
  SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      listen(listener, 1) == 0) {
    client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The backlog completes the connection before accept is called, so one thread can do both on
    // blocking sockets.
    if (client != INVALID_SOCKET &&
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      server = accept(listener, nullptr, nullptr);
    }
  }
  closesocket(listener);
  if (server == INVALID_SOCKET) {
    if (client != INVALID_SOCKET) closesocket(client);
    return false;
  }
  SetNonBlocking(client);
  SetNonBlocking(server);
  *a = static_cast<KybSocket>(client);
  *b = static_cast<KybSocket>(server);
  return true;
}

void CloseSocket(KybSocket socket) { closesocket(static_cast<SOCKET>(socket)); }

bool SendByte(KybSocket socket) {
  const char byte = 'x';
  return send(static_cast<SOCKET>(socket), &byte, 1, 0) == 1;
}

int Drain(KybSocket socket) {
  char buffer[256];
  int total = 0;
  for (;;) {
    const int n = recv(static_cast<SOCKET>(socket), buffer, sizeof buffer, 0);
    // Zero means the peer closed; a negative result includes the would-block error of an empty
    // socket.
    if (n <= 0) return total;
    total += n;
  }
}

// Handle values are multiples of 4; this one is never handed out.
KybSocket NotASocket() {
  StartWinsock();
  return 0x7FFFFFF1;
}

}  // namespace task_test
