// The queues of a task thread, driven pass by pass on the test's thread with a hand-moved clock.
#include "platform/task/task_base.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/task/task_test_support.h"

namespace {
using task_test::Liveness;
using task_test::MakeItem;
using task_test::MakeVoidItem;

class TaskQueueTest : public testing::Test {
 protected:
  CKYBTaskItem Record(std::string name) {
    return MakeVoidItem([this, name] { log_.push_back(name); });
  }
  // Runs passes until one runs nothing; answers how many ran something.
  int Drain() {
    int passes = 0;
    while (task_->RunOnce()) ++passes;
    return passes;
  }

  ManualClock clock_;
  AVScopePtr<CKYBTaskBase> task_ = MakeRef<CKYBTaskBase>("queue_test", 1, clock_);
  std::vector<std::string> log_;
};

TEST_F(TaskQueueTest, OnePostedAndOneDueDelayedTaskEachPass) {
  task_->PostTask(Record("a"));
  task_->PostTask(Record("b"));
  task_->PostDelayedTask(Record("d1"), 0, false);
  task_->PostDelayedTask(Record("d2"), 0, false);
  task_->PostTask(Record("c"));

  EXPECT_TRUE(task_->RunOnce());
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "d1"}));
  EXPECT_TRUE(task_->RunOnce());
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "d1", "b", "d2"}));
  EXPECT_TRUE(task_->RunOnce());
  EXPECT_FALSE(task_->RunOnce());
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "d1", "b", "d2", "c"}));
}

TEST_F(TaskQueueTest, DelayedTasksRunByDueTimeThenPostOrderAndNeverEarly) {
  task_->PostDelayedTask(Record("late"), 300, false);
  task_->PostDelayedTask(Record("first"), 100, false);
  task_->PostDelayedTask(Record("second"), 100, false);

  clock_.Advance(99);
  EXPECT_FALSE(task_->RunOnce());
  clock_.Advance(1);
  EXPECT_EQ(Drain(), 2);
  EXPECT_EQ(log_, (std::vector<std::string>{"first", "second"}));
  clock_.Advance(199);
  EXPECT_FALSE(task_->RunOnce());
  clock_.Advance(1);
  EXPECT_TRUE(task_->RunOnce());
  EXPECT_EQ(log_.back(), "late");
}

TEST_F(TaskQueueTest, CancelledTasksNeverRunAndTheirItemsAreDestroyed) {
  std::atomic<int> destroyed{0};
  bool ran = false;
  const uint32_t posted = task_->PostTask(MakeVoidItem([&] { ran = true; }, nullptr, &destroyed));
  const uint32_t delayed =
      task_->PostDelayedTask(MakeVoidItem([&] { ran = true; }, nullptr, &destroyed), 10, true);
  ASSERT_NE(posted, 0u);
  ASSERT_NE(delayed, posted);
  EXPECT_TRUE(task_->CancelTask(posted));
  EXPECT_TRUE(task_->CancelTask(delayed));
  EXPECT_TRUE(task_->CancelTask(12345));  // not queued: forgotten at the next pass
  EXPECT_FALSE(task_->CancelTask(0));
  clock_.Advance(10);
  EXPECT_FALSE(task_->RunOnce());
  EXPECT_FALSE(ran);
  EXPECT_EQ(destroyed.load(), 2);
}

// A task that cancels a delayed task which is due in the same pass: the cancelled one must not
// run from its old place in the list.
TEST_F(TaskQueueTest, ATaskCancelledByTheTaskBeforeItInTheSamePassDoesNotRun) {
  const uint32_t due = task_->PostDelayedTask(Record("due"), 5, false);
  task_->PostTask(MakeVoidItem([&] { task_->CancelTask(due); }));
  clock_.Advance(5);
  EXPECT_TRUE(task_->RunOnce());
  EXPECT_FALSE(task_->RunOnce());
  EXPECT_TRUE(log_.empty());
}

TEST_F(TaskQueueTest, RepeatingTaskIsDueAnIntervalAfterItsCallReturns) {
  std::vector<uint64_t> calls;
  task_->PostDelayedTask(MakeItem([&] {
                           calls.push_back(clock_.NowMs());
                           clock_.Advance(30);  // the work takes 30 ms
                           return 0u;
                         }),
                         100, true);
  const uint64_t start = clock_.NowMs();
  clock_.Advance(100);
  EXPECT_TRUE(task_->RunOnce());
  clock_.Advance(99);  // 229: one short of the call's end plus the interval
  EXPECT_FALSE(task_->RunOnce());
  clock_.Advance(1);
  EXPECT_TRUE(task_->RunOnce());
  EXPECT_EQ(calls, (std::vector<uint64_t>{start + 100, start + 230}));
}

TEST_F(TaskQueueTest, RepeatingTaskCancelledWhileRunningIsNotRunAgain) {
  int calls = 0;
  uint32_t id = 0;
  id = task_->PostDelayedTask(MakeItem([&] {
                                ++calls;
                                task_->CancelTask(id);
                                return 0u;
                              }),
                              10, true);
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(10);
    task_->RunOnce();
  }
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(task_->RunOnce());
}

TEST_F(TaskQueueTest, ValidityAndResults) {
  auto gone = MakeRef<Liveness>();
  gone->alive = false;
  bool ran = false;
  uint32_t result = 0;
  CKYBTaskItem item = MakeItem([] { return 42u; });
  item.result = &result;
  task_->PostTask(item);
  task_->PostTask(MakeVoidItem([&] { ran = true; }, gone.get()));
  std::atomic<int> destroyed{0};
  // A repeating task whose target is gone is dropped after its first turn.
  task_->PostDelayedTask(MakeVoidItem([&] { ran = true; }, gone.get(), &destroyed), 1, true);
  clock_.Advance(1);
  Drain();
  clock_.Advance(10);
  EXPECT_FALSE(task_->RunOnce());
  EXPECT_EQ(result, 42u);
  EXPECT_FALSE(ran);
  EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(TaskQueueTest, RepeatingTaskAnsweringTargetGoneEnds) {
  int calls = 0;
  task_->PostDelayedTask(MakeItem([&] {
                           ++calls;
                           return kTaskResultTargetGone;
                         }),
                         10, true);
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(10);
    task_->RunOnce();
  }
  EXPECT_EQ(calls, 1);
}

TEST_F(TaskQueueTest, ATaskThatThrowsDoesNotStopTheQueue) {
  task_->PostTask(MakeItem([]() -> uint32_t { throw std::runtime_error("broken"); }));
  task_->PostTask(Record("next"));
  EXPECT_EQ(Drain(), 2);
  EXPECT_EQ(log_, (std::vector<std::string>{"next"}));
}

}  // namespace
