// The process-wide objects that must be created on first use from any thread, shared by
// reference, and never created again while the library is being unloaded. Each lives in its
// own slot of one pool; each slot has its own lock, so creating one never waits for another.
//
// At process exit the pool is torn down: from then on every getter fails and nothing is
// created. Teardown takes no lock and joins no thread (it may run while the loader holds its
// own lock); the objects are left to the end of the process.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/log/kyblog.h"
#include "platform/object/object.h"
#include "platform/os/lock.h"

enum class SingletonSlot : uint32_t {
  kIMChannel = 0,
  kTaskManager = 1,
  kTaskSchedule = 3,
  kQualityStatistics = 8,
  kNodeRecord = 10,
  kNodeReport = 11,
  kRefCountObjectPool = 12,
  kNodeWrapper = 14,
};

inline constexpr uint32_t kSingletonSlotCount = 15;

class SingletonPool {
 public:
  SingletonPool() = default;
  SingletonPool(const SingletonPool&) = delete;
  SingletonPool& operator=(const SingletonPool&) = delete;
  // Releases what the slots hold. The process pool is never destroyed; this is for pools of
  // tests.
  ~SingletonPool();

  // Hands out the slot's object with a reference for the caller, creating it with `create`
  // (which answers an AVScopePtr<T>, null on failure) when the slot is empty. False once the
  // pool is torn down, when creation fails, or when the slot holds another class.
  template <class T, class Create>
  bool Get(SingletonSlot slot, AVScopePtr<T>* out, Create&& create);

  // From now on every getter fails. Takes no lock.
  void TearDown() { torn_down_.store(true, std::memory_order_release); }
  bool torn_down() const { return torn_down_.load(std::memory_order_acquire); }

 private:
  template <class T>
  static const void* TypeKey() {
    static const char key = 0;
    return &key;
  }
  struct Slot {
    CKYBLock lock;
    AVScopePtr<AVObject> object;
    const void* type = nullptr;  // which class the object was created as
  };

  std::array<Slot, kSingletonSlotCount> slots_;
  std::atomic<bool> torn_down_{false};
};

// The pool of the process, built on first use; its teardown runs at process exit.
SingletonPool& GetSingletonPool();

template <class T, class Create>
bool SingletonPool::Get(SingletonSlot slot, AVScopePtr<T>* out, Create&& create) {
  static_assert(std::is_base_of_v<AVObject, T>, "pool objects are AVObjects");
  *out = nullptr;
  if (torn_down()) return false;
  Slot& s = slots_[static_cast<uint32_t>(slot)];
  ScopedLock hold(s.lock);
  if (s.object) {
    if (s.type != TypeKey<T>()) {
      kyblog(1, "task", __LINE__, "singleton slot[%u] holds another class",
             static_cast<unsigned>(slot));
      return false;
    }
    *out = AVScopePtr<T>::Retain(static_cast<T*>(s.object.get()));
    return static_cast<bool>(*out);
  }
  AVScopePtr<T> made = create();
  if (!made) return false;
  s.object = AVScopePtr<AVObject>::Retain(made.get());
  if (!s.object) return false;
  s.type = TypeKey<T>();
  *out = std::move(made);
  return true;
}
