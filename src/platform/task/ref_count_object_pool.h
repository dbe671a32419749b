// A keep-alive set for objects whose work is still in flight (a request waiting for its
// answer): each entry holds one strong reference on an object, keyed by its address.
// Thread-safe.
#pragma once

#include <map>

#include "platform/object/object.h"
#include "platform/os/lock.h"

class RefCountObjectPool : public AVObject {
 public:
  RefCountObjectPool() = default;

  // The pool of the process (its singleton slot). False once the pool is torn down.
  static bool GetInstance(AVScopePtr<RefCountObjectPool>* out);

  // Keeps one reference on the object (one however often it is set).
  void SetObject(AVObject* object);
  // Drops the object's entry and its reference; nothing for an object never set.
  void RemoveObject(AVObject* object);

 protected:
  ~RefCountObjectPool() override = default;

 private:
  CKYBLock lock_;
  std::map<AVObject*, AVScopePtr<AVObject>> objects_;
};
