/*
 * Feeds quality samples through their writers and checks what comes out, first on a single
 * AVStatItem and then on a whole AVQualityReport. The fixture tests write samples, convert them
 * into a node_report and look at values, field presence and log lines. Presence matters as much as
 * value, because a section without usable samples is left out while the audio and sync sections go
 * out even when empty. The accumulators run on the fixture's manual clock and log, so a test
 * decides when a channel stalls and can count the messages. ResetByType empties one group of
 * figures: type 1 the send, receive and decode figures, type 2 the audio and sync ones.
 */
#include "services/reports/quality_accumulators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "report_test_support.h"

namespace nsvyra::av {
namespace {

namespace pb = plinth::node::report;

TEST(AVStatItem, EachKindAddsAndReadsItsOwnWay) {
  struct Case {
    AVStatKind kind;
    // Value multiplies by the scale before it divides: 30 * 10000 / 4 is 75000, whereas dividing
    // first would give 7 * 10000 = 70000. The divisor matters to kSum, which yields 0 without one;
    // the means divide by their own sample counts.
    uint64_t divisor, scale, expected;
  } cases[] = {
      {AVStatKind::kMean, 0, 1, 10},           // (0 + 10 + 20) / 3
      {AVStatKind::kMean, 0, 8, 80},           // scaled before dividing
      {AVStatKind::kSum, 0, 1, 0},             // no divisor
      {AVStatKind::kSum, 4, 1, 7},             // 30 / 4
      {AVStatKind::kSum, 4, 10000, 75000},     //
      {AVStatKind::kMeanOfNonZero, 0, 1, 15},  // the zero is not counted
      {AVStatKind::kLast, 0, 1, 20},
      {AVStatKind::kTotal, 0, 1, 30},
      {AVStatKind::kHistogram, 0, 1, 0},
      {AVStatKind::kDuration, 0, 1, 0},
  };
  for (const Case& c : cases) {
    AVStatItem item(c.kind);
    // The leading zero tells the two means apart, 30 / 3 = 10 against 30 / 2 = 15, and the closing
    // 20 is what kLast must return.
    for (uint32_t sample : {0u, 10u, 20u}) item.Add(sample);
    EXPECT_EQ(item.Value(c.divisor, c.scale, 0), c.expected) << static_cast<int>(c.kind);
    EXPECT_EQ(item.last_sample(), 20u);
  }

  // A mean without samples must read 0 rather than divide by its count of zero.
  AVStatItem empty(AVStatKind::kMean);
  EXPECT_EQ(empty.Value(0, 1, 0), 0u);

  AVStatItem duration(AVStatKind::kDuration);
  duration.CloseInterval(500);  // none open
  duration.StartInterval(1000);
  // An interval still open counts up to the time passed in, 1300 - 1000 = 300. Once it is closed
  // at 1400 the total stays at 400, whatever time is passed.
  EXPECT_EQ(duration.Value(0, 1, 1300), 300u);
  duration.CloseInterval(1400);
  EXPECT_EQ(duration.Value(0, 1, 9999), 400u);

  AVStatItem histogram(AVStatKind::kHistogram);
  for (uint32_t sample : {0u, 0u, 3u, 7u, 8u}) histogram.Add(sample);  // 8 is ignored
  // Byte n holds the percentage of samples equal to n. The ignored 8 is not in the total either,
  // so two zeros of four samples give 50 (0x32) in byte 0, and bytes 3 and 7 hold 25 (0x19) each.
  EXPECT_EQ(histogram.Distribution(), 0x1900000019000032u);
  EXPECT_EQ(AVStatItem(AVStatKind::kHistogram).Distribution(), 0u);
}

class QualityAccumulatorsTest : public reporttest::ReportFixture {
 protected:
  // The base class builds clock and log before this member and destroys them after it, so both
  // outlive the accumulators that use them.
  QualityAccumulatorsTest() : quality(clock, log) {}

  // Each call fills a new message, so a field found present was set by this conversion and not
  // left over from an earlier one.
  pb::node_report Convert() {
    pb::node_report m;
    quality.ConvertPBQuality(&m);
    return m;
  }

  AVQualityReport quality;
};

TEST_F(QualityAccumulatorsTest, SendFiguresCountOnlyWhileDataIsSent) {
  // Had this sample been kept, it would pull the mean round-trip time checked below away from 100.
  quality.AddChannelSample(kSendAvgRtt, 500);  // before any speed: dropped
  EXPECT_FALSE(Convert().HasField(pb::kVideoSendInfoField));
  quality.AddChannelSample(kSendTotalSpeed, 0);
  quality.AddChannelSample(kSendAvgRtt, 400);                 // the last speed is 0: dropped
  EXPECT_FALSE(Convert().HasField(pb::kVideoSendInfoField));  // a speed of 0 reports nothing
  quality.AddChannelSample(kSendTotalSpeed, 10);
  quality.AddChannelSample(kSendAvgRtt, 80);
  quality.AddChannelSample(kSendTotalSpeed, 20);
  quality.AddChannelSample(kSendAvgRtt, 120);
  quality.AddChannelSample(9, 1);  // no such statistic

  const pb::node_report m = Convert();
  ASSERT_TRUE(m.HasField(pb::kVideoSendInfoField));
  ASSERT_TRUE(m.video_send.HasField(1));
  const pb::udt_send_info& s = m.video_send.udt_send;
  // The zero speed is left out of the mean: (10 + 20) / 2 = 15, where counting it would give 10.
  // The round-trip time is likewise (80 + 120) / 2 = 100, from the two samples that followed a
  // non-zero speed.
  EXPECT_EQ(s.sendtotalspeed, 15u);
  EXPECT_EQ(s.sendavgrtt, 100u);
  EXPECT_EQ(s.sendlossrateraw, 0u);
  EXPECT_TRUE(s.HasField(9));
  EXPECT_NE(LogText().find("=AH=, ReportUDTSend sendlossrateraw:0, sendlossrateresend:0, "
                           "sendresendrate:0, sendavgrtt:100,"),
            std::string::npos);
}

TEST_F(QualityAccumulatorsTest, ReceiveFiguresGoPerMemberAndChannel) {
  quality.SetRecvReportValue(7, 2, kRecvTotalPkg, 40);
  quality.SetRecvReportValue(7, 2, kRecvLossRateRaw, 30);
  quality.SetRecvReportValue(7, 2, kRecvLossRateRaw, 50);
  // One sample packs two delays, the maximum in the high 16 bits and the minimum in the low 16.
  // The log line checked at the end shows them apart as 300 and 20.
  quality.SetRecvReportValue(7, 2, kRecvP2PDelay, (300u << 16) | 20);
  quality.SetRecvReportValue(7, 0, kRecvTotalPkg, 0);  // reported as a line only
  // Member 5 is written after member 7 but must come first in the message.
  quality.SetRecvReportValue(5, 1, kRecvTotalPkg, 9);
  quality.SetEnterReportValue(5, 1, kEnterIFrameElapseRecv, 33);
  // A channel or data type out of range is dropped with a log line naming both arguments, and adds
  // no channel to the member.
  quality.SetRecvReportValue(5, 4, kRecvTotalPkg, 9);  // no channel type 4
  quality.SetEnterReportValue(5, 0, 4, 9);             // no data type 4

  const pb::node_report m = Convert();
  ASSERT_EQ(m.video_recv.size(), 2);
  const pb::video_recv_info& first = m.video_recv[0];  // ascending member ids
  EXPECT_EQ(first.shortid, 5u);
  ASSERT_EQ(first.channels.size(), 1);
  EXPECT_EQ(first.channels[0].channeltype, 1u);
  EXPECT_TRUE(first.channels[0].HasField(2));
  EXPECT_EQ(first.channels[0].enter_room.iframeelapserecv, 33u);

  const pb::video_recv_info& second = m.video_recv[1];
  EXPECT_EQ(second.shortid, 7u);
  ASSERT_EQ(second.channels.size(), 1);
  const pb::recv_info_by_channel& channel = second.channels[0];
  EXPECT_EQ(channel.channeltype, 2u);
  EXPECT_FALSE(channel.HasField(2));  // no enter figures for this member
  EXPECT_TRUE(channel.HasField(3));
  // This 40 is the mean of 30 and 50, while the equal TotalPkg below is its single sample.
  EXPECT_EQ(channel.udt_recv.LossRateRaw, 40u);
  EXPECT_EQ(channel.udt_recv.TotalPkg, 40u);
  EXPECT_TRUE(channel.HasField(5));
  EXPECT_TRUE(channel.HasField(6));
  EXPECT_FALSE(channel.HasField(4));

  const std::string text = LogText();
  EXPECT_EQ(Count(text, "ReportUDTRecv uShortId:7, ChnType:0, uTotalPkg=0!!"), 1u);
  EXPECT_NE(text.find("P2PDelayMax:300, P2PDelayMin:20,"), std::string::npos);
  EXPECT_EQ(Count(text, "ChnType 4 or DataType 9 error!"), 1u);
  EXPECT_EQ(Count(text, "ChnType 0 or DataType 4 error!"), 1u);
}

TEST_F(QualityAccumulatorsTest, AudioAndSyncSectionsAreAlwaysThere) {
  Convert();
  // The log keeps growing over the whole test, so this count is taken before the second conversion
  // can add to it.
  EXPECT_EQ(Count(LogText(), "Time len not exist"), 3u);

  quality.AddAudioBitrates(20, 0);
  quality.AddAudioBitrates(31, 0);
  quality.AddTrafficBytes(2000, 0);
  quality.AddTrafficBytes(2000, 0);
  quality.SetSending();
  quality.SetSyncCounters({{1, 1, 0, 0, 0, 0}, 2, 900});
  quality.SetAudioArq({1, 2, 3, 4, 5, 6, 7, 8});
  const pb::node_report m = Convert();
  // (20 + 31) / 2 is cut down to 25. The encode time below is a plain total, 2000 + 2000.
  EXPECT_EQ(m.audio_send.audiosendbitrate, 25u);
  EXPECT_EQ(m.audio_send.sending, 1u);
  EXPECT_EQ(m.audio_send.audiosndtotalenctime, 4000u);
  EXPECT_EQ(m.audio_recv.audiorcvbitrate, 0u);
  EXPECT_TRUE(m.audio_recv.HasField(1));
  // The two low bytes hold 100 each, matching the first two counters, which are the ones set to 1.
  EXPECT_EQ(m.not_sync_time.notsynctimerate, 0x6464u);
  EXPECT_EQ(m.not_sync_time.notsyncduration, 900u);
  EXPECT_EQ(m.audio_arq.AudioArqAvgCostTime, 8u);
  EXPECT_FALSE(m.main_video_inteval.HasField(1));
  EXPECT_TRUE(m.main_video_inteval.HasField(3));
  EXPECT_FALSE(m.HasField(pb::kAvAudioAgcField));
  EXPECT_FALSE(m.HasField(pb::kNtpInfoField));
  EXPECT_EQ(m.video_recv.size(), 0);

  quality.ResetByType(2);
  const pb::node_report reset = Convert();
  EXPECT_EQ(reset.audio_send.audiosendbitrate, 0u);
  EXPECT_EQ(reset.audio_send.sending, 0u);
  EXPECT_EQ(reset.not_sync_time.notsynctimerate, 0u);
  EXPECT_EQ(reset.audio_arq.AudioArqAvgCostTime, 0u);
}

TEST_F(QualityAccumulatorsTest, VideoFiguresFillTheirSectionsWhenFed) {
  quality.AddEncodeSample(1, kEncodeTimeLength, 2000);
  quality.AddEncodeSample(1, kEncodeBitrate, 500);
  quality.AddEncodeSample(1, kEncodeResolution, 2);
  // A channel whose time length is 0 has nothing to divide by, so it gets a log line and no encode
  // entry; that is why one entry is expected.
  quality.AddEncodeSample(2, kEncodeTimeLength, 0);
  quality.SetPkgSendState(1, 3);
  // The first argument picks the side. With 1 the total goes to the encode entry of channel 1;
  // with 0, as further down, it goes to channel 0 of member 9.
  quality.AddIntervalTotal(1, 0, 1, 77);
  // A decode-only member: no receive figures at all.
  quality.AddDecodeSample(9, 0, kDecodeTimeLength, 1000);
  quality.AddDecodeSample(9, 0, kDecodeBitrate, 250);
  quality.AddDecodeSample(9, 0, kDecodeFps, 15);
  quality.AddIntervalTotal(0, 9, 0, 40);

  pb::node_report m = Convert();
  ASSERT_EQ(m.video_send.video_encode.size(), 1);
  const pb::video_encode_info& e = m.video_send.video_encode[0];
  EXPECT_EQ(e.channel_index, 1u);
  EXPECT_EQ(e.encbitrate, 2u);  // 8 * 500 / 2000
  // The resolution is a distribution: the only sample is 2, so byte 2 holds 100 percent (0x64).
  EXPECT_EQ(e.encresolution, 0x640000u);
  EXPECT_EQ(e.sendpkgstatus, 3u);
  EXPECT_EQ(e.enctotalintevaltime, 77u);
  EXPECT_FALSE(m.video_send.HasField(1));  // no send speed
  const std::string text = LogText();
  EXPECT_EQ(Count(text, "Time len not exist"), 1u);
  EXPECT_EQ(Count(text, "Time len is zero"), 1u);

  ASSERT_EQ(m.video_recv.size(), 1);
  ASSERT_EQ(m.video_recv[0].channels.size(), 1);
  const pb::recv_info_by_channel& channel = m.video_recv[0].channels[0];
  EXPECT_EQ(channel.intevalTime, 40u);
  // As for encoding, 8 * 250 / 1000 = 2. The frame rate below goes out as ten times the sample,
  // 150 for 15.
  EXPECT_EQ(channel.video_decode.decbitrate, 2u);
  EXPECT_EQ(channel.video_decode.decfps, 150u);
  EXPECT_EQ(channel.recv_pkg_status, 0u);
}

TEST_F(QualityAccumulatorsTest, ReceivePacketStatesStallWithoutFreshFrames) {
  EXPECT_EQ(quality.GetRecvPkgStatus(3), kRecvPkgStatusNoChannel);
  quality.SetRecvPkgStatus(0);
  EXPECT_EQ(quality.GetRecvPkgStatus(0), kRecvPkgStatusDecoded);
  // The decode time is given in whole wall-clock seconds. The fixture's clock starts on a full
  // second, so no rounding blurs the limit tested next: two seconds without a frame still count as
  // decoded, three as stalled.
  const uint32_t now_s = static_cast<uint32_t>(clock.WallMs() / 1000);
  quality.SetDecodeSuccessTime(false, now_s);
  clock.Advance(2000);
  EXPECT_EQ(quality.GetRecvPkgStatus(0), kRecvPkgStatusDecoded);
  clock.Advance(1000);
  EXPECT_EQ(quality.GetRecvPkgStatus(0), kRecvPkgStatusStalled);
  quality.SetRecvPkgStatus(0);  // a stalled channel stays stalled
  EXPECT_EQ(quality.GetRecvPkgStatus(0), kRecvPkgStatusStalled);
  // The sub stream has its own time, not yet set.
  quality.SetRecvPkgStatus(2);
  EXPECT_EQ(quality.GetRecvPkgStatus(2), kRecvPkgStatusDecoded);
}

TEST_F(QualityAccumulatorsTest, AnEntryEmptiesTheAccumulators) {
  quality.AddChannelSample(kSendTotalSpeed, 10);
  // This member and the decode-only member 9 would each bring the receive section into the report,
  // so its absence shows that both sets of figures were emptied.
  quality.SetRecvReportValue(7, 0, kRecvTotalPkg, 4);
  quality.AddDecodeSample(9, 0, kDecodeTimeLength, 1000);
  quality.ResetByType(1);
  quality.ResetByType(3);  // no such type
  const pb::node_report m = Convert();
  EXPECT_FALSE(m.HasField(pb::kVideoSendInfoField));
  EXPECT_FALSE(m.HasField(pb::kVideoRecvInfoField));
}

class QualityAccumulatorsThreadedTest : public QualityAccumulatorsTest {};

// The interleaving differs from run to run, so no figure is compared; each message only has to
// serialize while two threads write and this one converts and resets.
TEST_F(QualityAccumulatorsThreadedTest, WritersAndTheConversionShareTheFigures) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  writers.emplace_back([&] {
    for (uint32_t i = 0; !stop; ++i) {
      // The speed goes in first on each pass, because samples that follow a missing or zero speed
      // are dropped and would exercise little.
      quality.AddChannelSample(kSendTotalSpeed, 100);
      quality.AddChannelSample(i % kSendStatCount, i);
      // The remainder keeps the channel type within 0 to 3, the accepted range.
      quality.SetRecvReportValue(i % 5, i % 4, kRecvTotalPkg, i + 1);
      quality.CountSentStream();
    }
  });
  writers.emplace_back([&] {
    while (!stop) {
      quality.AddAudioBitrates(24, 30);
      quality.AddTrafficBytes(2000, 2000);
      quality.SetReceiving();
    }
  });
  for (int round = 0; round < 50; ++round) {
    pb::node_report m;
    quality.ConvertPBQuality(&m);
    std::string bytes;
    // A fatal assertion here would leave the function with the writers still running, and
    // destroying a joinable std::thread ends the program.
    EXPECT_TRUE(m.SerializeToString(&bytes));
    if (round % 10 == 0) {
      quality.ResetByType(1);
      quality.ResetByType(2);
    }
  }
  // The writers loop until they see this flag, so it must be set before the joins.
  stop = true;
  for (std::thread& t : writers) t.join();
}

}  // namespace
}  // namespace nsvyra::av
