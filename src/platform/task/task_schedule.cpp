#include "platform/task/task_schedule.h"

#include "platform/log/kyblog.h"
#include "platform/task/singleton_pool.h"

bool AVMainThreadTaskSchedule::GetInstance(AVScopePtr<AVMainThreadTaskSchedule>* out) {
  return GetSingletonPool().Get(SingletonSlot::kTaskSchedule, out,
                                [] { return MakeRef<AVMainThreadTaskSchedule>(); });
}

void AVMainThreadTaskSchedule::Register(AVMultiThreadObjectBase* key) {
  ScopedLock hold(lock_);
  keys_.insert(key);
}

void AVMainThreadTaskSchedule::Unregister(AVMultiThreadObjectBase* key) {
  ScopedLock hold(lock_);
  keys_.erase(key);
}

bool AVMainThreadTaskSchedule::IsRegistered(AVMultiThreadObjectBase* key) {
  ScopedLock hold(lock_);
  return keys_.count(key) != 0;
}

void AVMainThreadTaskSchedule::PostTask(AVMultiThreadObjectBase* key, const CKYBTaskItem& item) {
  if (!IsRegistered(key)) return;
  RunTask(key, item);
}

void AVMainThreadTaskSchedule::PostTaskLater(AVMultiThreadObjectBase* key,
                                             const CKYBTaskItem& item) {
  if (!IsRegistered(key)) return;
  QueueRun("RunTaskInternal", key, item);
}

void AVMainThreadTaskSchedule::RunTask(AVMultiThreadObjectBase* key, const CKYBTaskItem& item) {
  if (IsOnTaskThread()) {
    RunTaskInternal(key, item);
    return;
  }
  QueueRun("RunTask", key, item);
}

void AVMainThreadTaskSchedule::QueueRun(const char* name, AVMultiThreadObjectBase* key,
                                        const CKYBTaskItem& item) {
  if (!task_) {
    kyblog(1, "task", __LINE__, "push task illegal argument!");
    return;
  }
  auto self = AVScopePtr<AVMainThreadTaskSchedule>::Retain(this);
  task_->PostTask(MakeAsynCallTask(async_proxy(), MakeAsynCallArg(name, [self, key, item] {
                                     self->RunTaskInternal(key, item);
                                   })));
}

bool AVMainThreadTaskSchedule::RunTaskInternal(AVMultiThreadObjectBase* key,
                                               const CKYBTaskItem& item) {
  {
    ScopedLock hold(lock_);
    // Gone since the post, or going: its destructor unregisters under this lock, so while the
    // key is present the object can still be asked.
    if (!keys_.count(key) || !key->IsValid()) return false;
  }
  if (!item.function || (item.validity && !item.validity->IsAlive())) return false;
  const uint32_t result = item.function(item.owner, item.argument.get());
  if (item.result) *item.result = result;
  return true;
}
