/*
 * Waits with select for the first of several sockets to become ready, and tests whether one socket
 * is usable. The items' wishes are copied into sets, select leaves only the ready sockets in them,
 * and the results go back into the items on kReady alone.
 */
#include <winsock2.h>

#include "platform/os/socket_wait.h"

namespace {
timeval Timeout(uint32_t timeout_us) {
  // 1500000 us becomes 1 s and 500000 us.
  return timeval{static_cast<long>(timeout_us / 1000000), static_cast<long>(timeout_us % 1000000)};
}
}  // namespace

SocketWaitStatus kyb_socket_wait(std::span<SocketWaitItem> items, uint32_t timeout_us) {
  // Winsock's FD_SET silently drops sockets beyond FD_SETSIZE, so the capacity must fit in it.
  static_assert(FD_SETSIZE >= kSocketWaitCapacity);
  if (items.empty() || items.size() > kSocketWaitCapacity) return SocketWaitStatus::kFailed;
  fd_set read_set, write_set, error_set;
  FD_ZERO(&read_set);
  FD_ZERO(&write_set);
  FD_ZERO(&error_set);
  bool any_read = false, any_write = false;
  for (const SocketWaitItem& item : items) {
    const SOCKET s = static_cast<SOCKET>(item.socket);
    if (item.want_read) {
      FD_SET(s, &read_set);
      any_read = true;
    }
    if (item.want_write) {
      FD_SET(s, &write_set);
      any_write = true;
    }
    // Added for each item, wishes or not: Winsock reports a failed connect here, and select
    // refuses a call whose sets are all empty.
    FD_SET(s, &error_set);
  }
  timeval timeout = Timeout(timeout_us);
  // The first argument is ignored by Winsock.
  const int n = select(0, any_read ? &read_set : nullptr, any_write ? &write_set : nullptr,
                       &error_set, &timeout);
  if (n == SOCKET_ERROR) {
    // Winsock reports through its own error number; the C runtime's is never set.
    return WSAGetLastError() == WSAENOTSOCK ? SocketWaitStatus::kBadSocket
                                            : SocketWaitStatus::kFailed;
  }
  if (n == 0) return SocketWaitStatus::kTimedOut;
  for (SocketWaitItem& item : items) {
    const SOCKET s = static_cast<SOCKET>(item.socket);
    item.readable = item.want_read && FD_ISSET(s, &read_set);
    item.writable = item.want_write && FD_ISSET(s, &write_set);
    item.failed = FD_ISSET(s, &error_set) != 0;
  }
  return SocketWaitStatus::kReady;
}

bool kyb_socket_is_valid(KybSocket socket) {
  fd_set read_set;
  FD_ZERO(&read_set);
  FD_SET(static_cast<SOCKET>(socket), &read_set);
  timeval timeout{0, 1};
  // Ready and timed out both count as valid; any error of select counts as invalid.
  return select(0, &read_set, nullptr, nullptr, &timeout) != SOCKET_ERROR;
}
