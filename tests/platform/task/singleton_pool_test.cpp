// The singleton pool, the task-thread manager and the keep-alive pool.
#include "platform/task/singleton_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/task/ref_count_object_pool.h"
#include "platform/task/task_manager.h"
#include "platform/task/task_test_support.h"

namespace {
using task_test::MakeVoidItem;
using task_test::WaitFor;

class Counted final : public AVObject {
 public:
  explicit Counted(std::atomic<int>* made) { made->fetch_add(1); }
};

class Other final : public AVObject {};

TEST(SingletonPoolThreadedTest, ConcurrentFirstUsesShareOneObject) {
  SingletonPool pool;
  std::atomic<int> made{0};
  constexpr int kThreads = 8;
  std::vector<AVScopePtr<Counted>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      EXPECT_TRUE(pool.Get(SingletonSlot::kNodeRecord, &got[i], [&] {
        std::this_thread::yield();  // widen the window of a second creation
        return MakeRef<Counted>(&made);
      }));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 1);
  for (auto& p : got) EXPECT_EQ(p.get(), got[0].get());
}

TEST(SingletonPoolTest, SlotsKeepTheirClassAndFailAfterTeardown) {
  SingletonPool pool;
  std::atomic<int> made{0};
  AVScopePtr<Counted> first;
  ASSERT_TRUE(
      pool.Get(SingletonSlot::kNodeReport, &first, [&] { return MakeRef<Counted>(&made); }));
  EXPECT_EQ(first->RefCountForTest(), 2u);  // the slot's and ours

  // The slot is not read as another class.
  AVScopePtr<Other> wrong;
  EXPECT_FALSE(pool.Get(SingletonSlot::kNodeReport, &wrong, [] { return MakeRef<Other>(); }));
  EXPECT_EQ(wrong, nullptr);

  // A creator that fails leaves the slot empty for the next try.
  AVScopePtr<Other> none;
  EXPECT_FALSE(pool.Get(SingletonSlot::kNodeWrapper, &none, [] { return AVScopePtr<Other>(); }));
  EXPECT_TRUE(pool.Get(SingletonSlot::kNodeWrapper, &none, [] { return MakeRef<Other>(); }));

  pool.TearDown();
  AVScopePtr<Counted> after = first;
  EXPECT_FALSE(
      pool.Get(SingletonSlot::kNodeReport, &after, [&] { return MakeRef<Counted>(&made); }));
  EXPECT_EQ(after, nullptr);
  EXPECT_FALSE(
      pool.Get(SingletonSlot::kIMChannel, &after, [&] { return MakeRef<Counted>(&made); }));
  EXPECT_EQ(made.load(), 1);
}

TEST(TaskManagerTest, UnknownIndexesAreRefusedBeforeTheyAreCounted) {
  auto manager = MakeRef<KYBTaskManager>();
  AVScopePtr<CKYBTaskBase> task;
  for (uint32_t index : {2u, 3u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(manager->AcquireTask(index, &task));
    EXPECT_EQ(task, nullptr);
    manager->ReleaseTask(index);
  }
  EXPECT_EQ(manager->UseCountForTest(0), 0u);
  EXPECT_EQ(manager->UseCountForTest(1), 0u);
}

TEST(TaskManagerThreadedTest, SharesStartTheThreadAndTheLastReleaseStopsItAfterItsQueue) {
  auto manager = MakeRef<KYBTaskManager>();
  AVScopePtr<CKYBTaskBase> first, second;
  ASSERT_TRUE(manager->AcquireTask(kTaskIndexDefault, &first));
  ASSERT_TRUE(manager->AcquireTask(kTaskIndexDefault, &second));
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->name(), "sdk_task_default");
  EXPECT_EQ(first->idle_sleep_ms(), 10u);
  EXPECT_EQ(manager->UseCountForTest(kTaskIndexDefault), 2u);
  ASSERT_TRUE(WaitFor([&] { return first->running(); }));

  // Hold the loop, queue work behind the hold, then give the last share back from this thread.
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  first->PostTask(MakeVoidItem([&] {
    while (!release.load()) std::this_thread::yield();
  }));
  for (int i = 0; i < 5; ++i) first->PostTask(MakeVoidItem([&] { ran.fetch_add(1); }));
  manager->ReleaseTask(kTaskIndexDefault);
  manager->ReleaseTask(kTaskIndexDefault);
  EXPECT_EQ(manager->UseCountForTest(kTaskIndexDefault), 0u);
  EXPECT_TRUE(first->running());
  release = true;
  ASSERT_TRUE(WaitFor([&] { return !first->running(); }));
  EXPECT_EQ(ran.load(), 5);

  // A new first user gets a new thread.
  AVScopePtr<CKYBTaskBase> again;
  ASSERT_TRUE(manager->AcquireTask(kTaskIndexDefault, &again));
  EXPECT_NE(again.get(), first.get());
  manager->ReleaseTask(kTaskIndexDefault);
  ASSERT_TRUE(WaitFor([&] { return !again->running(); }));
}

TEST(TaskManagerThreadedTest, ASharePostsToTheDefaultTaskThread) {
  CKYBTaskShared share;
  ASSERT_TRUE(share);
  EXPECT_EQ(share->name(), "sdk_task_default");
  std::atomic<uint32_t> ran_on{0};
  EXPECT_NE(share.PostTask(MakeVoidItem([&] { ran_on = kybthread_id(); })), 0u);
  ASSERT_TRUE(WaitFor([&] { return ran_on.load() != 0; }));
  EXPECT_EQ(ran_on.load(), share.thread_id());
}

TEST(RefCountObjectPoolTest, KeepsOneReferencePerObject) {
  AVScopePtr<RefCountObjectPool> pool;
  ASSERT_TRUE(RefCountObjectPool::GetInstance(&pool));
  AVScopePtr<RefCountObjectPool> same;
  ASSERT_TRUE(RefCountObjectPool::GetInstance(&same));
  EXPECT_EQ(pool.get(), same.get());

  std::atomic<int> made{0};
  auto object = MakeRef<Counted>(&made);
  auto never_set = MakeRef<Counted>(&made);
  pool->SetObject(object.get());
  pool->SetObject(object.get());
  EXPECT_EQ(object->RefCountForTest(), 2u);
  pool->RemoveObject(never_set.get());
  EXPECT_EQ(never_set->RefCountForTest(), 1u);

  // The pool alone keeps it alive.
  AVWeakPtr<Counted> weak(object.get());
  object.reset();
  EXPECT_FALSE(weak.expired());
  pool->RemoveObject(weak.Lock().get());
  EXPECT_TRUE(weak.expired());
}

}  // namespace
