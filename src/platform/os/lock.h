// The one mutual-exclusion primitive of the library: a recursive lock (a critical section with
// a spin count of 4000 on Windows, a recursive mutex natively). Every lock of the library is a
// CKYBLock; take it with a ScopedLock, never by hand-balanced calls.
// Thread-safe; the same thread may enter it again.
#pragma once

#include <cstdint>
#include <mutex>

class CKYBLock {
 public:
  CKYBLock();
  ~CKYBLock();
  CKYBLock(const CKYBLock&) = delete;
  CKYBLock& operator=(const CKYBLock&) = delete;

  void lock();
  void unlock();
  bool try_lock();

 private:
  // The OS object lives in place; its size is checked where it is defined.
  alignas(void*) unsigned char storage_[64];
};

using ScopedLock = std::lock_guard<CKYBLock>;

// C-style entry points kept for the places that hold a lock by pointer. They answer 0, or 9
// (also the thread error number) for a null lock, with a diagnostic through kyblog.
int kyblock_lock(CKYBLock* lock);
int kyblock_unlock(CKYBLock* lock);
int kyblock_destroy(CKYBLock* lock);  // for a lock made with new: deletes it
