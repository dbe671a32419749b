// The room's traffic counters and histograms, and the room part of the quality report that
// they fill.
#include "room/logic/room_rates.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {
using nsvyra::av::QualityHistogramId;
using nsvyra::av::QualityStatRecord;

// One second of traffic, then a hello outcome.
void Second(RoomRates& rates, ManualClock& clock, uint32_t sent_bytes, uint32_t received_bytes,
            bool reply, uint32_t uplink_loss) {
  rates.CountSent(1, sent_bytes);
  rates.CountReceived(received_bytes);
  clock.Advance(1000);
  rates.OnHelloOutcome(reply, uplink_loss);
}

TEST(RoomRatesTest, HelloOutcomesSampleTheLastSecondIntoTheirBuckets) {
  ManualClock clock;
  RoomRates rates(clock);
  // 5000 bytes in a second: 5000 x 8 / 2000 = 20 (bucket of bound 30); 40000 bytes: 160.
  Second(rates, clock, 5000, 40000, true, 5);
  struct Case {
    size_t histogram;
    size_t bucket;
  } cases[] = {{1, 2}, {2, 6}, {3, 3}, {4, 0}, {5, 1}, {6, 3}, {7, 1}, {8, 0}};
  for (const Case& c : cases) {
    const CStatHistogram h = rates.histogram(c.histogram);
    EXPECT_EQ(h.counts[c.bucket], 1u) << "histogram " << c.histogram;
    EXPECT_EQ(h.sample_count, 1u) << "histogram " << c.histogram;
  }
  // Without a reply the uplink loss histograms take no sample; the others do.
  Second(rates, clock, 0, 0, false, 0);
  EXPECT_EQ(rates.histogram(3).sample_count, 1u);
  EXPECT_EQ(rates.histogram(7).sample_count, 1u);
  EXPECT_EQ(rates.histogram(1).sample_count, 2u);
  // Other stream types count only towards the total send rate.
  rates.CountSent(3, 50000);
  clock.Advance(1000);
  rates.OnHelloOutcome(false, 0);
  EXPECT_EQ(rates.histogram(1).counts[0], 2u) << "two seconds with nothing of type 1";
  EXPECT_EQ(rates.histogram(5).counts[3], 1u) << "200 kbit/s of all types";
}

TEST(RoomRatesTest, GapsGiveTheirMeanLossPerEvent) {
  ManualClock clock;
  RoomRates rates(clock);
  rates.CountGap(3);
  rates.CountGap(5);
  clock.Advance(1000);
  rates.OnHelloOutcome(false, 0);
  // Four lost packets per gap: the bucket of bound 4 in histogram 4, of bound 200 in 8.
  EXPECT_EQ(rates.histogram(4).counts[2], 1u);
  EXPECT_EQ(rates.histogram(4).sum, 4u);
  EXPECT_EQ(rates.histogram(8).counts[1], 1u);
}

TEST(RoomRatesTest, ReportGetsSharesOfTwoHundredFiftyFiveAndTheMeans) {
  ManualClock clock;
  RoomRates rates(clock);
  QualityStatRecord report;
  // Nothing counted: every group stays as it was.
  report.histogram(QualityHistogramId::kAudioSendBitRate).counts[7] = 99;
  report.histogram(QualityHistogramId::kAudioSendBitRate).total = 99;
  rates.FillQualityReport(report);
  EXPECT_EQ(report.histogram(QualityHistogramId::kAudioSendBitRate).counts[7], 99u);
  EXPECT_EQ(report.histogram(QualityHistogramId::kAudioSendBitRate).total, 99u);
  EXPECT_EQ(report.audioBasicSum, (std::array<uint32_t, 3>{0, 0, 0}));

  // Three hellos: losses 5, 5 and 11; round trips 100 and 300 in the last second.
  Second(rates, clock, 5000, 0, true, 5);
  Second(rates, clock, 5000, 0, true, 5);
  Second(rates, clock, 40000, 0, true, 11);
  rates.CountRtt(100);
  rates.CountRtt(300);
  rates.CountRtt(RoomRates::kMaxCountedRttMs);  // not counted
  clock.Advance(1000);
  rates.FillQualityReport(report);
  const auto& send = report.histogram(QualityHistogramId::kAudioSendBitRate);
  EXPECT_EQ(send.counts[2], 170u);
  EXPECT_EQ(send.counts[6], 85u);
  EXPECT_EQ(send.counts[7], 0u) << "the whole group is replaced";
  EXPECT_EQ(send.total, 255u);
  const auto& loss = report.histogram(QualityHistogramId::kAudioSendLossPackRate);
  EXPECT_EQ(loss.counts[3], 170u);
  EXPECT_EQ(loss.counts[5], 85u);
  EXPECT_EQ(report.histogram(QualityHistogramId::kAudioVideoSendLossPackRate).counts[1], 255u);
  // Mean uplink loss 21 / 3 = 7, mean gap 0, mean round trip 200.
  EXPECT_EQ(report.audioBasicSum, (std::array<uint32_t, 3>{7, 0, 200}));
  // The groups that the room does not keep are never written.
  EXPECT_EQ(report.histogram(QualityHistogramId::kAudioLinkDelay).total, 0u);
}

}  // namespace
