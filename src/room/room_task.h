// The task thread that a room object belongs to: "sdk_task_default" in the product, or a task
// of the test's own with a hand-moved clock. The room logic, its proxy, the member list and
// the command handlers live there; their timers fire there, and their calls from other
// threads cross over with one helper:
//
//   RunOnTask("StartHello", [this] { StartHello(); });
//
// which runs the body at once on the task's thread and otherwise posts it; a posted body is
// skipped when the object has gone in the meantime.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/object/object.h"
#include "platform/os/clock.h"
#include "platform/task/async_call.h"
#include "platform/task/task_base.h"
#include "platform/task/task_manager.h"

class RoomTask {
 public:
  // Null: a share of "sdk_task_default".
  explicit RoomTask(CKYBTaskBase* task = nullptr) {
    if (task) {
      task_ = AVScopePtr<CKYBTaskBase>::Retain(task);
    } else {
      shared_ = std::make_shared<CKYBTaskShared>();
      task_ = AVScopePtr<CKYBTaskBase>::Retain(shared_->get());
    }
  }
  CKYBTaskBase* get() const { return task_.get(); }
  IClock& clock() const { return task_ ? task_->clock() : SystemClock(); }
  bool IsCurrent() const { return !task_ || task_->IsCurrentThread(); }

 private:
  std::shared_ptr<CKYBTaskShared> shared_;
  AVScopePtr<CKYBTaskBase> task_;
};

// Mixed into the room objects that receive calls from other threads.
class RoomTaskBinding : public CAsynCall {
 public:
  explicit RoomTaskBinding(const RoomTask& task) : task_(task) {}

  const RoomTask& room_task() const { return task_; }
  IClock& clock() const { return task_.clock(); }
  bool OnTask() const { return task_.IsCurrent(); }

 protected:
  template <class F>
  void RunOnTask(const char* name, F&& body) {
    if (OnTask()) {
      body();
      return;
    }
    PostToTask(name, std::forward<F>(body));
  }
  // Always queued, also on the task's thread.
  template <class F>
  void PostToTask(const char* name, F&& body) {
    if (!task_.get()) return;
    task_.get()->PostTask(
        MakeAsynCallTask(async_proxy(), MakeAsynCallArg(name, std::forward<F>(body))));
  }

 private:
  RoomTask task_;
};

// Destroys objects on their task's thread: at once there, otherwise when the task runs the
// posted item (or, should the task end first, when its queue is destroyed).
class RoomTaskDeleter final : public CRefCountSafe {
 public:
  static void Run(const RoomTask& task, std::function<void()> destroy) {
    if (task.IsCurrent() || !task.get()) {
      destroy();
      return;
    }
    CKYBTaskItem item;
    item.function = &DoNothing;
    item.argument = AVScopePtr<CRefCount>::Adopt(new RoomTaskDeleter(std::move(destroy)));
    task.get()->PostTask(item);
  }

 private:
  explicit RoomTaskDeleter(std::function<void()> destroy) : destroy_(std::move(destroy)) {}
  ~RoomTaskDeleter() override { destroy_(); }
  static uint32_t DoNothing(CRefCount*, CRefCount*) { return 0; }
  std::function<void()> destroy_;
};

// Runs a closure on a task's thread whatever happens to the object that posted it; the
// closure keeps what it needs alive by its own captures. At once on that thread.
class RoomTaskClosure final : public CRefCountSafe {
 public:
  static void Run(const RoomTask& task, std::function<void()> body) {
    if (task.IsCurrent() || !task.get()) {
      body();
      return;
    }
    CKYBTaskItem item;
    item.function = &Call;
    item.argument = AVScopePtr<CRefCount>::Adopt(new RoomTaskClosure(std::move(body)));
    task.get()->PostTask(item);
  }

 private:
  explicit RoomTaskClosure(std::function<void()> body) : body_(std::move(body)) {}
  static uint32_t Call(CRefCount*, CRefCount* argument) {
    static_cast<RoomTaskClosure*>(argument)->body_();
    return 0;
  }
  std::function<void()> body_;
};
