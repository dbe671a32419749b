// Timers on a task driven pass by pass with a hand-moved clock. The timers here are locked, so
// the test's thread may arm them for a task whose loop it runs itself.
#include "platform/task/timer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/task/task_test_support.h"

namespace {
using task_test::MakeVoidItem;

class RecordingTimer final : public CKYBTimer {
 public:
  RecordingTimer(std::vector<std::pair<uint32_t, uint64_t>>* fired, const IClock& clock)
      : CKYBTimer(/*locked=*/true), fired_(fired), clock_(clock) {}
  ~RecordingTimer() override = default;
  void OnTimer(uint32_t id) override {
    fired_->push_back({id, clock_.NowMs()});
    if (on_timer) on_timer(id);
  }
  std::function<void(uint32_t)> on_timer;

 private:
  std::vector<std::pair<uint32_t, uint64_t>>* fired_;
  const IClock& clock_;
};

class TimerTest : public testing::Test {
 protected:
  TimerTest() { timer_->SetTask(task_.get()); }
  void Pump() {
    while (task_->RunOnce()) {
    }
  }
  // Moves the clock in steps of 1 ms, running the task after each.
  void Run(uint64_t ms) {
    for (uint64_t i = 0; i < ms; ++i) {
      clock_.Advance(1);
      Pump();
    }
  }
  uint64_t At(uint64_t offset) const { return start_ + offset; }

  ManualClock clock_;
  const uint64_t start_ = clock_.NowMs();
  AVScopePtr<CKYBTaskBase> task_ = MakeRef<CKYBTaskBase>("timer_test", 1, clock_);
  std::vector<std::pair<uint32_t, uint64_t>> fired_;
  std::unique_ptr<RecordingTimer> timer_ = std::make_unique<RecordingTimer>(&fired_, clock_);
};

using Fired = std::vector<std::pair<uint32_t, uint64_t>>;

TEST_F(TimerTest, OneShotAndRepeatingTimersFireOnTimeAndNeverEarly) {
  timer_->SetTimer(50, 1, /*one_shot=*/true);
  timer_->SetTimer(20, 2, /*one_shot=*/false);
  Run(100);
  EXPECT_EQ(fired_,
            (Fired{{2, At(20)}, {2, At(40)}, {1, At(50)}, {2, At(60)}, {2, At(80)}, {2, At(100)}}));
}

TEST_F(TimerTest, KillTimerDisarmsOneOrAll) {
  timer_->SetTimer(10, 1, false);
  timer_->SetTimer(10, 2, false);
  timer_->SetTimer(10, 3, true);
  Run(10);
  timer_->KillTimer(1);
  Run(10);
  timer_->KillTimer(kAllTimers);
  Run(30);
  EXPECT_EQ(fired_, (Fired{{1, At(10)}, {2, At(10)}, {3, At(10)}, {2, At(20)}}));
}

// Re-arming from a task that runs in the same pass as the old arming's expiry: only the new
// arming fires, and (for a one-shot) the new arming is not consumed by the old one.
TEST_F(TimerTest, ReArmingInTheSamePassReplacesTheOldArming) {
  for (bool one_shot : {true, false}) {
    SCOPED_TRACE(one_shot ? "one-shot" : "repeating");
    fired_.clear();
    const uint64_t base = clock_.NowMs();
    timer_->SetTimer(10, 7, one_shot);
    clock_.Advance(10);
    task_->PostTask(MakeVoidItem([&] { timer_->SetTimer(25, 7, one_shot); }));
    Pump();
    EXPECT_TRUE(fired_.empty());
    Run(25);
    ASSERT_EQ(fired_.size(), 1u);
    EXPECT_EQ(fired_[0], std::make_pair(7u, base + 35));
    timer_->KillTimer(kAllTimers);
    Pump();
  }
}

TEST_F(TimerTest, ReArmingFromOnTimerAndKillingFromOnTimer) {
  int rearms = 0;
  timer_->on_timer = [&](uint32_t id) {
    if (id == 1 && rearms++ < 2) timer_->SetTimer(15, 1, true);
    if (id == 2) timer_->KillTimer(2);
  };
  timer_->SetTimer(10, 1, true);
  timer_->SetTimer(5, 2, false);
  Run(100);
  EXPECT_EQ(fired_, (Fired{{2, At(5)}, {1, At(10)}, {1, At(25)}, {1, At(40)}}));
}

TEST_F(TimerTest, ADestroyedTimerNeverCallsItsOwnerAgain) {
  timer_->SetTimer(10, 1, false);
  timer_->SetTimer(20, 2, true);
  Run(10);
  timer_.reset();
  Run(50);
  EXPECT_EQ(fired_, (Fired{{1, At(10)}}));
}

TEST_F(TimerTest, MovingToAnotherTaskKillsWhatWasArmed) {
  auto other = MakeRef<CKYBTaskBase>("other", 1, clock_);
  timer_->SetTimer(10, 1, false);
  timer_->SetTask(other.get());
  timer_->SetTimer(10, 2, true);
  Run(20);
  EXPECT_TRUE(fired_.empty());
  while (other->RunOnce()) {
  }
  EXPECT_EQ(fired_, (Fired{{2, At(20)}}));
}

TEST(TimerUnboundTest, ArmingOffAnyTaskThreadDoesNothing) {
  std::vector<std::pair<uint32_t, uint64_t>> fired;
  ManualClock clock;
  RecordingTimer timer(&fired, clock);
  timer.SetTimer(10, 1, true);  // no task bound, and this thread runs none
  EXPECT_TRUE(fired.empty());
}

}  // namespace
