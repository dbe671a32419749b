// Objects bound to the task thread: calls that cross to it, and destruction there.
#include "platform/task/thread_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/object/record.h"
#include "platform/task/callback.h"
#include "platform/task/task_test_support.h"

namespace {
using task_test::MakeVoidItem;
using task_test::WaitFor;

// GetInstance hands the schedule out through its argument. The check is an EXPECT because an
// ASSERT returns without a value and would not compile in a function that returns one.
AVScopePtr<AVMainThreadTaskSchedule> Schedule() {
  AVScopePtr<AVMainThreadTaskSchedule> schedule;
  EXPECT_TRUE(AVMainThreadTaskSchedule::GetInstance(&schedule));
  return schedule;
}

// Runs body on the schedule's thread and waits for it.
void OnTaskThread(std::function<void()> body) {
  auto schedule = Schedule();
  // RunOn returns once the body has finished, so a test may read what the body wrote by reference.
  // A failed ASSERT here leaves this helper, not the test that called it.
  ASSERT_TRUE(task_test::RunOn(*schedule->task(), std::move(body)));
}

// Counts the copies of itself that are alive; the captures of posted calls carry one, so when
// none is left every record has been destroyed, whether its call ran or was skipped.
struct Witness {
  explicit Witness(std::atomic<int>* alive) : alive(alive) { alive->fetch_add(1); }
  // Declaring the copy constructor means no move constructor is generated, so even a moved capture
  // counts as a copy, and each destructor takes back exactly one count.
  Witness(const Witness& other) : alive(other.alive) { alive->fetch_add(1); }
  ~Witness() { alive->fetch_sub(1); }
  std::atomic<int>* alive;
};

// A room-like object with one asynchronous method.
class Room final : public AVMainThreadObjectRefCount {
 public:
  Room(std::atomic<int>* destructions, std::atomic<uint32_t>* destroyed_on,
       std::atomic<int>* appended)
      : destructions_(destructions), destroyed_on_(destroyed_on), appended_(appended) {}

  void AsyncAppend(int value, Witness witness) {
    // The closure holds a plain this, not a counted reference, so a queued call does not keep the
    // room alive. The witness is captured merely to be counted: it lives exactly as long as the
    // closure does.
    RunOnTaskThread("AsyncAppend", [this, value, witness] { Append(value); });
  }
  void LaterAppend(int value) {
    PostToTaskThreadLater("LaterAppend", [this, value] { Append(value); });
  }
  std::vector<int> Values() {
    std::lock_guard<std::mutex> hold(mutex_);
    return values_;
  }
  std::vector<uint32_t> Threads() {
    std::lock_guard<std::mutex> hold(mutex_);
    return threads_;
  }

 private:
  ~Room() override {
    // The thread id is stored before the count goes up. A test that has seen the new count can
    // therefore read destroyed_on_ at once and get the id for that destruction.
    destroyed_on_->store(kybthread_id());
    destructions_->fetch_add(1);
  }
  void Append(int value) {
    // The lock is for Values and Threads, which the test's thread calls while appends may still be
    // running on the task thread.
    std::lock_guard<std::mutex> hold(mutex_);
    values_.push_back(value);
    threads_.push_back(kybthread_id());
    appended_->fetch_add(1);
  }
  std::atomic<int>* destructions_;
  std::atomic<uint32_t>* destroyed_on_;
  std::atomic<int>* appended_;
  std::mutex mutex_;
  std::vector<int> values_;
  std::vector<uint32_t> threads_;
};

// Rooms, listeners and witnesses keep raw pointers to the atomics of this fixture, and some of
// them die on the task thread after the test body has returned. TearDown waits for rooms and
// witnesses so that none of them writes to a fixture that is gone. rooms_ is a plain int because
// MakeRoom is called on the test's thread alone.
class ThreadBoundThreadedTest : public testing::Test {
 protected:
  AVScopePtr<Room> MakeRoom() {
    ++rooms_;
    return MakeRef<Room>(&destructions_, &destroyed_on_, &appended_);
  }
  void TearDown() override {
    // No room and no record outlives the test: the last ones go on the task thread.
    EXPECT_TRUE(WaitFor([&] { return destructions_.load() == rooms_; }));
    EXPECT_TRUE(WaitFor([&] { return witnesses_.load() == 0; }));
  }
  uint32_t TaskThread() { return Schedule()->thread_id(); }

  std::atomic<int> destructions_{0};
  std::atomic<uint32_t> destroyed_on_{0};
  std::atomic<int> witnesses_{0};  // live copies
  std::atomic<int> appended_{0};
  int rooms_ = 0;
};

TEST_F(ThreadBoundThreadedTest, BothScheduleNamesAreOneScheduleOnTheDefaultThread) {
  AVScopePtr<AVWorkerThreadTaskSchedule> worker;
  ASSERT_TRUE(AVWorkerThreadTaskSchedule::GetInstance(&worker));
  EXPECT_EQ(worker.get(), Schedule().get());
  EXPECT_EQ(worker->task()->name(), "sdk_task_default");
  // The id is polled because the schedule can be handed out before its thread has reported one.
  EXPECT_TRUE(WaitFor([&] { return worker->thread_id() != 0; }));
}

TEST_F(ThreadBoundThreadedTest, CallsFromOtherThreadsRunOnTheTaskThreadInPostingOrder) {
  auto room = MakeRoom();
  constexpr int kThreads = 3, kCalls = 200;
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      // The value carries both caller and sequence number: caller 2 with call 199 gives 2199,
      // which splits back into 2 and 199. This needs kCalls to stay at or below 1000.
      for (int i = 0; i < kCalls; ++i) room->AsyncAppend(t * 1000 + i, Witness(&witnesses_));
    });
  }
  for (auto& c : callers) c.join();
  ASSERT_TRUE(WaitFor([&] { return room->Values().size() == kThreads * kCalls; }));
  std::vector<int> next(kThreads, 0);
  for (int v : room->Values()) {
    const int t = v / 1000;
    // Callers may interleave freely, so order is checked per caller: next[t] is the number
    // expected from caller t, and a lost, repeated or swapped call breaks the match.
    EXPECT_EQ(v % 1000, next[t]++);
  }
  for (uint32_t id : room->Threads()) ASSERT_EQ(id, TaskThread());
}

TEST_F(ThreadBoundThreadedTest, OnTheTaskThreadACallRunsAtOnceAndALaterCallAfterTheQueue) {
  auto room = MakeRoom();
  std::vector<int> during;
  // The body occupies the task thread, so the posted 3 cannot start before it returns. Calls 1 and
  // 2 run inside AsyncAppend itself, and the snapshot is {1, 2}; the 3 is appended afterwards,
  // although it was requested before the 2.
  OnTaskThread([&] {
    room->AsyncAppend(1, Witness(&witnesses_));
    room->LaterAppend(3);
    room->AsyncAppend(2, Witness(&witnesses_));
    during = room->Values();
  });
  EXPECT_EQ(during, (std::vector<int>{1, 2}));
  ASSERT_TRUE(WaitFor([&] { return room->Values().size() == 3; }));
  EXPECT_EQ(room->Values(), (std::vector<int>{1, 2, 3}));
}

TEST_F(ThreadBoundThreadedTest, CallsQueuedForADestroyedObjectAreSkippedAndTheirRecordsFreed) {
  auto room = MakeRoom();
  Room* raw = room.get();
  std::atomic<bool> release{false};
  auto schedule = Schedule();
  // Hold the task thread; the object dies there before its queued calls come up.
  schedule->task()->PostTask(MakeVoidItem([&] {
    while (!release.load()) std::this_thread::yield();
    room.reset();  // the final release, on the task thread: destroyed at once
  }));
  constexpr int kCalls = 10;
  // raw stays valid here because the task thread spins until release is set, and only then drops
  // the reference. These calls come from another thread, so they queue up behind that spinning
  // task.
  for (int i = 0; i < kCalls; ++i) raw->AsyncAppend(i, Witness(&witnesses_));
  // The temporaries passed as arguments are gone when each call returns, which leaves the copies
  // inside the queued closures.
  EXPECT_EQ(witnesses_.load(), kCalls);  // one in each queued record
  release = true;
  ASSERT_TRUE(WaitFor([&] { return destructions_.load() == 1; }));
  EXPECT_EQ(destroyed_on_.load(), TaskThread());
  ASSERT_TRUE(WaitFor([&] { return witnesses_.load() == 0; }));
  // The witnesses reached zero without a single append, so the closures were destroyed without
  // being run.
  EXPECT_EQ(appended_.load(), 0);
}

TEST_F(ThreadBoundThreadedTest, TheFinalReleaseDestroysOnTheTaskThread) {
  // Released last on this thread: destroyed later, on the task thread.
  auto room = MakeRoom();
  room.reset();
  ASSERT_TRUE(WaitFor([&] { return destructions_.load() == 1; }));
  EXPECT_EQ(destroyed_on_.load(), TaskThread());

  // Released last on the task thread: destroyed before the release returns.
  auto other = MakeRoom();
  int seen = -1;
  OnTaskThread([&] {
    other.reset();
    // The count is read inside the same task, right after the reset, to show that destruction did
    // not wait for a later task. It is 2 because the first room is already counted, and the
    // initial -1 would show that the body never ran.
    seen = destructions_.load();
  });
  EXPECT_EQ(seen, 2);
}

// Each round drops the test's reference while four threads keep turning a weak pointer into a
// strong one. The last strong reference may thus go on any of these threads, yet the room has to
// die once, on the task thread.
TEST_F(ThreadBoundThreadedTest, PromotionsRacingTheFinalReleaseDestroyExactlyOnce) {
  constexpr int kRounds = 50, kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    auto room = MakeRoom();
    AVWeakPtr<Room> weak(room.get());
    std::atomic<bool> go{false};
    std::vector<std::thread> promoters;
    for (int t = 0; t < kThreads; ++t) {
      promoters.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 100; ++i) {
          // The strong pointer lives for one iteration, so its end may be the final release. After
          // the count has reached zero, Lock gives an empty pointer and the call is left out.
          if (AVScopePtr<Room> strong = weak.Lock()) strong->AsyncAppend(i, Witness(&witnesses_));
        }
      });
    }
    go = true;
    room.reset();
    for (auto& p : promoters) p.join();
    // The count runs on over the rounds, so a second destruction of one room would push it past
    // round + 1 and show up here or in the final check.
    ASSERT_TRUE(WaitFor([&] { return destructions_.load() == round + 1; }));
    EXPECT_EQ(destroyed_on_.load(), TaskThread());
    EXPECT_TRUE(weak.expired());
  }
  EXPECT_EQ(destructions_.load(), kRounds);
}

class Listener final : public AVMainThreadObject {
 public:
  explicit Listener(std::atomic<uint32_t>* destroyed_on) : destroyed_on_(destroyed_on) {}

 private:
  ~Listener() override { destroyed_on_->store(kybthread_id()); }
  std::atomic<uint32_t>* destroyed_on_;
};

TEST_F(ThreadBoundThreadedTest, DestroyEndsAnUncountedObjectOnTheTaskThread) {
  (new Listener(&destroyed_on_))->Destroy();
  // A listener has no destruction counter, so the stored thread id, zero until then, also serves
  // as the signal that it is gone.
  ASSERT_TRUE(WaitFor([&] { return destroyed_on_.load() != 0; }));
  EXPECT_EQ(destroyed_on_.load(), TaskThread());
}

class Reply final : public tag_pt_obj {
 public:
  explicit Reply(std::atomic<int>* destroyed) : destroyed_(destroyed) {}

 private:
  ~Reply() override { destroyed_->fetch_add(1); }
  std::atomic<int>* destroyed_;
};

TEST(CallbackTest, CallbacksAndRecordsAreCountedObjects) {
  std::vector<std::pair<int32_t, std::string>> calls;
  AVScopePtr<AVCallback> callback = MakeCallback([&](int32_t result, const std::string& text) {
    calls.push_back({result, text});
  });
  // MakeCallback returns an object with one reference, held by the smart pointer, so AddRef
  // reports 2. The Release that follows must balance it, or the callback would never be freed.
  EXPECT_EQ(callback->AddRef(), 2u);
  callback->Release();
  callback->Call(0, "");
  callback->Call(1, "failed");
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, std::string>>{{0, ""}, {1, "failed"}}));

  std::atomic<int> destroyed{0};
  tag_st_obj* record = new Reply(&destroyed);
  record->AddRef();
  // A new record starts with one reference and AddRef makes it two. The first Release leaves one
  // and returns false; the second reaches zero, destroys the record and returns true.
  EXPECT_FALSE(record->Release());
  EXPECT_TRUE(record->Release());
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
