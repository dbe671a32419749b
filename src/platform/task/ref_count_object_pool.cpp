#include "platform/task/ref_count_object_pool.h"

#include <utility>

#include "platform/task/singleton_pool.h"

bool RefCountObjectPool::GetInstance(AVScopePtr<RefCountObjectPool>* out) {
  return GetSingletonPool().Get(SingletonSlot::kRefCountObjectPool, out,
                                [] { return MakeRef<RefCountObjectPool>(); });
}

void RefCountObjectPool::SetObject(AVObject* object) {
  AVScopePtr<AVObject> kept = AVScopePtr<AVObject>::Retain(object);
  if (!kept) return;  // already being destroyed
  {
    ScopedLock hold(lock_);
    std::swap(objects_[object], kept);
  }
  // The older reference, if any, goes without the lock: it may be the object's last.
}

void RefCountObjectPool::RemoveObject(AVObject* object) {
  AVScopePtr<AVObject> gone;
  {
    ScopedLock hold(lock_);
    auto at = objects_.find(object);
    if (at == objects_.end()) return;
    gone = std::move(at->second);
    objects_.erase(at);
  }
}
