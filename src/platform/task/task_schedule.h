// The task schedule: the one door to "sdk_task_default" for objects bound to it.
//
// Objects register a key with the schedule while they live (see thread_bound.h). A call
// posted for a key runs on the task thread, and only while the key is still registered and
// the call's target is alive; calls for a key that has gone are dropped, or skipped when they
// come up. Posts from one thread run in posting order; a call made on the task thread itself
// runs at once, before anything queued.
//
// The main-thread and worker-thread schedules are one object of one class, with one task
// thread. Thread-safe; the schedule's lock guards only the key set and is never held while a
// call runs.
#pragma once

#include <set>

#include "platform/object/object.h"
#include "platform/os/lock.h"
#include "platform/task/async_call.h"
#include "platform/task/task_item.h"
#include "platform/task/task_manager.h"

// The registration part of an object bound to the schedule; its address is the key.
class AVMultiThreadObjectBase {
 public:
  AVMultiThreadObjectBase() = default;
  AVMultiThreadObjectBase(const AVMultiThreadObjectBase&) = delete;
  AVMultiThreadObjectBase& operator=(const AVMultiThreadObjectBase&) = delete;
  // Asked (under the schedule's lock) before each call for the key.
  virtual bool IsValid() { return true; }

 protected:
  virtual ~AVMultiThreadObjectBase() = default;
};

class AVMainThreadTaskSchedule final : public AVObject, public CAsynCall {
 public:
  // The schedule of the process (its singleton slot), created with its task thread on first
  // use. False once the pool is torn down.
  static bool GetInstance(AVScopePtr<AVMainThreadTaskSchedule>* out);

  void Register(AVMultiThreadObjectBase* key);
  void Unregister(AVMultiThreadObjectBase* key);
  bool IsRegistered(AVMultiThreadObjectBase* key);

  // Runs the item on the task thread for a registered key: at once when called there,
  // otherwise queued. Dropped for a key that is not registered.
  void PostTask(AVMultiThreadObjectBase* key, const CKYBTaskItem& item);
  // Like PostTask, but always queued, also on the task thread.
  void PostTaskLater(AVMultiThreadObjectBase* key, const CKYBTaskItem& item);

  bool IsOnTaskThread() const { return task_ && task_->IsCurrentThread(); }
  CKYBTaskBase* task() const { return task_.get(); }
  uint32_t thread_id() const { return task_.thread_id(); }

 private:
  template <class T, class... Args>
  friend AVScopePtr<T> MakeRef(Args&&... args);
  AVMainThreadTaskSchedule() = default;
  ~AVMainThreadTaskSchedule() override = default;

  // Runs inline on the task thread, otherwise queues a record that does.
  void RunTask(AVMultiThreadObjectBase* key, const CKYBTaskItem& item);
  // Queues a record that runs the item on the task thread.
  void QueueRun(const char* name, AVMultiThreadObjectBase* key, const CKYBTaskItem& item);
  // The call itself, on the task thread, after checking the key again.
  bool RunTaskInternal(AVMultiThreadObjectBase* key, const CKYBTaskItem& item);

  CKYBLock lock_;
  std::set<AVMultiThreadObjectBase*> keys_;  // under lock_
  CKYBTaskShared task_;
};

using AVWorkerThreadTaskSchedule = AVMainThreadTaskSchedule;
