#include "platform/os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/event.h"

namespace {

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
  };
  for (const auto& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(kyb_strtoul(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  uint64_t big = 0;
  EXPECT_TRUE(kyb_strtoull("18446744073709551615", &big));
  EXPECT_EQ(big, 18446744073709551615ULL);
  big = 0;
  EXPECT_FALSE(kyb_strtoull("18446744073709551616", &big));
}

TEST(KybU64toa, WritesDecimalIntoOwnedBlock) {
  char* text = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(kyb_u64toa(18446744073709551615ULL, &text, &length));
  EXPECT_STREQ(text, "18446744073709551615");
  EXPECT_EQ(length, 20u);
  delete[] text;
  EXPECT_FALSE(kyb_u64toa(1, &text, nullptr));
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

TEST(KybThreadKeys, TheTableHoldsAtMost1024Keys) {
  // Fill the table with fresh keys until it refuses; keys already present must keep working.
  int value = 0;
  int refused_at = -1;
  for (uint32_t i = 0; i < kThreadKeyCapacity + 1; ++i) {
    if (kybthread_setspecific(0x60000000 + i, &value) != 0) {
      refused_at = static_cast<int>(i);
      break;
    }
  }
  ASSERT_GE(refused_at, 0);
  EXPECT_EQ(errno, 12);
  EXPECT_EQ(kybthread_setspecific(0x60000000, &value), 0);
  EXPECT_EQ(kybthread_getspecific(0x60000000), &value);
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
  while (worker.loops.load() < 3) kyb_sleep_ms(1);
  EXPECT_EQ(kybthread_stop(t), 0);
  EXPECT_TRUE(worker.saw_record);
}

TEST(KybThreadThreaded, AStopThatTimesOutDetachesAndTheThreadFinishesSafely) {
  struct Stuck {
    KybEvent release;
    KybEvent finished;
  };
  static Stuck* stuck = new Stuck;  // outlives the thread, whenever it ends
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
  errno = 0;
  EXPECT_EQ(kybthread_stop_within(t, 20), 9);
  EXPECT_EQ(errno, 9);
  stuck->release.Signal();
  ASSERT_TRUE(stuck->finished.WaitMs(10000));
}

TEST(KybThread, NullArgumentsAreRefused) {
  errno = 0;
  EXPECT_EQ(kybthread_stop(nullptr), 22);
  EXPECT_EQ(errno, 22);
  EXPECT_EQ(kybthread_detach(nullptr), 22);
}

}  // namespace
