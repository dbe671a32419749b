/*
 * Keeps socket registrations in one vector sorted by socket, so lookups are binary searches and a
 * socket occurs at most once. Both add functions build an entry and hand it to Insert, which
 * checks and stores it; fevent_disable removes through Drop, which also notifies the close
 * handler.
 */
#include "platform/task/fevent_registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/log/kyblog.h"

namespace {
constexpr const char* kTag = "fevent";

int Fail(int error) {
  errno = error;
  return error;
}

// Shared by all registries, and starts at 1, so 0 marks an entry that was never inserted. Relaxed
// order is enough because only uniqueness matters.
std::atomic<uint64_t> g_next_serial{1};

FEventEntry MakeEntry(KybSocket socket, uint32_t wanted, FEventHandler handler,
                      FEventCloseHandler close_handler, void* argument) {
  FEventEntry entry;
  entry.socket = socket;
  entry.wanted = wanted;
  entry.handler = handler;
  entry.close_handler = close_handler;
  entry.argument = argument;
  return entry;
}
}  // namespace

FEventRegistry::FEventRegistry(uint32_t capacity, IClock& clock)
    : capacity_(std::min(capacity, kSocketWaitCapacity)), clock_(clock) {
  // Insert never grows past capacity_, so this one reservation means adding an entry does not
  // reallocate, though it still shifts later ones.
  entries_.reserve(capacity_);
}

std::vector<FEventEntry>::iterator FEventRegistry::Find(KybSocket socket) {
  auto at = std::lower_bound(
      entries_.begin(), entries_.end(), socket,
      [](const FEventEntry& entry, KybSocket value) { return entry.socket < value; });
  return at != entries_.end() && at->socket == socket ? at : entries_.end();
}

// The order of the checks decides the answer: a duplicate in a full registry gives 17, not 12. On
// failure nothing is stored and the close handler is not called, so `argument` stays the caller's
// to release.
int FEventRegistry::Insert(FEventEntry entry, const char* what) {
  if (entry.wanted == 0) {
    kyblog(1, kTag, __LINE__, "%s illegal argument!", what);
    return Fail(22);
  }
  // One search serves both the duplicate check and the insertion point: with sockets 3 and 8
  // stored, 5 goes in before 8.
  auto at =
      std::lower_bound(entries_.begin(), entries_.end(), entry.socket,
                       [](const FEventEntry& e, KybSocket value) { return e.socket < value; });
  if (at != entries_.end() && at->socket == entry.socket) {
    kyblog(1, kTag, __LINE__, "file aready existed!");
    return Fail(17);
  }
  if (entries_.size() >= capacity_) {
    kyblog(1, kTag, __LINE__, "out of memory!");
    return Fail(12);
  }
  entry.serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  entries_.insert(at, entry);
  return 0;
}

void FEventRegistry::Drop(std::vector<FEventEntry>::iterator at) {
  // Copied and erased before the handler runs, since the handler may itself change the registry;
  // `at` is no longer usable by then.
  const FEventEntry gone = *at;
  entries_.erase(at);
  if (gone.close_handler) gone.close_handler(this, gone.socket, gone.argument);
}

int fevent_add(FEventRegistry* registry, KybSocket socket, uint32_t wanted, uint32_t persistent,
               FEventHandler handler, FEventCloseHandler close_handler, void* argument) {
  if (!registry || !handler) {
    kyblog(1, kTag, __LINE__, "add illegal argument!");
    return Fail(22);
  }
  FEventEntry entry = MakeEntry(socket, wanted, handler, close_handler, argument);
  entry.persistent = persistent;
  return registry->Insert(entry, "add");
}

int fevent_add_timeout(FEventRegistry* registry, KybSocket socket, uint32_t wanted,
                       FEventHandler handler, FEventCloseHandler close_handler, void* argument,
                       uint32_t timeout_ms) {
  if (!registry || !handler) {
    kyblog(1, kTag, __LINE__, "addonce illegal argument!");
    return Fail(22);
  }
  FEventEntry entry = MakeEntry(socket, wanted, handler, close_handler, argument);
  // At clock 1000 a timeout of 250 gives deadline 1250; 0 leaves has_deadline false.
  if (timeout_ms != 0) {
    entry.has_deadline = true;
    entry.deadline_ms = registry->clock().NowMs() + timeout_ms;
  }
  return registry->Insert(entry, "addonce");
}

int fevent_enable(FEventRegistry* registry, KybSocket socket, uint32_t events) {
  if (!registry) return Fail(22);
  auto at = registry->Find(socket);
  if (at == registry->entries_.end()) {
    kyblog(1, kTag, __LINE__, "file not found!");
    return Fail(9);
  }
  at->wanted |= events;
  return 0;
}

int fevent_disable(FEventRegistry* registry, KybSocket socket, uint32_t events) {
  if (!registry) return Fail(22);
  auto at = registry->Find(socket);
  if (at == registry->entries_.end()) return Fail(9);
  // Wanting read and write (6), disabling read (2) leaves 4; disabling write as well leaves 0 and
  // drops the entry.
  at->wanted &= ~events;
  if (at->wanted == 0) registry->Drop(at);
  return 0;
}

FEventEntry* fevent_find(FEventRegistry* registry, KybSocket socket) {
  if (!registry) return nullptr;
  auto at = registry->Find(socket);
  // Points into the vector itself, where an insertion or removal can move another socket's entry
  // into this place.
  return at == registry->entries_.end() ? nullptr : &*at;
}
