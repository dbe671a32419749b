// The socket event registry of an input/output task thread: which sockets the thread watches,
// for which events, and whom it tells. The socket layer registers its sockets here with its
// own handlers; each pass of the thread waits briefly on all of them and calls the handlers of
// those that became readable, writable or failed, or whose deadline has passed.
//
// Used only on the task's own thread (the socket layer adds and removes entries there, also
// from inside its handlers). Functions answer 0 or an error number, which is also left in the
// thread error number (errno): 9 not registered, 12 registry full, 17 already registered,
// 22 a bad argument.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/socket_wait.h"

// Event bits.
inline constexpr uint32_t kFEventTimeout = 1;
inline constexpr uint32_t kFEventRead = 2;
inline constexpr uint32_t kFEventWrite = 4;
inline constexpr uint32_t kFEventError = 8;

class FEventRegistry;

// Called on the task thread with the events delivered for the socket.
using FEventHandler = void (*)(FEventRegistry* registry, KybSocket socket, uint32_t events,
                               void* argument);
// Called once, when the registry drops the socket's entry.
using FEventCloseHandler = void (*)(FEventRegistry* registry, KybSocket socket, void* argument);

struct FEventEntry {
  KybSocket socket = 0;
  uint32_t wanted = 0;      // events still watched for
  uint32_t persistent = 0;  // readable and writable stay watched after they fired
  FEventHandler handler = nullptr;
  FEventCloseHandler close_handler = nullptr;
  void* argument = nullptr;
  bool has_deadline = false;
  uint64_t deadline_ms = 0;  // on the registry's clock
  uint64_t serial = 0;       // tells apart two registrations of one handle value
};

class FEventRegistry {
 public:
  // capacity is limited to kSocketWaitCapacity: one wait covers every socket.
  explicit FEventRegistry(uint32_t capacity, IClock& clock = SystemClock());

  uint32_t capacity() const { return capacity_; }
  uint32_t count() const { return static_cast<uint32_t>(entries_.size()); }
  IClock& clock() const { return clock_; }
  // The entries, sorted by socket.
  const std::vector<FEventEntry>& entries() const { return entries_; }

 private:
  friend int fevent_add(FEventRegistry*, KybSocket, uint32_t, uint32_t, FEventHandler,
                        FEventCloseHandler, void*);
  friend int fevent_add_timeout(FEventRegistry*, KybSocket, uint32_t, FEventHandler,
                                FEventCloseHandler, void*, uint32_t);
  friend int fevent_enable(FEventRegistry*, KybSocket, uint32_t);
  friend int fevent_disable(FEventRegistry*, KybSocket, uint32_t);
  friend FEventEntry* fevent_find(FEventRegistry*, KybSocket);
  friend class CKYBTaskIO;

  // Checks and inserts at the sorted place; `what` names the caller in its message.
  int Insert(FEventEntry entry, const char* what);
  std::vector<FEventEntry>::iterator Find(KybSocket socket);
  // Removes the entry and calls its close handler.
  void Drop(std::vector<FEventEntry>::iterator at);

  const uint32_t capacity_;
  IClock& clock_;
  std::vector<FEventEntry> entries_;
};

// Registers a socket for `wanted` (non-zero) events; `persistent` marks readable and writable
// as staying watched after they fired.
int fevent_add(FEventRegistry* registry, KybSocket socket, uint32_t wanted, uint32_t persistent,
               FEventHandler handler, FEventCloseHandler close_handler, void* argument);
// The same without persistent events, with a deadline timeout_ms from now (0 = none) after
// which the socket fires kFEventTimeout.
int fevent_add_timeout(FEventRegistry* registry, KybSocket socket, uint32_t wanted,
                       FEventHandler handler, FEventCloseHandler close_handler, void* argument,
                       uint32_t timeout_ms);
// Adds events to a registration.
int fevent_enable(FEventRegistry* registry, KybSocket socket, uint32_t events);
// Removes events; a registration left without events is dropped and its close handler called.
int fevent_disable(FEventRegistry* registry, KybSocket socket, uint32_t events);
// The registration of a socket, or null. Valid until the registry next changes.
FEventEntry* fevent_find(FEventRegistry* registry, KybSocket socket);
