#include "platform/task/io_task.h"

#include <vector>

namespace {
bool Due(const FEventEntry& entry, uint64_t now_ms) {
  return entry.has_deadline && entry.deadline_ms <= now_ms;
}

struct Fired {
  FEventEntry entry;  // a copy: handlers may change the registry
  uint32_t events;
};
}  // namespace

CKYBTaskIO::CKYBTaskIO(const char* name, uint32_t idle_sleep_ms, uint32_t registry_capacity,
                       IClock& clock)
    : CKYBTaskBase(name, idle_sleep_ms, clock), registry_(registry_capacity, clock) {}

bool CKYBTaskIO::RunOnce() {
  const bool ran = CKYBTaskBase::RunOnce();
  return SelectLoop(&registry_) > 0 || ran;
}

uint32_t CKYBTaskIO::SelectLoop(FEventRegistry* registry) {
  if (!registry || registry->entries_.empty()) return 0;
  const std::vector<FEventEntry> entries = registry->entries_;
  std::vector<SocketWaitItem> items(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    items[i].socket = entries[i].socket;
    items[i].want_read = entries[i].wanted & kFEventRead;
    items[i].want_write = entries[i].wanted & kFEventWrite;
  }
  const uint64_t now_ms = registry->clock().NowMs();
  const SocketWaitStatus status = kyb_socket_wait(items, kSelectWaitUs);

  std::vector<Fired> fired;
  switch (status) {
    case SocketWaitStatus::kTimedOut:
      for (const FEventEntry& entry : entries) {
        if (Due(entry, now_ms)) fired.push_back({entry, kFEventTimeout});
      }
      break;
    case SocketWaitStatus::kBadSocket:
      // Find the handle that is no socket; the others may still time out.
      for (const FEventEntry& entry : entries) {
        if (entries.size() == 1 || !kyb_socket_is_valid(entry.socket)) {
          fired.push_back({entry, kFEventError});
        } else if (Due(entry, now_ms)) {
          fired.push_back({entry, kFEventTimeout});
        }
      }
      break;
    case SocketWaitStatus::kFailed:
      kyb_sleep_ms(kSelectFailurePauseMs);
      return 0;
    case SocketWaitStatus::kReady:
      for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t events = (items[i].readable ? kFEventRead : 0) |
                          (items[i].writable ? kFEventWrite : 0) |
                          (items[i].failed ? kFEventError : 0);
        if (events == 0 && Due(entries[i], now_ms)) events = kFEventTimeout;
        if (events != 0) fired.push_back({entries[i], events});
      }
      break;
  }

  for (const Fired& f : fired) {
    const KybSocket socket = f.entry.socket;
    auto at = registry->Find(socket);
    // Removed by an earlier handler, perhaps with its handle value registered again since.
    if (at == registry->entries_.end() || at->serial != f.entry.serial) continue;
    const uint32_t delivered = (at->wanted | kFEventTimeout | kFEventError) & f.events;
    if (f.events & (kFEventTimeout | kFEventError)) {
      at->wanted = 0;
    } else {
      for (uint32_t bit : {kFEventRead, kFEventWrite}) {
        if ((delivered & bit) && !(at->persistent & bit)) at->wanted &= ~bit;
      }
    }
    f.entry.handler(registry, socket, delivered, f.entry.argument);
    at = registry->Find(socket);
    if (at != registry->entries_.end() && at->serial == f.entry.serial && at->wanted == 0) {
      registry->Drop(at);
    }
  }
  return static_cast<uint32_t>(fired.size());
}
