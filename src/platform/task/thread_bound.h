// Bases of the objects bound to the task thread "sdk_task_default".
//
// The application logic is single-threaded by construction: its objects live on the task
// thread, and every method that other threads may call crosses over with one helper:
//
//   void AppRoom::AsyncSetTeamId(uint32_t teamId) {
//     RunOnTaskThread("AsyncSetTeamId", [this, teamId] { SetTeamId(teamId); });
//   }
//
// On the task thread the body runs at once; elsewhere it is posted under the method's name and
// runs there later, in posting order, only while the object is still registered and alive.
// The object's destruction moves to the task thread too (DeleteObject, Destroy), so a posted
// body never meets a half-destroyed object. Results reach callers through callbacks and
// messages, never through the posting call.
//
// An object is registered from the end of its base construction to the start of its base
// destruction. Once the pool is torn down at process exit, posting and deletion do nothing.
#pragma once

#include <utility>

#include "platform/object/object.h"
#include "platform/task/async_call.h"
#include "platform/task/task_schedule.h"

// Registers its own address with the schedule for its lifetime.
template <class Schedule>
class AVMultiThreadObject : public AVMultiThreadObjectBase {
 protected:
  AVMultiThreadObject() {
    AVScopePtr<Schedule> schedule;
    if (Schedule::GetInstance(&schedule)) schedule->Register(this);
  }
  ~AVMultiThreadObject() override {
    AVScopePtr<Schedule> schedule;
    if (Schedule::GetInstance(&schedule)) schedule->Unregister(this);
  }
  AVMultiThreadObjectBase* schedule_key() { return this; }
};

// Registration and the liveness of posted calls, with the two ways to cross to the thread.
template <class Schedule>
class AVThreadBound : public AVMultiThreadObject<Schedule>, public CAsynCall {
 protected:
  // Runs body now on the task thread; otherwise posts it as the call `name`.
  template <class F>
  void RunOnTaskThread(const char* name, F&& body) {
    AVScopePtr<Schedule> schedule;
    if (!Schedule::GetInstance(&schedule)) return;
    if (schedule->IsOnTaskThread()) {
      schedule.reset();
      body();
      return;
    }
    schedule->PostTask(
        this->schedule_key(),
        MakeAsynCallTask(async_proxy(), MakeAsynCallArg(name, std::forward<F>(body))));
  }
  // Always posts, also on the task thread: the body runs after what is queued already.
  template <class F>
  void PostToTaskThreadLater(const char* name, F&& body) {
    AVScopePtr<Schedule> schedule;
    if (!Schedule::GetInstance(&schedule)) return;
    schedule->PostTaskLater(
        this->schedule_key(),
        MakeAsynCallTask(async_proxy(), MakeAsynCallArg(name, std::forward<F>(body))));
  }
  static bool IsOnTaskThread() {
    AVScopePtr<Schedule> schedule;
    return Schedule::GetInstance(&schedule) && schedule->IsOnTaskThread();
  }
};

// A reference-counted object bound to the task thread: its final Release, on whatever thread,
// destroys it on the task thread.
template <class Schedule>
class AVThreadObjectRefCount : public AVObject, public AVThreadBound<Schedule> {
 protected:
  void DeleteThis() override { DeleteObject(); }
  // Deletes the object now on the task thread, otherwise posts its deletion there. At process
  // exit, once the pool is torn down, the object is left alone.
  void DeleteObject() {
    AVScopePtr<Schedule> schedule;
    if (!Schedule::GetInstance(&schedule)) return;
    if (schedule->IsOnTaskThread()) {
      schedule.reset();
      DeleteNow();
      return;
    }
    schedule->PostTask(
        this->schedule_key(),
        MakeAsynCallTask(this->async_proxy(),
                         MakeAsynCallArg("DeleteObject", [this] { DeleteObject(); })));
  }
};

using AVMainThreadObjectRefCount = AVThreadObjectRefCount<AVMainThreadTaskSchedule>;
using AVWorkerThreadObjectRefCount = AVThreadObjectRefCount<AVWorkerThreadTaskSchedule>;

// An object bound to the task thread without a count: Destroy() ends it on the task thread.
class AVMainThreadObject : public AVThreadBound<AVMainThreadTaskSchedule> {
 public:
  // Deletes the object now on the task thread, otherwise posts "Destroy" there.
  virtual void Destroy() {
    AVScopePtr<AVMainThreadTaskSchedule> schedule;
    if (!AVMainThreadTaskSchedule::GetInstance(&schedule)) return;
    if (schedule->IsOnTaskThread()) {
      schedule.reset();
      delete this;
      return;
    }
    schedule->PostTask(
        schedule_key(),
        MakeAsynCallTask(async_proxy(), MakeAsynCallArg("Destroy", [this] { Destroy(); })));
  }

 protected:
  ~AVMainThreadObject() override = default;
};

namespace nsvyra::av {
using ::AVMainThreadObject;
}  // namespace nsvyra::av
