#include "platform/object/object.h"

#include <cstdlib>

namespace {
// Increments an atomic count only while it is non-zero: a count of zero means the object is
// inside its final Release and must not be revived.
bool IncrementIfAlive(std::atomic<uint32_t>& count) {
  uint32_t seen = count.load(std::memory_order_relaxed);
  while (seen != 0) {
    if (count.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel,
                                    std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}
}  // namespace

uint32_t CRefCount::AddRef() {
  const uint32_t n = count_.load(std::memory_order_relaxed) + 1;
  count_.store(n, std::memory_order_relaxed);
  return n;
}

bool CRefCount::Release() {
  const uint32_t n = count_.load(std::memory_order_relaxed) - 1;
  count_.store(n, std::memory_order_relaxed);
  if (n == 0) {
    delete this;
    return true;
  }
  return false;
}

bool CRefCount::TryAddRef() {
  if (count_.load(std::memory_order_relaxed) == 0) return false;
  AddRef();
  return true;
}

uint32_t CRefCountSafe::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

bool CRefCountSafe::Release() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
    return true;
  }
  return false;
}

bool CRefCountSafe::TryAddRef() { return IncrementIfAlive(count_); }

uint32_t AVRefCount::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

bool AVRefCount::Release() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    DeleteThis();
    return true;
  }
  return false;
}

bool AVRefCount::TryAddRef() { return IncrementIfAlive(count_); }

bool AVWeakRef::Promote(AVObject* object) {
  ScopedLock hold(lock_);
  if (!alive_.load(std::memory_order_relaxed)) return false;
  return IncrementIfAlive(object->count_);
}

void AVWeakRef::MarkDead() {
  ScopedLock hold(lock_);
  alive_.store(false, std::memory_order_release);
}

bool AVWeakRefLock(AVWeakRef* record, AVObject* object) {
  return record && object && record->Promote(object);
}

AVObject::AVObject() : weak_(new AVWeakRef) {}

AVObject::~AVObject() { weak_->Release(); }

uint32_t AVObject::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

bool AVObject::Release() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  // The count is zero first, the liveness flag goes second: a promotion racing with us either
  // took its reference before the decrement (and we never got here) or finds zero and fails.
  weak_->MarkDead();
  DeleteThis();
  return true;
}

bool AVObject::TryAddRef() { return IncrementIfAlive(count_); }

bool tag_st_obj::TryAddRef() { return IncrementIfAlive(count_); }

namespace {
// The allocation hooks. Nothing in the library sets them; they are kept as the one place where
// a host's allocator would be plugged in.
void* (*g_alloc_hook)(size_t) = nullptr;
void (*g_free_hook)(void*) = nullptr;
}  // namespace

void* VyraAlloc(size_t size) {
  if (size == 0) size = 4;
  return g_alloc_hook ? g_alloc_hook(size) : std::malloc(size);
}

void VyraFree(void* block) {
  if (g_free_hook) {
    g_free_hook(block);
  } else if (block) {
    std::free(block);
  }
}
