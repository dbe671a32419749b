#include <poll.h>

#include <array>

#include "platform/os/socket_wait.h"

namespace {
int TimeoutMs(uint32_t timeout_us) { return static_cast<int>((timeout_us + 999) / 1000); }
}  // namespace

SocketWaitStatus kyb_socket_wait(std::span<SocketWaitItem> items, uint32_t timeout_us) {
  if (items.empty() || items.size() > kSocketWaitCapacity) return SocketWaitStatus::kFailed;
  std::array<pollfd, kSocketWaitCapacity> fds{};
  for (size_t i = 0; i < items.size(); ++i) {
    fds[i].fd = static_cast<int>(items[i].socket);
    fds[i].events =
        static_cast<short>((items[i].want_read ? POLLIN : 0) | (items[i].want_write ? POLLOUT : 0));
  }
  const int n = poll(fds.data(), items.size(), TimeoutMs(timeout_us));
  if (n < 0) return SocketWaitStatus::kFailed;
  if (n == 0) return SocketWaitStatus::kTimedOut;
  for (size_t i = 0; i < items.size(); ++i) {
    if (fds[i].revents & POLLNVAL) return SocketWaitStatus::kBadSocket;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const short got = fds[i].revents;
    SocketWaitItem& item = items[i];
    // A hang-up reads as the end of the stream, as select() reports it.
    item.readable = item.want_read && (got & (POLLIN | POLLHUP));
    item.writable = item.want_write && (got & POLLOUT);
    // A pending socket error (a refused connect) is what select() reports as an exception.
    item.failed = (got & POLLERR) != 0;
  }
  return SocketWaitStatus::kReady;
}

bool kyb_socket_is_valid(KybSocket socket) {
  pollfd fd{static_cast<int>(socket), 0, 0};
  return poll(&fd, 1, 0) >= 0 && !(fd.revents & POLLNVAL);
}
