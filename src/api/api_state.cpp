#include "api/api_state.h"

namespace nsvyra::av::api {

std::atomic<bool>& InitializedFlag() {
  static std::atomic<bool> initialized{false};
  return initialized;
}

CKYBLock& LifeCycleLock() {
  // Never destroyed: no lock is taken or freed at process exit.
  static CKYBLock* lock = new CKYBLock();
  return *lock;
}

}  // namespace nsvyra::av::api
