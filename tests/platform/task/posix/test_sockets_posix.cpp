#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/task/test_sockets.h"

namespace task_test {

bool MakeSocketPair(KybSocket* a, KybSocket* b) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  *a = static_cast<KybSocket>(fds[0]);
  *b = static_cast<KybSocket>(fds[1]);
  return true;
}

void CloseSocket(KybSocket socket) { close(static_cast<int>(socket)); }

bool SendByte(KybSocket socket) {
  const char byte = 'x';
  return send(static_cast<int>(socket), &byte, 1, MSG_NOSIGNAL) == 1;
}

int Drain(KybSocket socket) {
  char buffer[256];
  int total = 0;
  for (;;) {
    const ssize_t n = recv(static_cast<int>(socket), buffer, sizeof buffer, 0);
    if (n <= 0) return total;
    total += static_cast<int>(n);
  }
}

// Far above any descriptor the test program opens, so no other thread can reuse it.
KybSocket NotASocket() { return 1000000; }

}  // namespace task_test
