// An input/output task thread for the socket tests, on a clock the test moves by hand (or the
// system clock). Sockets and channels are made, used and destroyed on it through Run, as the
// library requires; what they report is recorded under a lock and read by the test thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/clock.h"
#include "platform/task/io_task.h"
#include "platform/task/task_test_support.h"
#include "support/wait_for.h"

namespace net_test {

inline constexpr std::chrono::milliseconds kEventLimit(10000);

class IoThread {
 public:
  explicit IoThread(IClock& clock = SystemClock())
      : task_(MakeRef<CKYBTaskIO>("net_test_io", 1, 64, clock)) {
    task_->Start();
  }
  ~IoThread() { task_->Stop(); }

  CKYBTaskIO* task() const { return task_.get(); }

  // Runs body on the thread and waits for it; false when it did not run in time.
  bool Run(std::function<void()> body) { return task_test::RunOn(*task_, std::move(body)); }
  // Runs body on the thread and answers its value.
  template <class F>
  auto Get(F body) {
    decltype(body()) value{};
    Run([&] { value = body(); });
    return value;
  }

 private:
  AVScopePtr<CKYBTaskIO> task_;
};

// Waits for a condition with a deadline (never a bare sleep).
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = kEventLimit) {
  return ::WaitFor(std::move(condition), limit);
}

// A list of events that the input/output thread appends to and the test thread reads.
template <class Event>
class Journal {
 public:
  void Add(Event event) {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
  }
  bool WaitCount(size_t n, std::chrono::milliseconds limit = kEventLimit) const {
    return Eventually([&] { return Count() >= n; }, limit);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace net_test
