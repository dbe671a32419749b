// A task thread for the room tests on a clock that the test moves by hand. Room objects are
// made, driven and released on it through Run; the test moves the clock and lets the due
// timers run with Advance.
//
// A test whose engines play and record in real time runs the task on the system clock
// instead: the room's timers, and the reliable transport's play-out of each sender's packets,
// then keep pace with the engines by themselves, also while the test does something else or
// the machine is busy. Advance has no use there.
//
// Room connections end in two steps, the second on this task, and their threads read this
// clock: the task is kept running at the end until every connection is gone, also when a
// failed assertion left the test early and its room objects were released off the task.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "platform/os/clock.h"
#include "platform/task/task_base.h"
#include "platform/task/task_test_support.h"
#include "room/connection/network_impl.h"
#include "room/room_task.h"
#include "support/wait_for.h"

namespace room_test {

class RoomTaskThread {
 public:
  enum class Time { kManual, kReal };
  explicit RoomTaskThread(Time time = Time::kManual)
      : clock_(time == Time::kReal ? SystemClock() : static_cast<IClock&>(manual_)),
        task_(MakeRef<CKYBTaskBase>("room_test_task", 1, clock_)) {
    task_->Start();
  }
  ~RoomTaskThread() {
    RunUntil([] { return NetworkImpl::LiveCount() == 0; });
    task_->Stop();
  }

  RoomTask room_task() const { return RoomTask(task_.get()); }
  IClock& clock() { return clock_; }
  bool Run(std::function<void()> body) { return task_test::RunOn(*task_, std::move(body)); }
  template <class F>
  auto Get(F body) {
    decltype(body()) value{};
    Run([&] { value = body(); });
    return value;
  }
  // Lets the task run until the condition holds (objects that end across threads).
  bool RunUntil(const std::function<bool()>& condition) {
    return WaitFor([&] {
      Run([] {});
      return condition();
    });
  }
  // Moves the clock in steps, letting the timers that fall due run after each step.
  void Advance(uint64_t ms, uint64_t step_ms = 100) {
    for (uint64_t done = 0; done < ms; done += step_ms) {
      manual_.Advance(std::min(step_ms, ms - done));
      Run([] {});
      Run([] {});
    }
  }

 private:
  ManualClock manual_;
  IClock& clock_;
  AVScopePtr<CKYBTaskBase> task_;
};

}  // namespace room_test
