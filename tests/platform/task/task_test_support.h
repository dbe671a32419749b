// Small helpers for the task-thread tests: items made from lambdas, a validity object that a
// test can switch off, and a deadline wait.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "platform/task/task_item.h"
#include "support/wait_for.h"

namespace task_test {

using ::WaitFor;

// The argument of a test item: runs a callable, and counts its own destruction.
class TestCall final : public CRefCountSafe {
 public:
  TestCall(std::function<uint32_t()> body, std::atomic<int>* destroyed)
      : body_(std::move(body)), destroyed_(destroyed) {}
  static uint32_t Run(CRefCount*, CRefCount* argument) {
    return static_cast<TestCall*>(argument)->body_();
  }

 private:
  ~TestCall() override {
    if (destroyed_) destroyed_->fetch_add(1);
  }
  std::function<uint32_t()> body_;
  std::atomic<int>* destroyed_;
};

class Liveness final : public CRefCountSafe {
 public:
  bool IsAlive() override { return alive.load(); }
  std::atomic<bool> alive{true};
};

inline CKYBTaskItem MakeItem(std::function<uint32_t()> body, CRefCount* validity = nullptr,
                             std::atomic<int>* destroyed = nullptr) {
  CKYBTaskItem item;
  item.validity = AVScopePtr<CRefCount>::Retain(validity);
  item.function = &TestCall::Run;
  item.argument = AVScopePtr<CRefCount>::Adopt(new TestCall(std::move(body), destroyed));
  return item;
}

inline CKYBTaskItem MakeVoidItem(std::function<void()> body, CRefCount* validity = nullptr,
                                 std::atomic<int>* destroyed = nullptr) {
  return MakeItem(
      [body = std::move(body)] {
        body();
        return 0u;
      },
      validity, destroyed);
}

// Runs body on the task's thread and waits until it has run. False when it did not run in time.
template <class Task>
bool RunOn(Task& task, std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  task.PostTask(MakeVoidItem([body = std::move(body), done] {
    body();
    done->store(true);
  }));
  return WaitFor([&] { return done->load(); });
}

}  // namespace task_test
