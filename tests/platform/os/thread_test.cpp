#include "platform/os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/raise_probe.h"
#include "platform/os/thread_internal.h"
#include "support/wait_for.h"

namespace {

// A bound for waits on events; reaching it is a failure.
constexpr uint32_t kDeadlineMs = 20000;

// Every record given up by both sides is freed, by the owner or by its thread. Threads of
// earlier tests may still be freeing theirs, so the count only has to come down to `before`.
void ExpectRecordsFreed(int before) {
  EXPECT_TRUE(WaitFor([&] { return kybthread_live_records() <= before; }));
}

struct StrtoulCase {
  const char* text;
  bool ok;
  uint32_t value;
};

TEST(KybStrtoul, ParsesDecimalAndHexAndRefusesOverflowAndJunk) {
  const StrtoulCase cases[] = {
      {"4294967295", true, 4294967295u},
      {"4294967296", false, 0},
      {" +0x1F ", true, 31},
      {"12a", false, 0},
      {"", false, 0},
      {"   ", true, 0},
      {"0x", true, 0},
      {"0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"0x100000000", false, 0},
      {"007", true, 7},
      {"99999999999", false, 0},
      {"0XfF", true, 255},
      {"12 3", false, 0},
      {"-1", false, 0},
      {"+", true, 0},
      {"\t7\t", true, 7},
  };
  for (const auto& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(kyb_strtoul(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  uint32_t value = 0;
  EXPECT_FALSE(kyb_strtoul(nullptr, &value));
  // Digits are added to what the caller's variable holds.
  value = 1;
  EXPECT_TRUE(kyb_strtoul("2", &value));
  EXPECT_EQ(value, 12u);
}

TEST(KybStrtoul, SixtyFourBitFormHasItsOwnLimits) {
  const struct {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"18446744073709551615", true, 18446744073709551615ULL},
      {"18446744073709551616", false, 0},
      {"0xFFFFFFFFFFFFFFFF", true, 0xFFFFFFFFFFFFFFFFULL},
      {"0x10000000000000000", false, 0},
      {"4294967296", true, 4294967296ULL},
      {" 0x1f", true, 31},
      {"1x", false, 0},
  };
  for (const auto& c : cases) {
    uint64_t value = 0;
    EXPECT_EQ(kyb_strtoull(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(KybU64toa, WritesDecimalIntoOwnedBlock) {
  char* text = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(kyb_u64toa(18446744073709551615ULL, &text, &length));
  EXPECT_STREQ(text, "18446744073709551615");
  EXPECT_EQ(length, 20u);
  delete[] text;
  ASSERT_TRUE(kyb_u64toa(0, &text, &length));
  EXPECT_STREQ(text, "0");
  EXPECT_EQ(length, 1u);
  delete[] text;
  text = nullptr;
  EXPECT_FALSE(kyb_u64toa(1, &text, nullptr));
  EXPECT_EQ(text, nullptr);
}

TEST(KybClock, TickIsMonotonicAndWallClockIsPlausible) {
  uint64_t last = GetTickCountMs();
  for (int i = 0; i < 100000; ++i) {
    const uint64_t now = GetTickCountMs();
    ASSERT_GE(now, last);
    last = now;
  }
  KybTimeval tv{};
  EXPECT_EQ(kyb_gettimeofday(&tv), 0);
  EXPECT_GT(tv.seconds, 1700000000u);  // after 2023
  EXPECT_LT(tv.microseconds, 1000000u);
  EXPECT_EQ(kyb_gettimeofday(nullptr), 0);
  const auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  EXPECT_NEAR(static_cast<double>(tv.seconds) * 1000, static_cast<double>(wall_ms), 2000);
  EXPECT_NEAR(static_cast<double>(SystemClock().WallMs()), static_cast<double>(wall_ms), 2000);
  EXPECT_GE(SystemClock().NowMs(), last);
}

TEST(KybClock, CounterToMillisecondsNeitherOverflowsNorStepsBack) {
  for (uint64_t frequency :
       {uint64_t{3579545}, uint64_t{10000000}, uint64_t{1000000000}, uint64_t{2400000000}}) {
    for (uint64_t seconds : {uint64_t{1}, uint64_t{86400}, uint64_t{1} << 32}) {
      const uint64_t boundary = seconds * frequency;
      for (uint64_t counter = boundary - 3; counter <= boundary + 3; ++counter) {
        const unsigned __int128 exact = static_cast<unsigned __int128>(counter) * 1000 / frequency;
        ASSERT_EQ(CounterToMs(counter, frequency), static_cast<uint64_t>(exact))
            << frequency << " " << counter;
        ASSERT_LE(CounterToMs(counter, frequency), CounterToMs(counter + 1, frequency));
      }
    }
  }
}

TEST(KybRand, StaysInRangeAndVaries) {
  int distinct = 0;
  int previous = -1;
  for (int i = 0; i < 1000; ++i) {
    const int r = kyb_rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    if (r != previous) ++distinct;
    previous = r;
  }
  EXPECT_GT(distinct, 900);
}

TEST(KybRand, FollowsTheLinearCongruentialSequence) {
  // The classic sequence of this generator from the state 1.
  std::atomic<uint64_t> state{1};
  for (int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}) {
    EXPECT_EQ(KybRandNext(state), expected);
  }
  // The state keeps 64 bits; the value depends only on bits 16 to 30.
  std::atomic<uint64_t> wide{1 + (uint64_t{0xABCD} << 40)};
  EXPECT_EQ(KybRandNext(wide), 41);
}

TEST(KybRandThreaded, ConcurrentStepsAreEachAppliedOnce) {
  // From a known state, n steps spread over threads end where n steps on one thread end.
  std::atomic<uint64_t> shared{1};
  std::vector<std::thread> steppers;
  for (int t = 0; t < 4; ++t) {
    steppers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        KybRandNext(shared);
        const int r = kyb_rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
      }
    });
  }
  for (auto& s : steppers) s.join();
  std::atomic<uint64_t> alone{1};
  for (int i = 0; i < 4000; ++i) KybRandNext(alone);
  EXPECT_EQ(shared.load(), alone.load());
}

TEST(KybThreadKeys, UnsetKeyIsNullAndValuesArePerThread) {
  constexpr uint32_t kKey = 0x51000001;
  EXPECT_EQ(kybthread_getspecific(0x51000000), nullptr);
  int mine = 1;
  ASSERT_EQ(kybthread_setspecific(kKey, &mine), 0);
  EXPECT_EQ(kybthread_getspecific(kKey), &mine);

  struct Probe {
    KybEvent done;
    void* seen = &done;
  } probe;
  KybThread* t = kybthread_create(
      [](void* p) {
        auto* probe = static_cast<Probe*>(p);
        probe->seen = kybthread_getspecific(kKey);
        probe->done.Signal();
      },
      &probe, kPriorityNormal);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(probe.done.WaitMs(5000));
  EXPECT_EQ(probe.seen, nullptr);
  EXPECT_EQ(kybthread_stop(t), 0);
}

TEST(KybThreadThreaded, RunsEntryAndStopsAThreadThatWatchesItsQuitFlag) {
  struct Worker {
    std::atomic<int> loops{0};
    std::atomic<bool> saw_record{false};
  } worker;
  KybThread* t = kybthread_create(
      [](void* p) {
        auto* w = static_cast<Worker*>(p);
        KybThread* self = kybthread_self();
        w->saw_record = self != nullptr;
        while (!kybthread_quit_requested(self)) {
          w->loops.fetch_add(1);
          kyb_sleep_ms(1);
        }
      },
      &worker, kPriorityBelowNormal);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(WaitFor([&] { return worker.loops.load() >= 3; }));
  EXPECT_EQ(kybthread_stop(t), 0);
  EXPECT_TRUE(worker.saw_record);
}

TEST(KybThreadThreaded, AStopThatTimesOutDetachesAndTheThreadFinishesSafely) {
  struct Stuck {
    KybEvent release;
    KybEvent finished;
  };
  Stuck stuck_here;
  Stuck* stuck = &stuck_here;  // the test waits below until the thread is done with it
  KybThread* t = kybthread_create(
      [](void* p) {
        auto* s = static_cast<Stuck*>(p);
        s->release.WaitMs(10000);  // ignores its quit flag until released
        // Touches its own record after the stopper gave up: must still be valid.
        EXPECT_TRUE(kybthread_quit_requested(kybthread_self()));
        s->finished.Signal();
      },
      stuck, kPriorityTimeCritical);
  ASSERT_NE(t, nullptr);
  const int records = kybthread_live_records();
  errno = 0;
  EXPECT_EQ(kybthread_stop_within(t, 20), 9);
  EXPECT_EQ(errno, 9);
  stuck->release.Signal();
  ASSERT_TRUE(stuck->finished.WaitMs(10000));
  ExpectRecordsFreed(records - 1);
}

TEST(KybThread, NullArgumentsAreRefused) {
  errno = 0;
  EXPECT_EQ(kybthread_stop(nullptr), 22);
  EXPECT_EQ(errno, 22);
  EXPECT_EQ(kybthread_detach(nullptr), 22);
  EXPECT_EQ(kybthread_create(nullptr, nullptr, kPriorityNormal), nullptr);
  EXPECT_EQ(kybthread_self(), nullptr);  // not started by kybthread_create
}

struct Runs {
  std::atomic<bool> saw_record{false};
  std::atomic<bool> done{false};
  std::atomic<int> runs{0};
};

void CountRun(void* argument) { static_cast<Runs*>(argument)->runs.fetch_add(1); }

TEST(KybThreadThreaded, FunctionThatReturnsByItselfMarksItsRecordAndStopsAtOnce) {
  const int before = kybthread_live_records();
  Runs w;
  KybThread* t = kybthread_create(&CountRun, &w, kPriorityNormal);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(WaitFor([&] { return kybthread_quit_requested(t); }));
  EXPECT_EQ(kybthread_stop_within(t, 0), 0);
  EXPECT_EQ(w.runs.load(), 1);
  ExpectRecordsFreed(before);
}

void StopSelf(void* argument) {
  auto* w = static_cast<Runs*>(argument);
  w->runs = kybthread_stop(kybthread_self());  // must not wait for itself
  w->saw_record = kybthread_quit_requested(kybthread_self());
  w->done = true;
}

TEST(KybThreadThreaded, ThreadStoppingItselfIsDetachedWithoutWaiting) {
  const int before = kybthread_live_records();
  Runs w;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_NE(kybthread_create(&StopSelf, &w, kPriorityNormal), nullptr);
  ASSERT_TRUE(WaitFor([&] { return w.done.load(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(kThreadStopWaitMs));
  EXPECT_EQ(w.runs.load(), 9);
  EXPECT_TRUE(w.saw_record.load());
  ExpectRecordsFreed(before);
}

struct Held {
  KybEvent release;
  std::atomic<bool> returned{false};
};

void WaitForRelease(void* argument) {
  auto* h = static_cast<Held*>(argument);
  h->release.WaitMs(kDeadlineMs);
  KybThread* self = kybthread_self();  // the owner has let go: the record must still be valid
  EXPECT_TRUE(kybthread_quit_requested(self));
  h->returned = true;
}

TEST(KybThreadThreaded, DetachedThreadFreesItsRecordWhenItsFunctionReturns) {
  const int before = kybthread_live_records();
  Held h;
  KybThread* t = kybthread_create(&WaitForRelease, &h, kPriorityNormal);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(kybthread_detach(t), 0);
  h.release.Signal();
  ASSERT_TRUE(WaitFor([&] { return h.returned.load(); }));
  ExpectRecordsFreed(before);
}

void Throw(void*) { throw std::runtime_error("bad"); }

TEST(KybThreadThreaded, ExceptionLeavingTheFunctionEndsTheThreadCleanly) {
  const int before = kybthread_live_records();
  KybThread* t = kybthread_create(&Throw, nullptr, kPriorityNormal);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(kybthread_stop_within(t, kDeadlineMs), 0);
  ExpectRecordsFreed(before);
}

bool RefusePriority(os::ThreadHandle, int) { return false; }

TEST(KybThreadThreaded, RefusedPriorityFailsTheCreationAndTheFunctionNeverRuns) {
  const int before = kybthread_live_records();
  Runs w;
  errno = 0;
  EXPECT_EQ(kybthread_create_with(&CountRun, &w, kPriorityTimeCritical, &RefusePriority), nullptr);
  EXPECT_EQ(errno, 9);
  // Once the abandoned thread has freed its share, it can no longer call the function.
  ExpectRecordsFreed(before);
  EXPECT_EQ(w.runs.load(), 0);
}

TEST(KybThread, PriorityCodesMapToThreeLevels) {
  const struct {
    uint32_t code;
    int priority;
  } cases[] = {{0, -1}, {1, 0}, {2, 15}, {7, 15}, {0xFFFFFFFF, 15}};
  for (const auto& c : cases) EXPECT_EQ(PriorityFromCode(c.code), c.priority) << c.code;
}

struct PriorityProbe {
  std::atomic<int> value{0};
  std::atomic<bool> read{false};
};

void ReadPriority(void* argument) {
  auto* p = static_cast<PriorityProbe*>(argument);
  p->value = os::CurrentThreadPriority();
  p->read = true;
}

int PriorityOfThreadWithCode(uint32_t code) {
  PriorityProbe probe;
  KybThread* t = kybthread_create(&ReadPriority, &probe, code);
  EXPECT_NE(t, nullptr);
  if (!t) return 0;
  EXPECT_EQ(kybthread_stop_within(t, kDeadlineMs), 0);
  EXPECT_TRUE(probe.read.load());
  return probe.value.load();
}

TEST(KybThreadThreaded, ThreadsRunAtThePriorityOfTheirCode) {
  const int below = PriorityOfThreadWithCode(kPriorityBelowNormal);
  const int normal = PriorityOfThreadWithCode(kPriorityNormal);
  const int critical = PriorityOfThreadWithCode(kPriorityTimeCritical);
  EXPECT_LT(below, normal);
  if (ProcessMayRaiseThreadPriority()) {
    EXPECT_GT(critical, normal);
  } else {
    // Raising is a privilege the process lacks: the thread keeps the normal priority.
    EXPECT_EQ(critical, normal);
  }
}

TEST(KybEventThreaded, WaitEndsWhenSignalledOrWhenTheTimeIsUp) {
  KybEvent event;
  EXPECT_FALSE(event.WaitMs(0));
  EXPECT_FALSE(event.WaitMs(10));
  std::thread signaller([&] { EXPECT_EQ(kybevent_signal(&event), 0); });
  EXPECT_TRUE(event.WaitMs(kDeadlineMs));
  signaller.join();
  EXPECT_TRUE(event.WaitMs(0));  // stays signalled
  EXPECT_TRUE(event.WaitMs(kWaitForeverMs));
  event.Reset();
  EXPECT_FALSE(event.WaitMs(0));
}

TEST(KybEvent, NullEventsAreRefused) {
  errno = 0;
  EXPECT_EQ(kybevent_signal(nullptr), 9);
  EXPECT_EQ(errno, 9);
  EXPECT_EQ(kybevent_destroy(nullptr), 9);
  EXPECT_EQ(kybevent_destroy(new KybEvent), 0);
}

}  // namespace
