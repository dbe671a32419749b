// The locks of the reliable UDP transport: a recursive lock of the platform behind the
// transport's own small interface, and a scoped guard that accepts a missing lock.
// Thread-safe; the owning thread may enter a lock again.
#pragma once

#include "platform/os/lock.h"

class VBaseLock {
 public:
  virtual ~VBaseLock() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class VLock final : public VBaseLock {
 public:
  void Lock() override { lock_.lock(); }
  void Unlock() override { lock_.unlock(); }
  // For std::lock_guard and friends.
  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }

 private:
  CKYBLock lock_;
};

// Holds a lock for its scope; a null lock is no lock.
class VLockGuard {
 public:
  explicit VLockGuard(VBaseLock* lock) : lock_(lock) {
    if (lock_) lock_->Lock();
  }
  explicit VLockGuard(VBaseLock& lock) : VLockGuard(&lock) {}
  ~VLockGuard() {
    if (lock_) lock_->Unlock();
  }
  VLockGuard(const VLockGuard&) = delete;
  VLockGuard& operator=(const VLockGuard&) = delete;

 private:
  VBaseLock* lock_;
};
