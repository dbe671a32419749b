#include "session/band_estimator.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kFramePeriodMs = 20;
constexpr int32_t kPacketBytes = 100;

// Sends one audio packet per frame period; each frame arrives `extraDelayMs(frame)` late.
template <typename Delay>
uint32_t Stream(CBandEstimator& estimator, uint32_t startMs, int frames, Delay extraDelayMs,
                bool process = true) {
  uint32_t arrival = startMs;
  for (int i = 0; i < frames; ++i) {
    const uint32_t capture = startMs + i * kFramePeriodMs;
    arrival = capture + extraDelayMs(i);
    estimator.IncomingPacket(kPacketBytes, capture, arrival);
    if (process) estimator.Process(arrival);
  }
  return arrival;
}

uint32_t NoDelay(int) { return 0; }

TEST(IncomingRateWindowTest, CountsTheLastSecondOnly) {
  IncomingRateWindow window;
  window.Add(1000, 10);
  window.Add(1000, 500);
  EXPECT_EQ(window.BitRate(500), 16000u);
  EXPECT_EQ(window.BitRate(1010), 16000u);  // the window spans 1001 ms
  EXPECT_EQ(window.BitRate(1011), 8000u);   // the packet at 10 ms has left it
  EXPECT_EQ(window.BitRate(1501), 0u);
  window.Add(250, 1600);
  window.Add(250, 1550);  // a late packet inside the window
  EXPECT_EQ(window.BitRate(1600), 4000u);
  EXPECT_EQ(window.BitRate(2550), 4000u);
  EXPECT_EQ(window.BitRate(2551), 2000u);
}

TEST(BandEstimatorTest, EstimateAppearsHalfASecondAfterTheFirstIncomingRate) {
  CBandEstimator estimator;
  EXPECT_EQ(estimator.GetEstimate(), 0u);
  EXPECT_EQ(estimator.GetState(), 0u);
  estimator.IncomingPacket(kPacketBytes, 1000, 1000);
  EXPECT_TRUE(estimator.Process(1000) == 0u);  // first rate seen at 1000 ms
  EXPECT_EQ(estimator.GetEstimate(), 0u);
  // 999 ms later: nothing runs, the next run time is returned.
  EXPECT_EQ(estimator.Process(1999), 2000u);
  EXPECT_EQ(estimator.Controller().timeFirstIncomingEstimateMs, 1000);
  Stream(estimator, 1020, 30, NoDelay, false);
  EXPECT_EQ(estimator.Process(2000), 1u);
  EXPECT_GT(estimator.GetEstimate(), 0u);
}

TEST(BandEstimatorTest, SteadyStreamStaysNormalAndKeepsAnEstimate) {
  CBandEstimator estimator;
  Stream(estimator, 1000, 3000, NoDelay);
  EXPECT_EQ(estimator.GetState(), 0u);
  // 100 bytes every 20 ms is 40 kbit/s; the estimate never runs away from what arrives.
  EXPECT_GE(estimator.GetEstimate(), 32000u);
  EXPECT_LE(estimator.GetEstimate(), 200000u);
}

TEST(BandEstimatorTest, TheClocksWrappingChangesNothing) {
  // The same steady stream twice, the second time with the receiver's 32-bit tick wrapping
  // two seconds in: the estimate goes on alike, and the detector sees no jump in arrivals.
  constexpr uint32_t kWrapOffsetMs = 0xFFFFFFFFu - 3000;
  CBandEstimator plain;
  CBandEstimator wrapped;
  Stream(plain, 1000, 1000, NoDelay);
  Stream(wrapped, 1000, 1000, [](int) { return kWrapOffsetMs; });
  ASSERT_GT(plain.GetEstimate(), 0u);
  EXPECT_EQ(wrapped.GetEstimate(), plain.GetEstimate());
  EXPECT_EQ(wrapped.GetState(), plain.GetState());
  EXPECT_EQ(wrapped.Detector()->NumOfDeltas(), plain.Detector()->NumOfDeltas());
  EXPECT_DOUBLE_EQ(wrapped.Detector()->NoiseVariance(), plain.Detector()->NoiseVariance());

  // The sender's capture stamps wrapping as well: no packet is taken for a late one.
  CBandEstimator stamps;
  Stream(stamps, kWrapOffsetMs, 1000, NoDelay);
  EXPECT_EQ(stamps.GetEstimate(), plain.GetEstimate());
  EXPECT_EQ(stamps.Detector()->NumOfDeltas(), plain.Detector()->NumOfDeltas());
  EXPECT_DOUBLE_EQ(stamps.Detector()->NoiseVariance(), plain.Detector()->NoiseVariance());
}

TEST(BandEstimatorTest, GrowingQueueDelayIsOveruseAndLowersTheEstimate) {
  CBandEstimator estimator;
  const uint32_t end = Stream(estimator, 1000, 500, NoDelay);
  const uint32_t before = estimator.GetEstimate();
  ASSERT_GT(before, 0u);
  bool reported = false;
  for (int i = 0; i < 200 && !reported; ++i) {
    const uint32_t capture = end + 20 + i * kFramePeriodMs;
    reported = estimator.IncomingPacket(kPacketBytes, capture, capture + 6 * (i + 1));
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(estimator.GetState(), 2u);
  EXPECT_LT(estimator.GetEstimate(), before);
}

TEST(BandEstimatorTest, DetectorStaysNormalWithFewerThanTwoDeltas) {
  CBandEstimator estimator;
  // The first frame arrives 40 s after the second: a delay gradient far below the threshold.
  estimator.IncomingPacket(kPacketBytes, 100, 50000);
  estimator.IncomingPacket(kPacketBytes, 120, 10000);
  estimator.IncomingPacket(kPacketBytes, 140, 10020);
  ASSERT_EQ(estimator.Detector()->NumOfDeltas(), 1);
  EXPECT_EQ(estimator.GetState(), 0u);
  // The second delta lets the same offset count.
  estimator.IncomingPacket(kPacketBytes, 160, 10040);
  ASSERT_EQ(estimator.Detector()->NumOfDeltas(), 2);
  EXPECT_EQ(estimator.GetState(), 1u);
}

TEST(BandEstimatorTest, BurstGroupingJoinsPacketsWithinFiveMilliseconds) {
  struct Case {
    uint8_t burstGrouping;
    uint16_t deltas;
  };
  for (const Case c : {Case{1, 1}, Case{0, 3}}) {
    CBandEstimator estimator;
    estimator.SetOptions(0, c.burstGrouping, 1);
    for (uint32_t ts : {100u, 103u, 105u, 200u, 300u}) estimator.IncomingPacket(50, ts, ts);
    EXPECT_EQ(estimator.Detector()->NumOfDeltas(), c.deltas) << int(c.burstGrouping);
  }
}

TEST(BandEstimatorTest, LongSilenceDropsTheDetectorAndResetsTheController) {
  CBandEstimator estimator;
  const uint32_t end = Stream(estimator, 1000, 300, NoDelay);
  ASSERT_GT(estimator.GetEstimate(), 0u);
  EXPECT_EQ(estimator.Process(end + 600000), 1u);  // exactly at the limit: kept
  ASSERT_NE(estimator.Detector(), nullptr);
  estimator.Process(end + 600000 + 1001);
  EXPECT_EQ(estimator.Detector(), nullptr);
  EXPECT_EQ(estimator.GetEstimate(), 0u);
  EXPECT_EQ(estimator.GetState(), 0u);
  EXPECT_EQ(estimator.Controller().currentBitRate, RateController::kStartBitRateBps);
  estimator.IncomingPacket(kPacketBytes, end + 700000, end + 700000);
  ASSERT_NE(estimator.Detector(), nullptr);
  EXPECT_EQ(estimator.Detector()->NumOfDeltas(), 0);
}

TEST(BandEstimatorTest, NoiseVarianceNeverFallsBelowItsFloor) {
  CBandEstimator estimator;
  Stream(estimator, 1000, 40000, NoDelay, false);
  EXPECT_DOUBLE_EQ(estimator.Detector()->NoiseVariance(), 1e-7);
}

TEST(BandEstimatorTest, OutlierFilterDampsAJitterSpike) {
  // One very late frame in a steady stream: the filter replaces it by the window median,
  // so the offset stays near zero where the unfiltered one jumps.
  double offsets[2];
  for (uint8_t filter : {0, 1}) {
    CBandEstimator estimator;
    estimator.SetOptions(filter, 0, 1);
    Stream(estimator, 1000, 300, NoDelay, false);
    estimator.IncomingPacket(kPacketBytes, 1000 + 300 * kFramePeriodMs, 1000 + 300 * 20 + 400);
    estimator.IncomingPacket(kPacketBytes, 1000 + 301 * kFramePeriodMs, 1000 + 301 * 20 + 400);
    offsets[filter] = estimator.Detector()->Offset();
  }
  EXPECT_GT(offsets[0], 1.0);
  EXPECT_LT(offsets[1], 0.5);
}

}  // namespace

namespace {

TEST(RateControllerTest, LongIncreaseAfterAQuietSpellKeepsTheRateInRange) {
  // Minutes without a change compound the increase factor far past any bit rate.
  RateController controller;
  controller.state = RateController::State::kIncrease;
  controller.lastBitRateChangeMs = 0;
  controller.SetInput(RateController::Input{BandwidthUsage::kNormal, 40000, 1.0});
  EXPECT_EQ(controller.ChangeBitRate(controller.currentBitRate, 40000, 1.0, 1000000),
            RateController::kStartBitRateBps);
}

TEST(RateControllerTest, OveruseCutsToBetaTimesIncoming) {
  RateController controller;
  controller.SetInput(RateController::Input{BandwidthUsage::kOverUsing, 100000, 1.0});
  EXPECT_EQ(controller.ChangeBitRate(controller.currentBitRate, 100000, 1.0, 5000), 90000u);
  EXPECT_EQ(controller.state, RateController::State::kHold);
  EXPECT_EQ(controller.region, RateController::Region::kNearMax);
  EXPECT_FLOAT_EQ(controller.avgMaxBitRateKbps, 100.0f);
  // Under the minimum the rate falls to the minimum.
  controller.SetInput(RateController::Input{BandwidthUsage::kOverUsing, 1000, 1.0});
  EXPECT_EQ(controller.ChangeBitRate(90000, 1000, 1.0, 6000), RateController::kMinBitRateBps);
}

}  // namespace
