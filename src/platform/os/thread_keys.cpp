/*
 * Maps program keys to slots of a slot source and keeps each thread's value in the mapped slot.
 * Set finds or adds the key under the lock, while Get only looks it up; both then use the slot
 * after the lock is released. This works because entries are added but never removed or changed,
 * so a slot number once read stays right.
 */
#include "platform/os/thread_keys.h"

#include <algorithm>

#include "platform/os/os_api.h"
#include "platform/os/thread.h"

namespace {
class SystemSlots final : public ThreadKeyTable::SlotSource {
 public:
  bool Allocate(uint32_t* slot) override { return os::TlsAllocate(slot); }
  bool Set(uint32_t slot, void* value) override { return os::TlsSet(slot, value); }
  void* Get(uint32_t slot) override { return os::TlsGet(slot); }
};
}  // namespace

ThreadKeyTable::ThreadKeyTable(SlotSource& slots, uint32_t capacity)
    : slots_(slots), capacity_(capacity) {
  entries_.reserve(capacity);
}

ThreadKeyTable& ThreadKeyTable::Process() {
  // Made on first use and never destroyed: threads may read their keys during process exit.
  static ThreadKeyTable* table = [] {
    // The table holds its slot source by reference, so the source must live as long as the table
    // and is likewise never freed.
    auto* t = new ThreadKeyTable(*new SystemSlots, kThreadKeyCapacity);
    // The library's own keys get their slots first, so that keys taken by others can never
    // leave a thread without its name, record or task.
    for (uint32_t key : {kKeyThreadName, kKeyThreadRecord, kKeyThreadTask}) t->Reserve(key);
    return t;
  }();
  return *table;
}

bool ThreadKeyTable::FindLocked(uint32_t key, uint32_t* slot) {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, uint32_t k) { return e.key < k; });
  if (at == entries_.end() || at->key != key) return false;
  *slot = at->slot;
  return true;
}

bool ThreadKeyTable::FindOrAddLocked(uint32_t key, uint32_t* slot) {
  // The search also yields the insertion place: with keys 3 and 9 stored, key 5 finds 9 and goes
  // in before it, which keeps the order that both lookups rely on.
  auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, uint32_t k) { return e.key < k; });
  if (at != entries_.end() && at->key == key) {
    *slot = at->slot;
    return true;
  }
  // Checked before a slot is allocated, since a slot that could not be recorded would be lost.
  if (entries_.size() >= capacity_) return false;
  uint32_t fresh = 0;
  if (!slots_.Allocate(&fresh)) return false;
  entries_.insert(at, Entry{key, fresh});  // within the reserved room: no allocation
  *slot = fresh;
  return true;
}

ThreadKeyTable::SetResult ThreadKeyTable::Set(uint32_t key, void* value) {
  uint32_t slot = 0;
  {
    ScopedLock hold(lock_);
    if (!FindOrAddLocked(key, &slot)) return SetResult::kNoSlot;
  }
  return slots_.Set(slot, value) ? SetResult::kStored : SetResult::kRefused;
}

void* ThreadKeyTable::Get(uint32_t key) {
  uint32_t slot = 0;
  {
    ScopedLock hold(lock_);
    if (!FindLocked(key, &slot)) return nullptr;
  }
  return slots_.Get(slot);
}

bool ThreadKeyTable::Reserve(uint32_t key) {
  uint32_t slot = 0;
  ScopedLock hold(lock_);
  return FindOrAddLocked(key, &slot);
}

uint32_t ThreadKeyTable::size() {
  ScopedLock hold(lock_);
  return static_cast<uint32_t>(entries_.size());
}
