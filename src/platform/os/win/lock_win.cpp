/*
 * Implements the lock as a critical section inside the object's own storage; the owning thread may
 * lock again and must unlock as often.
 */
#include <windows.h>

#include <new>

#include "platform/os/lock.h"

namespace {
constexpr DWORD kLockSpinCount = 4000;

CRITICAL_SECTION* Section(unsigned char* storage) {
  // The storage is declared as raw bytes, so launder is needed to reach the object built there.
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
}  // namespace

CKYBLock::CKYBLock() {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_));
  InitializeCriticalSectionAndSpinCount(new (storage_) CRITICAL_SECTION, kLockSpinCount);
}

CKYBLock::~CKYBLock() { DeleteCriticalSection(Section(storage_)); }
void CKYBLock::lock() { EnterCriticalSection(Section(storage_)); }
void CKYBLock::unlock() { LeaveCriticalSection(Section(storage_)); }
bool CKYBLock::try_lock() { return TryEnterCriticalSection(Section(storage_)) != 0; }
