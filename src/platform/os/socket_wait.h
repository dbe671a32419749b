// One bounded wait on a small set of sockets: which are readable, writable or failed.
// The input/output task thread calls it once a pass over the sockets it watches; a socket
// layer may also use it to check a single socket. Thread-safe (it keeps no state).
//
// Windows waits with select(); natively poll() is used, so descriptors above FD_SETSIZE work.
// Both report a socket that is not (or no longer) a socket as kBadSocket for the whole wait,
// and then kyb_socket_is_valid tells which one it was.
#pragma once

#include <cstdint>
#include <span>

// A socket handle of either system (a SOCKET on Windows, a descriptor natively).
using KybSocket = uint64_t;

// The most sockets one wait may watch (the size of a Windows socket set).
inline constexpr uint32_t kSocketWaitCapacity = 64;

struct SocketWaitItem {
  KybSocket socket = 0;
  bool want_read = false;
  bool want_write = false;
  // Results. Errors are watched for on every socket.
  bool readable = false;
  bool writable = false;
  bool failed = false;
};

enum class SocketWaitStatus {
  kReady,      // at least one result is set
  kTimedOut,   // nothing happened within the time-out
  kBadSocket,  // one of the handles is not a socket; no results are set
  kFailed,     // the wait itself failed for another reason; no results are set
};

// Waits at most timeout_us microseconds (natively rounded up to whole milliseconds).
// More than kSocketWaitCapacity items, or none, give kFailed.
SocketWaitStatus kyb_socket_wait(std::span<SocketWaitItem> items, uint32_t timeout_us);

// False when the handle is not an open socket (checked with a wait of no time).
bool kyb_socket_is_valid(KybSocket socket);
