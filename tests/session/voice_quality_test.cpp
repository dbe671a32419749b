// The media engine's measuring side: rate windows, transport quality and the voice-quality
// estimate with its histograms.
#include "session/quality/voice_quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session/media/stream_entries.h"
#include "session/quality/rate_window.h"
#include "session/quality/transport_qos.h"

namespace {

TEST(RateWindowTest, CountsTheLast400MsAndForgetsTheRest) {
  RateWindow window;
  // 100 bytes every 20 ms: 40 kbit/s of 1000 bits, 39 of 1024.
  int64_t now = 10000;
  for (int i = 0; i < 100; ++i, now += 20) window.Add(100, now);
  window.Advance(now);
  EXPECT_EQ(window.TotalBytes(), 2000u);
  EXPECT_EQ(window.BitRateKbps(), 40u);  // round(2000 × 0.9765625 / 400) × 8
  window.Add(5000, now - 1000);          // before the window: ignored
  EXPECT_EQ(window.TotalBytes(), 2000u);
  window.Advance(now + 379);  // the window now starts at the last packet, sent at now - 20
  EXPECT_EQ(window.TotalBytes(), 100u);
  window.Advance(now + 5000);
  EXPECT_EQ(window.TotalBytes(), 0u);
  EXPECT_EQ(window.BitRateKbps(), 0u);
  window.Add(7, now + 5000);
  EXPECT_EQ(window.TotalBytes(), 7u);
}

TEST(TransportQosTest, SequenceCasesOfTheReceiver) {
  {
    CTransportQos qos;
    qos.UpdateStatistics(1000, 0, 0);
    EXPECT_EQ(qos.maxSequence(), 1000u);
    EXPECT_EQ(qos.inOrderPackets(), 1u);
    qos.UpdateStatistics(1000, 20, 20);
    EXPECT_EQ(qos.oldPackets(), 1u);
    qos.UpdateStatistics(744, 40, 40);  // exactly 256 behind: old
    EXPECT_EQ(qos.oldPackets(), 2u);
    qos.UpdateStatistics(700, 60, 60);  // further behind: taken as a new cycle
    EXPECT_EQ(qos.oldPackets(), 2u);
    EXPECT_EQ(qos.maxSequence(), 700u);
    EXPECT_EQ(qos.cycles(), 1u);
  }
  {
    CTransportQos qos;
    qos.UpdateStatistics(65530, 0, 0);
    qos.UpdateStatistics(3, 20, 20);
    EXPECT_EQ(qos.cycles(), 1u);
    EXPECT_EQ(qos.maxSequence(), 3u);
    qos.UpdateStatistics(4, 40, 40);
    EXPECT_EQ(qos.cycles(), 1u);
    EXPECT_EQ(qos.inOrderPackets(), 3u);
  }
  {
    CTransportQos qos;  // a maximum still below the window
    qos.UpdateStatistics(100, 0, 0);
    qos.UpdateStatistics(90, 20, 20);
    EXPECT_EQ(qos.oldPackets(), 1u);
    EXPECT_EQ(qos.maxSequence(), 100u);
  }
  {
    CTransportQos qos;  // the 32-bit counter passes zero
    qos.UpdateStatistics(0xFFFFFFFFu, 0, 0);
    qos.UpdateStatistics(0, 20, 20);
    qos.UpdateStatistics(1, 40, 40);
    EXPECT_EQ(qos.inOrderPackets(), 3u);
    EXPECT_EQ(qos.maxSequence(), 1u);
    qos.UpdateStatistics(0xFFFFFFFEu, 60, 60);  // late, from before the wrap
    EXPECT_EQ(qos.oldPackets(), 1u);
    EXPECT_EQ(qos.maxSequence(), 1u);
  }
}

TEST(TransportQosTest, ReportsCountLossAcrossTheWrapAndRepeatWithinASecond) {
  CTransportQos qos;
  uint32_t seq = 0xFFFFFF00u;  // the stream's 32-bit counter wraps during the run
  uint64_t now = 100000;
  auto send = [&](int count, bool dropEveryTenth) {
    for (int i = 0; i < count; ++i, ++seq, now += 20) {
      if (dropEveryTenth && i % 10 == 9) continue;
      qos.UpdateStatistics(seq, static_cast<uint32_t>(now), static_cast<uint32_t>(now));
    }
  };
  send(100, false);
  TransportQosReport first = qos.Statistics(now);
  EXPECT_EQ(first.expected, 100u);
  EXPECT_EQ(first.received, 100u);
  EXPECT_EQ(first.jitter, 0u);  // even arrivals

  send(1000, true);  // crosses zero with 10% lost
  const TransportQosReport second = qos.Statistics(now);
  EXPECT_EQ(second.expected, 1000u - 1u);  // the last packet sent was dropped
  EXPECT_EQ(second.received, 900u);
  EXPECT_EQ(qos.maxSequence(), seq - 2);

  send(10, false);
  const TransportQosReport cached = qos.Statistics(now);  // less than a second later
  EXPECT_EQ(cached.expected, second.expected);
  EXPECT_EQ(cached.received, second.received);
  EXPECT_EQ(cached.jitter, second.jitter);

  // A sender that starts again lower expects nothing until it passes its old maximum.
  now += 1000;
  qos.Statistics(now);
  for (uint32_t i = 0; i < 50; ++i, now += 20) {
    qos.UpdateStatistics(100 + i, static_cast<uint32_t>(now), static_cast<uint32_t>(now));
  }
  now += 1000;
  const TransportQosReport restarted = qos.Statistics(now);
  EXPECT_EQ(restarted.expected, 0u);
  EXPECT_EQ(restarted.received, 50u);
}

TEST(TransportQosTest, JitterFollowsTheSpreadOfArrivalsInBothUnits) {
  CTransportQos qos;
  uint32_t arrival = 0xFFFFF000u;  // the local clock wraps during the run
  for (uint32_t i = 0; i < 400; ++i) {
    arrival += (i % 2) ? 30 : 10;  // sent every 20 ms, arriving 10 ms early or late
    qos.UpdateStatistics(i + 1, i * 20, arrival);
  }
  EXPECT_NEAR(qos.jitterQ4(), 16 * 10, 8);
  const TransportQosReport fresh = qos.Statistics(1000000);
  EXPECT_EQ(fresh.jitter, static_cast<uint32_t>(qos.jitterQ4() >> 3));
  const TransportQosReport cached = qos.Statistics(1000500);
  EXPECT_EQ(cached.jitter, fresh.jitter);
}

struct QualityCase {
  uint32_t codec;
  int32_t rate;
  int32_t bitRate;
  uint32_t p;
  uint32_t q;
  uint32_t codecScore;
  uint32_t plainScore;
  uint32_t flags;
};

TEST(VoiceQualityTest, ScoresFollowTheModel) {
  // Figures evaluated from the model's formulas outside the product.
  const QualityCase cases[] = {
      // No loss at 16 kHz: M0 = 4.3304, both scores 43.
      {0x1000, 16000, 20000, 0, 0, 43, 43, 0},
      // 10% loss: M0 = 2.102, flag 0 set because there is a bit rate.
      {0x1000, 16000, 20000, 10, 0, 21, 21, kQualityFlagLowScore},
      {0x1000, 16000, 0, 10, 0, 21, 21, 0},
      // SILK at 16 kHz, 24 kbit/s, rounded up to the 25000 step.
      {kQualityCodecSilk, 16000, 24000, 0, 0, 44, 41, 0},
      // SILK at 8 kHz, 12 kbit/s -> 13000: narrow flag and low bit-rate flag.
      {kQualityCodecSilk, 8000, 12000, 0, 0, 34, 33,
       kQualityFlagNarrowSilk | kQualityFlagLowBitRate},
      // Opus at 48 kHz, 15600 bit/s -> 24000: score 1 from the full-band curve.
      {kQualityCodecOpus, 48000, 15600, 0, 0, 35, 43, 0},
      // Opus at 16 kHz: 10000 bit/s is rounded up to 12000, and any rate below the first step
      // is taken as 10000.
      {kQualityCodecOpus, 16000, 10000, 0, 0, 37, 43, kQualityFlagLowBitRate},
      {kQualityCodecOpus, 16000, 500, 0, 0, 34, 43, kQualityFlagLowBitRate},
  };
  for (const QualityCase& c : cases) {
    uint32_t flags = 0;
    const uint32_t packed = EstimateVoiceQuality(c.codec, c.rate, c.bitRate, c.p, c.q, &flags);
    EXPECT_EQ(packed & 0xFF, c.codecScore) << c.codec << " " << c.rate << " " << c.bitRate;
    EXPECT_EQ(packed >> 8, c.plainScore) << c.codec << " " << c.rate << " " << c.bitRate;
    EXPECT_EQ(flags, c.flags) << c.codec << " " << c.rate << " " << c.bitRate;
  }
  EXPECT_EQ(EffectiveQualityBitRate(kQualityCodecOpus, 48000, 15600), 24000);
  EXPECT_EQ(EffectiveQualityBitRate(kQualityCodecSilk, 8000, 40000), 16000);
  EXPECT_EQ(EffectiveQualityBitRate(kQualityCodecSilk, 16000, 40000), 30000);
  EXPECT_EQ(EffectiveQualityBitRate(0x1000, 16000, 0), 0);
}

TEST(VoiceQualityTest, HeavyLossGivesZeroNotAWrappedScore) {
  // At the largest loss figures the model falls below zero (-1.58); it is held at 0, and so
  // is every codec curve scaled by it.
  for (uint32_t codec : {0x1000u, kQualityCodecSilk, kQualityCodecOpus}) {
    uint32_t flags = 0;
    EXPECT_EQ(EstimateVoiceQuality(codec, 16000, 20000, 255, 255, &flags), 0u) << codec;
    EXPECT_EQ(EstimateVoiceQuality(codec, 48000, 64000, 255, 255, &flags), 0u) << codec;
  }
}

TEST(VoiceQualityTest, ReadsAreWeightedAndCountedInTheHistograms) {
  const SpeechBreakRecord clean{0, 3, 7, 0, 20000, 16000};
  const SpeechBreakRecord lossy{10u << 16, 1, 8, 0, 20000, 16000};
  const SpeechBreakRecord silent{0, 0, 9, 0, 0, 16000};
  const SpeechBreakRecord records[] = {clean, lossy, silent};
  const SpeechBreakScores read = ScoreSpeechBreaks(records, 0x1000);
  ASSERT_EQ(read.members.size(), 3u);
  EXPECT_EQ(read.members[0].scores.plainScore, 43u);
  EXPECT_EQ(read.members[1].scores.plainScore, 21u);
  EXPECT_EQ(read.members[2].scores.plainScore, 0u);
  EXPECT_EQ(read.members[2].memberId, 9u);
  EXPECT_TRUE(read.valid);
  EXPECT_EQ(read.weighted.plainScore, (43u * 3 + 21u) / 4);
  EXPECT_EQ(read.flags, 0u);  // one record of three has the low-score flag
  EXPECT_TRUE(read.hasLoss);
  EXPECT_DOUBLE_EQ(read.meanP, 2.5);  // (0/2 + 10/2) / 2

  VoiceQualityHistograms histograms;
  uint64_t a = 0, b = 0, c = 0;
  histograms.Get(&a, &b, &c);
  EXPECT_EQ(a, 0u);  // nothing without a sample
  histograms.Add(read);
  histograms.Add(ScoreSpeechBreaks(std::span<const SpeechBreakRecord>(&silent, 1), 0x1000));
  EXPECT_EQ(histograms.samples(), 1u);
  histograms.Get(&a, &b, &c);
  // Six bins (score 37 in bin 4: 200 half-percent, then bin 5) and the mean score.
  EXPECT_EQ(a, (200ull << 16) | 37u);
  EXPECT_EQ(c, 200ull << 56);  // all samples in flag bin 0
}

TEST(StreamEntriesTest, EachDecodedStreamTakesItsMembersFirstRecords) {
  EngineStreamRecords records;
  records.decoders = {{7, 0, 0x1021, 48000, 1, 5, 6, 7}, {8, 1, 0x1006, 16000, 1, 0, 0, 0}};
  EngineStreamRecords::Jitter jitter_b{}, jitter_a{}, jitter_a_later{};
  jitter_b = {8, 1, 21, 22, 23, 24, 25, 26, 27};
  jitter_a = {7, 0, 11, 12, 13, 14, 15, 16, 17};
  jitter_a_later = {7, 0, 99, 99, 99, 99, 99, 99, 99};
  records.jitter = {jitter_b, jitter_a, jitter_a_later};
  EngineStreamRecords::Retransmission arq_a{};
  arq_a[0] = 7;
  for (uint32_t w = 2; w < 25; ++w) arq_a[w] = 100 + w;
  records.retransmission = {arq_a};
  SpeechBreakScores scores;
  scores.members = {{(1ull << 32) | 8, {31, 42}, 5}};

  const std::vector<AudioStatInfo::StreamEntry> entries = BuildStreamEntries(records, scores);
  ASSERT_EQ(entries.size(), 2u);
  const AudioStatInfo::StreamEntry& a = entries[0];
  const AudioStatInfo::StreamEntry& b = entries[1];
  EXPECT_EQ(a[2], 0x1021u);
  EXPECT_EQ(a[7], 7u);
  EXPECT_EQ(a[8] + a[9] + a[10], 0u);  // no speech-break record: no scores
  EXPECT_EQ(a[11], 11u);               // its first jitter record, from word 2
  EXPECT_EQ(a[17], 17u);
  for (size_t w = 18; w <= 22; ++w) EXPECT_EQ(a[w], 0u) << w;
  EXPECT_EQ(a[23], 102u);  // retransmission words 2 to 22
  EXPECT_EQ(a[43], 122u);
  EXPECT_EQ(b[1], 1u);
  EXPECT_EQ(b[8], 31u);
  EXPECT_EQ(b[9], 42u);
  EXPECT_EQ(b[10], 5u);
  EXPECT_EQ(b[11], 21u);
  EXPECT_EQ(b[23], 0u);  // no retransmission record

  // At most ten streams.
  records.decoders.assign(12, EngineStreamRecords::Decoder{});
  EXPECT_EQ(BuildStreamEntries(records, scores).size(), EngineStreamRecords::kMaxStreams);
}

}  // namespace
