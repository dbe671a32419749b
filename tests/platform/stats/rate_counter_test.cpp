#include "platform/stats/rate_counter.h"

#include <gtest/gtest.h>

#include "platform/os/clock.h"

namespace {

TEST(RateCounterTest, TwoSecondWindowClosesOnTheTickThatFindsItDue) {
  ManualClock clock;
  CRateCounter counter(RateWindow::kTwoSeconds, clock);
  EXPECT_EQ(counter.window_start_ms, static_cast<uint32_t>(clock.NowMs()));
  for (int call = 1; call <= 3; ++call) {
    clock.Advance(500);
    counter.count_a += 100;
    counter.count_b += 1;
    counter.Tick2s();
    EXPECT_EQ(counter.last_b, 0u) << "closed at call " << call;
  }
  clock.Advance(500);
  counter.count_a += 100;
  counter.count_b += 1;
  counter.Tick2s();
  EXPECT_EQ(counter.last_a, 400u);
  EXPECT_EQ(counter.last_b, 4u);
  EXPECT_EQ(counter.last_window_ms, 2000u);
  EXPECT_EQ(counter.count_a, 0u);
  EXPECT_EQ(counter.count_b, 0u);
  EXPECT_EQ(counter.window_start_ms, static_cast<uint32_t>(clock.NowMs()));

  // A late tick: the window lasted longer, and its length says so; totals accumulate.
  counter.count_a = 70;
  counter.count_b = 7;
  clock.Advance(3250);
  counter.Tick2s();
  EXPECT_EQ(counter.last_window_ms, 3250u);
  EXPECT_EQ(counter.last_a, 70u);
  EXPECT_EQ(counter.total_a, 470u);
  EXPECT_EQ(counter.total_b, 11u);
}

TEST(RateCounterTest, EachTickServesOnlyItsOwnWindowKind) {
  ManualClock clock;
  CRateCounter two(RateWindow::kTwoSeconds, clock);
  CRateCounter one(RateWindow::kOneSecond, clock);
  two.count_b = one.count_b = 5;
  clock.Advance(10000);
  two.Tick1s();
  one.Tick2s();
  EXPECT_EQ(two.count_b, 5u);
  EXPECT_EQ(one.count_b, 5u);

  CRateCounter fresh(RateWindow::kOneSecond, clock);
  fresh.count_b = 3;
  clock.Advance(999);
  fresh.Tick1s();
  EXPECT_EQ(fresh.last_b, 0u);
  clock.Advance(1);
  fresh.Tick1s();
  EXPECT_EQ(fresh.last_b, 3u);
  EXPECT_EQ(fresh.last_window_ms, 1000u);
}

TEST(RateCounterTest, GetRateClosesDueWindowAndDividesItsCounts) {
  ManualClock clock;
  CRateCounter counter(RateWindow::kTwoSeconds, clock);
  EXPECT_EQ(counter.GetRate(100), 0u) << "no closed window yet";
  counter.count_a = 3;
  counter.count_b = 40;
  clock.Advance(2000);
  EXPECT_EQ(counter.GetRate(100), 7u);  // 300 / 40, rounded down
  EXPECT_EQ(counter.last_b, 40u);

  // The counts of the window still open do not count.
  counter.count_a = 1000;
  counter.count_b = 1;
  EXPECT_EQ(counter.GetRate(100), 7u);

  // A product beyond 32 bits: 200000000 × 100 / 50.
  clock.Advance(2000);
  counter.count_a = 200000000;
  counter.count_b = 50;
  EXPECT_EQ(counter.GetRate(100), 400000000u);
}

TEST(RateCounterTest, WindowIsMeasuredAcrossTheWrapOfTheTick) {
  ManualClock clock(0xFFFFFC00);
  CRateCounter counter(RateWindow::kOneSecond, clock);
  counter.count_b = 2;
  clock.Advance(1500);
  counter.Tick1s();
  EXPECT_EQ(counter.last_b, 2u);
  EXPECT_EQ(counter.last_window_ms, 1500u);
}

}  // namespace
