// The session's part of the hello against a scripted media engine: what the hello record
// carries with and without an audio logic, how the engine's figures are packed into it, and
// what the hello and the close add to the process's quality statistics.
#include <gtest/gtest.h>

#include "room/commands/hello_cmd.h"
#include "room/support/room_task_thread.h"
#include "services/reports/quality_accumulators.h"
#include "services/reports/quality_statistics.h"
#include "session/core/session.h"
#include "session/support/fake_media_engine.h"

namespace {
using nsvyra::av::QualityHistogramId;
using nsvyra::av::ZUNQualityStatistics;
using room_test::RoomTaskThread;
using session_test::FakeMediaEngine;

constexpr uint16_t kStatusNotSending = 4;

AVScopePtr<ZUNQualityStatistics> Stats() {
  AVScopePtr<ZUNQualityStatistics> stats;
  EXPECT_TRUE(ZUNQualityStatistics::GetInstance(&stats));
  return stats;
}

uint32_t Total(ZUNQualityStatistics& stats, QualityHistogramId id) {
  return stats.Record()->histogram(id).total;
}

struct SessionWithEngine {
  RoomTaskThread main;
  AVScopePtr<FakeMediaEngine> engine = MakeRef<FakeMediaEngine>();
  AVScopePtr<CZUNSession> session;

  SessionWithEngine() {
    EXPECT_TRUE(CZUNSDK::GetInstance().CreateSession(nullptr, &session, main.room_task(),
                                                     [this] { return engine; }));
  }
  ~SessionWithEngine() {
    main.Run([&] {
      session->Close(1, nullptr);
      session.reset();
    });
  }
};

TEST(SessionStatsTest, WithoutAnAudioLogicTheHelloSaysNotSendingAndCarriesNoAudioReport) {
  SessionWithEngine s;
  AVScopePtr<ZUNQualityStatistics> stats = Stats();
  ASSERT_TRUE(stats);
  const uint32_t members_before = Total(*stats, QualityHistogramId::kRoomMemberCount);
  const uint32_t cpu_before = Total(*stats, QualityHistogramId::kBraskCPUUsagRate);
  const int32_t samples_before = stats->Record()->audioSampleCount;
  s.main.Run([&] {
    Cs0x115_0x116::tagDataSend hello;
    s.session->OnHelloStat(nullptr, &hello);
    EXPECT_EQ(hello.status & kStatusNotSending, kStatusNotSending);
    EXPECT_FALSE(hello.audio);
    EXPECT_EQ(hello.estimated_rate, 0u);
    // A null record is not touched and not counted.
    s.session->OnHelloStat(nullptr, nullptr);
  });
  // The client's load and the member count are still accounted, the audio is not.
  EXPECT_EQ(Total(*stats, QualityHistogramId::kRoomMemberCount), members_before + 1);
  EXPECT_EQ(Total(*stats, QualityHistogramId::kBraskCPUUsagRate), cpu_before + 1);
  EXPECT_EQ(stats->Record()->audioSampleCount, samples_before);
}

TEST(SessionStatsTest, TheEnginesFiguresArePackedIntoTheAudioReport) {
  SessionWithEngine s;
  AudioStatInfo& stat = s.engine->stat;
  stat.expected = 50;
  stat.received = 47;
  stat.arq_extra = 3;
  stat.fourth_word = 4;
  stat.arq_value = 120;
  stat.recv_bit_rate = 24;
  stat.jitter = 17;
  stat.score1 = 41;
  stat.score2 = 39;
  stat.send_bit_rate = 0;
  stat.send_packet_bit_rate = 29;
  // Values 1 to 10; only their low bits reach the packed word.
  stat.engine_info = {0xF5, 0xF1, 0xF2, 0xF6, 0xF1, 0xF0, 700, 800, 0xF3, 1000};
  AudioStatInfo::StreamEntry stream{};
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint32_t>(100 + i);
  stat.streams = {stream, stream};

  AVScopePtr<ZUNQualityStatistics> stats = Stats();
  ASSERT_TRUE(stats);
  const int32_t samples_before = stats->Record()->audioSampleCount;
  const uint32_t delay_before = Total(*stats, QualityHistogramId::kAudioLinkDelay);
  const uint32_t jitter_before = Total(*stats, QualityHistogramId::kAudioJitter);
  const uint32_t send_ms_before = stats->Record()->sendEnabledMs;
  const uint32_t recv_ms_before = stats->Record()->recvEnabledMs;

  s.main.Run([&] {
    s.session->CreateMediaEngine();
    AVScopePtr<CZUNAudioLogic> audio;
    ASSERT_TRUE(s.session->QueryAudioLogic(&audio));
    audio->EnableRecv(true);

    // Send switch off: the status bit and send state 3.
    Cs0x115_0x116::tagDataSend off;
    s.session->OnHelloStat(nullptr, &off);
    EXPECT_EQ(off.status & kStatusNotSending, kStatusNotSending);
    ASSERT_TRUE(off.audio);
    EXPECT_EQ(off.audio->leading[7], 3u);

    audio->EnableSend(true);
    Cs0x115_0x116::tagDataSend on;
    s.session->OnHelloStat(nullptr, &on);
    EXPECT_EQ(on.status & kStatusNotSending, 0);
    ASSERT_TRUE(on.audio);
    const tagAudioReportState& r = *on.audio;
    EXPECT_EQ(r.leading[7], 1u);
    const uint32_t leading[] = {50, 47, 3, 4, 120, 24, 17, 1, 41, 39};
    for (size_t i = 0; i < std::size(leading); ++i) EXPECT_EQ(r.leading[i], leading[i]) << i;
    EXPECT_EQ(r.further[0], 0u);
    EXPECT_EQ(r.further[1], 29u);
    // bit 0 = v2&1, bit 1 = v5&1, bit 2 = v6&1, bits 3-4 = v3&3, 5-7 = v1&7, 8-10 = v4&7,
    // 11-13 = v9&7.
    const uint32_t flags = 1u | 1u << 1 | 0u << 2 | 2u << 3 | 5u << 5 | 6u << 8 | 3u << 11;
    EXPECT_EQ(r.further[2], flags);
    EXPECT_EQ(r.further[3], 700u);
    EXPECT_EQ(r.further[4], 800u);
    EXPECT_EQ(r.further[5], 1000u);
    // One report entry per stream: its first eighteen words, the rest zero.
    ASSERT_EQ(r.channels.size(), 2u);
    for (size_t i = 0; i < r.channels[1].size(); ++i) {
      EXPECT_EQ(r.channels[1][i], i < 18 ? 100 + i : 0u) << i;
    }
  });

  // Each hello with an audio logic is one audio sample with its round trip and jitter, and
  // 2000 ms of each switch that was on.
  EXPECT_EQ(stats->Record()->audioSampleCount, samples_before + 2);
  EXPECT_EQ(Total(*stats, QualityHistogramId::kAudioLinkDelay), delay_before + 2);
  EXPECT_EQ(Total(*stats, QualityHistogramId::kAudioJitter), jitter_before + 2);
  EXPECT_EQ(stats->Record()->sendEnabledMs, send_ms_before + 2000);
  EXPECT_EQ(stats->Record()->recvEnabledMs, recv_ms_before + 4000);
}

// The road of the engine's audio bit rates from the hello into the node report: the report
// states the mean rate of the hellos that had one, as the engine gave it.
TEST(SessionStatsTest, TheHellosAudioBitRatesReachTheNodeReportAsTheEngineGaveThem) {
  SessionWithEngine s;
  nsvyra::av::AVQualityReport& node = nsvyra::av::AVQualityReport::GetInstance();
  node.ResetByType(2);
  s.main.Run([&] {
    s.session->CreateMediaEngine();
    AVScopePtr<CZUNAudioLogic> audio;
    ASSERT_TRUE(s.session->QueryAudioLogic(&audio));
    struct Rates {
      uint32_t send, recv;
    } hellos[] = {{24, 30}, {32, 0}, {0, 34}};
    for (const Rates& r : hellos) {
      s.engine->stat.send_bit_rate = r.send;
      s.engine->stat.recv_bit_rate = r.recv;
      Cs0x115_0x116::tagDataSend hello;
      s.session->OnHelloStat(nullptr, &hello);
    }
  });
  nsvyra::av::plinth::node::report::node_report report;
  node.ConvertPBQuality(&report);
  EXPECT_EQ(report.audio_send.audiosendbitrate, 28u);  // (24 + 32) / 2
  EXPECT_EQ(report.audio_recv.audiorcvbitrate, 32u);   // (30 + 34) / 2
  // 2000 ms of activity for each hello with a rate.
  EXPECT_EQ(report.audio_send.audiosndtotalenctime, 4000u);
  EXPECT_EQ(report.audio_recv.audiorcvtotaldectime, 4000u);
  node.ResetByType(2);
}

TEST(SessionStatsTest, ClosingWritesTheLossWordsAndTheSevenQualityWords) {
  SessionWithEngine s;
  s.engine->small[2] = 31;
  s.engine->small[3] = 32;
  // Value 1 in bits 48 to 55 down to value 7 in bits 0 to 7.
  s.engine->histograms[0] = 0x01020304050607ull;
  s.engine->histograms[1] = 0x11121314151617ull;
  AVScopePtr<ZUNQualityStatistics> stats = Stats();
  ASSERT_TRUE(stats);
  s.main.Run([&] {
    s.session->CreateMediaEngine();
    s.session->ZUNQuality_SetAudioStat();
  });
  auto record = stats->Record();
  EXPECT_EQ(record->audioBasic[1], 31u);
  EXPECT_EQ(record->audioBasic[2], 32u);
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(record->audioQualityRate[i], (i + 1) * 256 + 0x11 + i) << i;
  }
}

}  // namespace
