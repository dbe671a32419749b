#include "platform/os/lock.h"

#include <cerrno>

#include "platform/log/kyblog.h"

namespace {
int RefuseNull(const char* what) {
  kyblog(1, "lock", __LINE__, "%s illegal argument!", what);
  errno = 9;
  return 9;
}
}  // namespace

int kyblock_lock(CKYBLock* lock) {
  if (!lock) return RefuseNull("lock");
  lock->lock();
  return 0;
}

int kyblock_unlock(CKYBLock* lock) {
  if (!lock) return RefuseNull("unlock");
  lock->unlock();
  return 0;
}

int kyblock_destroy(CKYBLock* lock) {
  if (!lock) return RefuseNull("destroy");
  delete lock;
  return 0;
}
