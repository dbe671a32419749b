// Task threads with their own loop: start and stop, where tasks and timers run, and who
// destroys the task.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/task/task_base.h"
#include "platform/task/task_test_support.h"
#include "platform/task/timer.h"

namespace {
using task_test::MakeVoidItem;
using task_test::RunOn;
using task_test::WaitFor;

// Records on which thread it was destroyed.
class ObservedTask final : public CKYBTaskBase {
 public:
  ObservedTask(std::atomic<uint32_t>* destroyed_on, std::atomic<int>* destructions)
      : CKYBTaskBase("observed", 1), destroyed_on_(destroyed_on), destructions_(destructions) {}

 private:
  ~ObservedTask() override {
    destroyed_on_->store(kybthread_id());
    destructions_->fetch_add(1);
  }
  std::atomic<uint32_t>* destroyed_on_;
  std::atomic<int>* destructions_;
};

TEST(TaskThreadedTest, StartRunsTheLoopOnItsOwnThreadAndStopEndsIt) {
  auto task = MakeRef<CKYBTaskBase>("sdk_task_test", 1);
  EXPECT_FALSE(task->Stop());  // not started
  ASSERT_TRUE(task->Start());
  EXPECT_FALSE(task->Start());
  std::atomic<uint32_t> ran_on{0};
  std::atomic<CKYBTaskBase*> current{nullptr};
  task->PostTask(MakeVoidItem([&] {
    current = CKYBTaskBase::Current();
    ran_on = kybthread_id();
  }));
  ASSERT_TRUE(WaitFor([&] { return ran_on.load() != 0; }));
  EXPECT_EQ(ran_on.load(), task->thread_id());
  EXPECT_NE(ran_on.load(), kybthread_id());
  EXPECT_EQ(current.load(), task.get());
  EXPECT_TRUE(task->running());
  EXPECT_EQ(CKYBTaskBase::Current(), nullptr);

  EXPECT_TRUE(task->Stop());  // waits for the loop to end
  EXPECT_FALSE(task->running());
}

TEST(TaskThreadedTest, PostsFromEachThreadKeepTheirOrder) {
  auto task = MakeRef<CKYBTaskBase>("sdk_task_order", 1);
  ASSERT_TRUE(task->Start());
  constexpr int kThreads = 4;
  constexpr int kPosts = 500;
  std::mutex mutex;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> done{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        task->PostTask(MakeVoidItem([&, t, i] {
          std::lock_guard<std::mutex> hold(mutex);
          seen[t].push_back(i);
          done.fetch_add(1);
        }));
      }
    });
  }
  for (auto& p : posters) p.join();
  ASSERT_TRUE(WaitFor([&] { return done.load() == kThreads * kPosts; }));
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i);
  }
  task->Stop();
}

// The loop keeps the task alive after every outside reference is gone; stopping it from its
// own thread ends the loop, and the thread's own releases destroy the task there.
TEST(TaskThreadedTest, ATaskStoppedOnItsOwnThreadIsDestroyedThere) {
  std::atomic<uint32_t> destroyed_on{0};
  std::atomic<int> destructions{0};
  auto task = MakeRef<ObservedTask>(&destroyed_on, &destructions);
  ASSERT_TRUE(task->Start());
  CKYBTaskBase* raw = task.get();
  std::atomic<uint32_t> loop_thread{0};
  std::atomic<bool> go{false};
  task->PostTask(MakeVoidItem([&] {
    loop_thread = kybthread_id();
    while (!go.load()) std::this_thread::yield();
    raw->Stop();
  }));
  ASSERT_TRUE(WaitFor([&] { return loop_thread.load() != 0; }));
  task.reset();  // the last outside reference
  EXPECT_EQ(destructions.load(), 0);
  go = true;
  ASSERT_TRUE(WaitFor([&] { return destructions.load() == 1; }));
  EXPECT_EQ(destroyed_on.load(), loop_thread.load());
}

TEST(TaskThreadedTest, StoppedFromAnotherThreadThenReleasedElsewhere) {
  std::atomic<uint32_t> destroyed_on{0};
  std::atomic<int> destructions{0};
  auto task = MakeRef<ObservedTask>(&destroyed_on, &destructions);
  ASSERT_TRUE(task->Start());
  ASSERT_TRUE(WaitFor([&] { return task->running(); }));
  EXPECT_TRUE(task->Stop());
  EXPECT_FALSE(task->running());
  EXPECT_FALSE(task->Stop());  // the record is gone: as if never started
  task.reset();
  EXPECT_EQ(destructions.load(), 1);
  EXPECT_EQ(destroyed_on.load(), kybthread_id());
}

class CountingTimer final : public CKYBTimer {
 public:
  ~CountingTimer() override = default;
  void OnTimer(uint32_t id) override {
    fired_on = kybthread_id();
    {
      std::lock_guard<std::mutex> hold(mutex);
      ids.push_back(id);
    }
    count.fetch_add(1);
  }
  std::mutex mutex;
  std::vector<uint32_t> ids;
  std::atomic<int> count{0};
  std::atomic<uint32_t> fired_on{0};
};

TEST(TaskThreadedTest, AnUnlockedTimerIsArmedOnlyOnItsTaskThreadAndFiresThere) {
  auto task = MakeRef<CKYBTaskBase>("sdk_task_timer", 1);
  ASSERT_TRUE(task->Start());
  auto timer = std::make_unique<CountingTimer>();
  timer->SetTask(task.get());
  timer->SetTimer(1, 1, true);  // refused: this is not the task's thread
  ASSERT_TRUE(RunOn(*task, [&] { timer->SetTimer(1, 2, true); }));
  ASSERT_TRUE(WaitFor([&] { return timer->count.load() == 1; }));
  {
    // Had the first arming been taken, it would have been due first and fired first.
    std::lock_guard<std::mutex> hold(timer->mutex);
    EXPECT_EQ(timer->ids, std::vector<uint32_t>{2});
  }
  EXPECT_EQ(timer->fired_on.load(), task->thread_id());
  // Destroyed on the task's thread, as its owner must be.
  ASSERT_TRUE(RunOn(*task, [&] { timer.reset(); }));
  task->Stop();
}

TEST(TaskThreadedTest, ATimerBindsToTheTaskOfTheThreadThatArmsIt) {
  auto task = MakeRef<CKYBTaskBase>("sdk_task_bind", 1);
  ASSERT_TRUE(task->Start());
  auto timer = std::make_unique<CountingTimer>();
  task->PostTask(MakeVoidItem([&] { timer->SetTimer(2, 1, false); }));
  ASSERT_TRUE(WaitFor([&] { return timer->count.load() >= 3; }));
  EXPECT_EQ(timer->fired_on.load(), task->thread_id());
  ASSERT_TRUE(RunOn(*task, [&] { timer.reset(); }));
  task->Stop();
}

}  // namespace
