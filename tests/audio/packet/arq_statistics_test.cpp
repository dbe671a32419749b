#include "audio/packet/arq/arq_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using KeldARQ::ArqReceipt;
using KeldARQ::ArqStatManager;

// One receipt every 20 ms from `firstMs`, numbered from `firstSequence` across the 16-bit wrap,
// leaving out the positions for which `missing` says so.
template <typename Missing>
std::vector<ArqReceipt> Receipts(uint32_t firstSequence, int count, uint64_t firstMs,
                                 uint32_t length, Missing missing) {
  std::vector<ArqReceipt> out;
  for (int i = 0; i < count; ++i) {
    if (missing(i)) continue;
    out.push_back({(firstSequence + static_cast<uint32_t>(i)) & 0xFFFF, length, firstMs + 20u * i});
  }
  return out;
}

// Loss before retransmission counts the packets that had to be asked for; loss after counts
// only those that never came. Both wait for their 1000 ms period and survive the sequence wrap.
TEST(ArqStatManagerTest, LossBeforeAndAfterRetransmissionOncePerPeriod) {
  ArqStatManager stats;
  // 100 numbers from 65486 to 49: ten were asked for and came again, two never came.
  const auto all = Receipts(65486, 100, 1000, 60, [](int i) { return i == 70 || i == 71; });
  const auto unrequested = Receipts(
      65486, 100, 1000, 60, [](int i) { return (i >= 40 && i < 50) || i == 70 || i == 71; });
  stats.ArqLossRateCalcProcess(all, unrequested, 5000);  // starts the period only
  EXPECT_EQ(stats.lossBefore, 0u);
  EXPECT_EQ(stats.lossAfter, 0u);
  stats.ArqLossRateCalcProcess(all, unrequested, 5999);
  EXPECT_EQ(stats.lossBefore, 0u);
  stats.ArqLossRateCalcProcess(all, unrequested, 6000);
  EXPECT_EQ(stats.lossBefore, 1200u);  // 12 of 100, in 1/10000
  EXPECT_EQ(stats.lossAfter, 200u);

  // Within the next period the figures stay, whatever the lists say.
  auto clean = Receipts(50, 100, 4000, 60, [](int) { return false; });
  stats.ArqLossRateCalcProcess(clean, clean, 6900);
  EXPECT_EQ(stats.lossBefore, 1200u);
  // A receipt younger than 80 ms is not judged yet, so the ten numbers before it are not lost.
  clean.push_back({160, 60, 6950});
  stats.ArqLossRateCalcProcess(clean, clean, 7000);
  EXPECT_EQ(stats.lossBefore, 0u);
  EXPECT_EQ(stats.lossAfter, 0u);
}

// Each receipt adds its length and 97 bytes to a one-second window once; the rate is smoothed
// by thirds towards the window's KiB per second.
TEST(ArqStatManagerTest, BitRatesCountEachReceiptOnceAndSettle) {
  ArqStatManager stats;
  uint64_t now = 10000;
  std::vector<ArqReceipt> all, unrequested;
  for (int period = 0; period < 20; ++period) {
    // 50 packets of 103 bytes a second: 10000 bytes with the overhead, 9.77 KiB/s.
    const auto fresh =
        Receipts(static_cast<uint32_t>(50 * period), 50, now + 20, 103, [](int) { return false; });
    all.insert(all.end(), fresh.begin(), fresh.end());
    // Every other packet came without a request.
    for (size_t i = 0; i < fresh.size(); i += 2) unrequested.push_back(fresh[i]);
    now += 1000;
    // The lists are given whole each time, as the receiver copies them.
    stats.ArqBitRateCalcProcess(all, unrequested, now);
    if (period == 0) {
      EXPECT_EQ(stats.bitRateAfter, 3u);   // trunc(10 / 3)
      EXPECT_EQ(stats.bitRateBefore, 1u);  // trunc(5 / 3)
    }
  }
  // Smoothing by s = trunc(r / 3 + 2 s / 3) settles less than 3 below the window's rate.
  EXPECT_GE(stats.bitRateAfter, 8u);
  EXPECT_LE(stats.bitRateAfter, 10u);
  EXPECT_GE(stats.bitRateBefore, 3u);
  EXPECT_LE(stats.bitRateBefore, 5u);
  // With nothing new the window empties and the rates fall.
  for (int i = 0; i < 20; ++i) stats.ArqBitRateCalcProcess(all, unrequested, now += 1000);
  EXPECT_EQ(stats.bitRateAfter, 0u);
  EXPECT_EQ(stats.bitRateBefore, 0u);
}

TEST(ArqStatManagerTest, RequestCountBucketsAndTheirShares) {
  ArqStatManager stats;
  EXPECT_FALSE(stats.CalcArqOkRateDistribution());
  for (uint32_t requests : {1u, 1u, 1u, 1u, 1u, 0u, 2u, 2u, 4u, 8u, 9u, 20u}) {
    stats.AddRequestCount(requests);
  }
  ASSERT_TRUE(stats.CalcArqOkRateDistribution());
  const std::array<uint32_t, ArqStatManager::kBuckets> expected = {5000, 1666, 0, 1666, 1666};
  EXPECT_EQ(stats.shares, expected);
  stats.ClearBuckets();
  EXPECT_FALSE(stats.CalcArqOkRateDistribution());
}

}  // namespace
