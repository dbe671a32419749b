// What binds a command channel to the input/output thread that created it.
//
// A channel's sockets, timers and sink calls live on that thread, but the room's media path
// also sends from its own thread. Such calls cross over with one helper:
//
//   RunOnIoThread("SendData", [this] { Kick(); });
//
// which runs the body at once on the channel's thread and otherwise posts it there; a posted
// body is skipped when the channel has gone in the meantime. The channel's final Release, on
// whatever thread it happens, destroys the channel on its thread too (DestroyOnIoThread), so
// no socket or timer is ever touched from two threads.
#pragma once

#include <utility>

#include "platform/object/object.h"
#include "platform/task/async_call.h"
#include "platform/task/io_task.h"

class IoThreadBinding : public CAsynCall {
 protected:
  // Binds to the calling thread's input/output task (none on another thread: then every
  // body runs at once, where it is called).
  IoThreadBinding()
      : task_(AVScopePtr<CKYBTaskIO>::Retain(dynamic_cast<CKYBTaskIO*>(CKYBTaskBase::Current()))) {}
  ~IoThreadBinding() override = default;

  CKYBTaskIO* io_task() const { return task_.get(); }
  bool OnIoThread() const { return !task_ || !task_->running() || task_->IsCurrentThread(); }

  template <class F>
  void RunOnIoThread(const char* name, F&& body) {
    if (OnIoThread()) {
      body();
      return;
    }
    task_->PostTask(MakeAsynCallTask(async_proxy(), MakeAsynCallArg(name, std::forward<F>(body))));
  }

  // For a final Release: deletes `object` now on the channel's thread, otherwise hands the
  // deletion to that thread. Should the thread end first, the deletion happens where its
  // queue is destroyed.
  template <class T>
  static void DestroyOnIoThread(T* object) {
    IoThreadBinding* binding = object;
    if (binding->OnIoThread()) {
      DeleteNow(object);
      return;
    }
    AVScopePtr<CKYBTaskIO> task = binding->task_;
    CKYBTaskItem item;
    item.function = &DoNothing;
    item.argument = AVScopePtr<CRefCount>::Adopt(new Deleter<T>(object));
    task->PostTask(item);
  }

 private:
  // Deletes its object when the task item that carries it is destroyed, after it ran.
  template <class T>
  class Deleter final : public CRefCountSafe {
   public:
    explicit Deleter(T* object) : object_(object) {}

   private:
    ~Deleter() override { IoThreadBinding::DeleteNow(object_); }
    T* object_;
  };
  // Channels befriend the binding so that it, and only it, may delete them.
  template <class T>
  static void DeleteNow(T* object) {
    delete object;
  }
  static uint32_t DoNothing(CRefCount*, CRefCount*) { return 0; }

  AVScopePtr<CKYBTaskIO> task_;
};
