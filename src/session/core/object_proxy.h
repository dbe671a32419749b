// A counted record {lock, pointer} handed out in place of an object, so that holders can tell
// whether the object still lives without keeping it alive: the object clears the pointer when
// it is destroyed.
#pragma once

#include "platform/object/object.h"
#include "platform/os/lock.h"

template <class T>
class CRefObjectProxy final : public CRefCountSafe {
 public:
  explicit CRefObjectProxy(T* object) : object_(object) {}
  // A strong reference while the object lives.
  AVScopePtr<T> Get() {
    ScopedLock hold(lock_);
    return AVScopePtr<T>::Retain(object_);
  }
  void Clear() {
    ScopedLock hold(lock_);
    object_ = nullptr;
  }

 private:
  CKYBLock lock_;
  T* object_;
};
