#include "audio/packet/jitter/delay_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/packet/jitter/delay_peak_detector.h"
#include "platform/os/clock.h"

namespace {

using KeldJBM::BufferLevelFilter;
using KeldJBM::DelayManager;
using KeldJBM::DelayPeakDetector;
using KeldJBM::StatisticsCalculator;

constexpr int kRate = 8000;
constexpr int kPacket = 160;  // 20 ms

// A stream of 20 ms packets on a virtual clock; `Late` holds packets back and then delivers
// them together, as a delay peak does.
struct Stream {
  ManualClock clock{100000};
  DelayPeakDetector peaks{clock};
  DelayManager manager{peaks};
  uint16_t sequence = 1;
  uint32_t timestamp = 0;
  int pendingSamples = 0;

  Stream() {
    manager.Reset();
    manager.SetPacketSamples(kPacket);
    manager.SetFrameSamples(kPacket);
    manager.SetMaxDelaySamples(0);
  }
  void Tick() {
    clock.Advance(20);
    manager.AdvanceTime(kPacket);
  }
  void Deliver() {
    manager.OnPacket(sequence, timestamp, kRate);
    ++sequence;
    timestamp += kPacket;
  }
  void Steady(int packets) {
    for (int i = 0; i < packets; ++i) {
      Tick();
      Deliver();
    }
  }
  void Late(int frames) {
    for (int i = 0; i < frames; ++i) Tick();
    for (int i = 0; i < frames; ++i) Deliver();
  }
};

TEST(DelayManagerTest, SteadyArrivalsConvergeToOneFrame) {
  auto s = std::make_unique<Stream>();
  s->Steady(6000);
  EXPECT_EQ(s->manager.base_target_level(), 1);
  EXPECT_EQ(s->manager.target_level(), 256);
  int64_t sum = 0;
  for (int32_t bin : s->manager.histogram()) sum += bin;
  EXPECT_NEAR(static_cast<double>(sum), DelayManager::kQ30One, DelayManager::kQ30One * 1e-3);
  int lower = 0;
  int higher = 0;
  s->manager.GetLevelBounds(&lower, &higher);
  EXPECT_EQ(lower, 192);
  EXPECT_EQ(higher, 192 + 256);
}

TEST(DelayManagerTest, RecurringPeaksRaiseTheTarget) {
  auto s = std::make_unique<Stream>();
  s->Steady(500);
  s->Late(10);
  EXPECT_FALSE(s->peaks.peak_found());  // one peak is no pattern
  // A peak counts only while younger than twice its own delay: the next one comes 300 ms on.
  s->Steady(5);
  s->Late(10);
  EXPECT_TRUE(s->peaks.peak_found());
  EXPECT_GE(s->manager.target_level(), 10 * 256);
  // Held peaks keep the target up for a while after the peaks stop, then it comes down.
  s->Steady(100);
  EXPECT_GE(s->manager.target_level(), 5 * 256);
  s->Steady(3000);
  EXPECT_LE(s->manager.target_level(), 2 * 256);
}

TEST(DelayManagerTest, BoundsAndReorder) {
  auto s = std::make_unique<Stream>();
  ASSERT_TRUE(s->manager.SetMaxDelaySamples(1600));  // 10 frames
  s->Steady(200);
  for (int k = 0; k < 4; ++k) {
    s->Late(30);
    s->Steady(20);
    EXPECT_LE(s->manager.target_level(), 2560);
  }
  // A gap of 200 frames counts in the last bin.
  const int32_t before = s->manager.histogram()[DelayManager::kMaxIat];
  for (int i = 0; i < 200; ++i) s->Tick();
  s->Deliver();
  EXPECT_GT(s->manager.histogram()[DelayManager::kMaxIat], before);
  // A packet two behind the newest counts as an inter-arrival of three packets.
  s->Steady(5);
  const int32_t bin3 = s->manager.histogram()[3];
  s->manager.OnPacket(static_cast<uint16_t>(s->sequence - 3), s->timestamp - 3 * kPacket, kRate);
  EXPECT_GT(s->manager.histogram()[3], bin3);
  // Delay limits refuse values that do not fit.
  EXPECT_FALSE(s->manager.SetMinDelaySamples(1700));  // above the maximum delay
  EXPECT_TRUE(s->manager.SetMinDelaySamples(800));
  EXPECT_FALSE(s->manager.SetMaxDelaySamples(400));  // below the minimum delay
  EXPECT_EQ(s->manager.OnPacket(1, 0, 0), -1);
}

TEST(DelayPeakDetectorTest, HoldDurationsAndArqTerm) {
  EXPECT_EQ(DelayPeakDetector::HoldDuration(200, 1), 800);
  EXPECT_EQ(DelayPeakDetector::HoldDuration(100, 3), 16 * 220);
  EXPECT_EQ(DelayPeakDetector::HoldDuration(2000, 4), 10000);
  ManualClock clock(1000);
  DelayPeakDetector d(clock);
  d.SetPacketMs(20);
  EXPECT_EQ(d.LargestPeak(), -1);
  d.SetArq(true, 300);
  EXPECT_EQ(d.LargestPeak(), 15);
  d.Reset();
  EXPECT_EQ(d.LargestPeak(), -1);
}

TEST(BufferLevelFilterTest, SmoothsAndSubtractsStretching) {
  BufferLevelFilter f;
  for (int i = 0; i < 500; ++i) f.Filter(4, 0, kPacket);
  EXPECT_NEAR(f.filtered_level(), 4 * 256, 40);
  f.Filter(4, 2 * kPacket, kPacket);  // two frames compressed away
  EXPECT_LT(f.filtered_level(), 4 * 256 - 400);
  f.Filter(0, 100 * kPacket, kPacket);
  EXPECT_EQ(f.filtered_level(), 0);
  const int cases[][2] = {{0, 236}, {1, 236}, {2, 241}, {3, 241}, {4, 246}, {7, 246}, {8, 251}};
  for (const auto& c : cases) {
    f.SetSmoothingForTarget(c[0]);
    EXPECT_EQ(f.smoothing(), c[1]) << c[0];
  }
}

TEST(StatisticsCalculatorTest, RatesInQ14) {
  StatisticsCalculator s;
  s.elapsed = 8000;
  s.lost = 800;
  s.accelerated = 9000;
  const auto r = s.TakeRates();
  EXPECT_EQ(r.lost, 1638u);
  EXPECT_EQ(r.accelerated, 16384u);
  EXPECT_EQ(r.expanded, 0u);
  EXPECT_EQ(s.elapsed, 0u);
}

}  // namespace
