#include <pthread.h>

#include <new>

#include "platform/os/lock.h"

namespace {
pthread_mutex_t* Mutex(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}
}  // namespace

CKYBLock::CKYBLock() {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(storage_));
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (storage_) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

CKYBLock::~CKYBLock() { pthread_mutex_destroy(Mutex(storage_)); }
void CKYBLock::lock() { pthread_mutex_lock(Mutex(storage_)); }
void CKYBLock::unlock() { pthread_mutex_unlock(Mutex(storage_)); }
bool CKYBLock::try_lock() { return pthread_mutex_trylock(Mutex(storage_)) == 0; }
