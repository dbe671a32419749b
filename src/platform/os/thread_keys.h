// The program's thread-local keys. Each key that is used gets, on its first use, one slot of a
// slot source (the system's thread-local slots) and keeps it for the life of the process; at
// most `capacity` keys can be had. kybthread_setspecific and kybthread_getspecific use the one
// process-wide table; tests build their own over a scripted slot source.
// Thread-safe: the table has its own lock; values are per thread by nature.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/os/lock.h"

class ThreadKeyTable {
 public:
  class SlotSource {
   public:
    virtual bool Allocate(uint32_t* slot) = 0;
    virtual bool Set(uint32_t slot, void* value) = 0;
    virtual void* Get(uint32_t slot) = 0;

   protected:
    ~SlotSource() = default;
  };

  ThreadKeyTable(SlotSource& slots, uint32_t capacity);
  ThreadKeyTable(const ThreadKeyTable&) = delete;
  ThreadKeyTable& operator=(const ThreadKeyTable&) = delete;

  // The table over the system's slots, with the library's own keys in it from the start.
  // Never destroyed.
  static ThreadKeyTable& Process();

  enum class SetResult { kStored, kNoSlot, kRefused };
  // Stores the calling thread's value of key, giving the key a slot first when it has none.
  SetResult Set(uint32_t key, void* value);
  // The calling thread's value; null for a key that has no slot.
  void* Get(uint32_t key);
  // Gives key its slot now; false when it cannot have one.
  bool Reserve(uint32_t key);
  uint32_t size();

 private:
  struct Entry {
    uint32_t key;
    uint32_t slot;
  };
  bool FindLocked(uint32_t key, uint32_t* slot);
  bool FindOrAddLocked(uint32_t key, uint32_t* slot);

  SlotSource& slots_;
  const uint32_t capacity_;
  CKYBLock lock_;
  std::vector<Entry> entries_;  // sorted by key; room for capacity_ entries is reserved
};
