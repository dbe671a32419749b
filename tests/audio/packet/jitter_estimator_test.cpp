/*
 * Checks a jitter filter and a sample statistics ring on a hand-driven clock, so results don't
 * depend on real time. A helper plays a packet stream into the filter and returns its final
 * estimate, which one test compares between calm and jittery arrivals. The others step the filter
 * and the ring directly, up to the update where their output first changes.
 */
#include "audio/packet/arq/jitter_estimator.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "platform/os/clock.h"

namespace {

using KeldARQ::ARQAdaptFilter;
using KeldARQ::ArqStatUtil;

// Feeds packets sent every 20 ms whose arrival is delayed by a uniform random jitter.
double RunWithJitter(int jitterMs, int packets) {
  ManualClock clock(100000);
  ARQAdaptFilter filter(clock);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> extra(0, jitterMs);
  uint32_t previous = 0;
  uint64_t arrivalBase = clock.NowMs();
  for (int i = 0; i < packets; ++i) {
    const uint32_t word = 5000 + 20u * i;
    const int e = jitterMs > 0 ? extra(rng) : 0;
    clock.Set(arrivalBase + 20u * i + e);
    // The first packet has no predecessor, so it gets one 20 ms back: 4980 against 5000, the
    // regular spacing.
    filter.UpdateJitterEstimate(i == 0 ? word - 20 : previous, word, 60 + (i % 3));
    previous = word;
  }
  return filter.GetJitterEstimate();
}

TEST(ArqAdaptFilterTest, EstimateGrowsWithTheJitter) {
  const double calm = RunWithJitter(0, 2000);
  const double rough = RunWithJitter(100, 2000);
  EXPECT_LE(calm, 2.0);
  EXPECT_GT(rough, 40.0);
  EXPECT_LE(rough, 300.0);
}

TEST(ArqAdaptFilterTest, StartUpAndRefusedInput) {
  ManualClock clock(1000);
  ARQAdaptFilter filter(clock);
  // The first 30 updates must leave the filtered estimate at exactly 0; it may rise only with the
  // two after them.
  for (int i = 0; i < 30; ++i) {
    clock.Advance(20 + (i % 2) * 40);
    filter.UpdateEstimate(i % 2 ? 40 : -40, 100);
    EXPECT_EQ(filter.filtered_estimate(), 0.0) << i;
  }
  clock.Advance(20);
  filter.UpdateEstimate(40, 100);
  filter.UpdateEstimate(-40, 100);
  EXPECT_GT(filter.filtered_estimate(), 0.0);
  // Taken after accepted updates, so a refused call that still touched the filter would show as a
  // changed variance.
  const double variance = filter.noise_variance();
  filter.UpdateJitterEstimate(0xFFFFFFFF, 10, 100);
  filter.UpdateJitterEstimate(10, 30, 0);
  filter.UpdateEstimate(500, 0);
  EXPECT_EQ(filter.noise_variance(), variance);
}

TEST(ArqStatUtilTest, FiguresChangeOncePerHundredSamples) {
  ArqStatUtil util;
  for (uint32_t i = 1; i <= 98; ++i) {
    util.Add(i);
    EXPECT_EQ(util.GetMax(), 0u);
    EXPECT_EQ(util.GetAvg(), 0u);
  }
  util.Add(99);
  EXPECT_EQ(util.GetMax(), 99u);
  // (1 + ... + 99) / 99 = 4950 / 99 = 50.
  EXPECT_EQ(util.GetAvg(), 50u);
  util.Add(1000);  // the 100th sample: figures stay until the ring is full again
  for (uint32_t i = 0; i < 98; ++i) util.Add(1);
  EXPECT_EQ(util.GetMax(), 99u);
  util.Add(1);
  EXPECT_EQ(util.GetMax(), 1u);  // sample 100 of the first round is not among the first 99
}

}  // namespace
