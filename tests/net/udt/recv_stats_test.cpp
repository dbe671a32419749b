/*
 * Feeds hand-built packets to the receiver and checks the loss and traffic figures it reports,
 * after testing the sequence window by itself. A packet carries two numberings, and each loss test
 * skips values in one while the other runs on, so a figure drawn from the wrong one would show no
 * loss. Rates are in ten-thousandths: 1000 means 10 %.
 */
#include <gtest/gtest.h>

#include "net/udt/receive/seq_window.h"
#include "net/udt/receive/udt_recv.h"
#include "recv_harness.h"

namespace {

using udtsim::MediaPacket;
using udtsim::RecvHarness;

constexpr uint64_t kUin = 7;

// The media time follows seq at 20 ms a packet, so seq 5 gives 100100.
MediaPacket Audio(uint32_t seq, uint32_t frame_seq) {
  MediaPacket m;
  m.uin = kUin;
  m.seq = seq;
  m.frame_seq = frame_seq;
  m.media_ts = 100000 + 20 * seq;
  return m;
}

TEST(UdtSeqWindow, LatePacketsFillTheirGapsAndLongJumpsRestart) {
  SeqWindow w;
  // 3 and 4 are missing side by side and make one gap, not two.
  for (uint32_t s : {1u, 2u, 5u}) w.Add(s);
  EXPECT_EQ(w.gap_count(), 1u);
  for (uint32_t s : {3u, 4u}) w.Add(s);
  EXPECT_EQ(w.highest(), 5u);
  EXPECT_EQ(w.received(), 5u);
  EXPECT_EQ(w.gap_count(), 0u);
  w.Add(3);  // already counted
  EXPECT_EQ(w.received(), 5u);

  // A jump of 2001 starts the window over: the old figures move to the previous ones, and 2006
  // itself counts as packet 1.
  w.Add(5 + 2001);
  EXPECT_EQ(w.previous_highest(), 5u);
  EXPECT_EQ(w.previous_received(), 5u);
  EXPECT_EQ(w.highest(), 1u);
  EXPECT_EQ(w.received(), 1u);
  w.Add(5 + 2001 - 150);  // behind the new base: ignored
  EXPECT_EQ(w.received(), 1u);
}

TEST(UdtRecvStats, DownlinkLossComesFromTheHeaderSequence) {
  RecvHarness h;
  uint32_t seq = 0;
  for (uint32_t frame_seq = 100; frame_seq < 200; ++frame_seq) {
    // Drops 103, 113 and so on up to 193 while seq has no gap: 10 * 10000 / 100 = 1000.
    if (frame_seq % 10 == 3) continue;
    h.Receive(Audio(++seq, frame_seq));
  }
  uint32_t total = 0, received = 0, bytes = 0, first = 0;
  h.recv.GetDownPacketRecvInfo(&total, &received, &bytes, &first);
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(received, 90u);
  EXPECT_EQ(bytes, 90u * 89);
  EXPECT_EQ(h.recv.down_loss(), 1000u);
  // Nothing since: an empty interval that leaves the loss rate as it was.
  h.recv.GetDownPacketRecvInfo(&total, &received, &bytes, &first);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(h.recv.down_loss(), 1000u);
  uint32_t summary[5] = {};
  h.recv.GetRecvSummary(summary);
  EXPECT_EQ(summary[1], 1000u);  // maximum
  EXPECT_EQ(summary[2], 1000u);  // minimum
  EXPECT_EQ(summary[3], 0u);     // last
}

TEST(UdtRecvStats, ReceiveLossCountsTheOutputSequence) {
  RecvHarness h;
  h.recv.SetRoomState(3);
  uint32_t frame_seq = 0;
  // 100 packets, every tenth missing, 20 ms apart.
  for (uint32_t s = 1; s <= 100; ++s) {
    // frame_seq advances only for packets handed over, so the header sequence shows no loss here.
    if (s % 10 != 5) h.Receive(Audio(s, ++frame_seq));
    h.Run(20);
  }
  h.Run(6000);
  uint32_t rate = 0, total = 0, received = 0, per_event = 0;
  h.recv.GetRecvLossInfo(&rate, &total, &received, &per_event);
  EXPECT_GT(total, 0u);
  EXPECT_EQ(rate, (total - received) * 10000 / total);
  EXPECT_NEAR(rate, 1000, 150);
  EXPECT_EQ(per_event, 100u);  // one packet per loss event
}

TEST(UdtRecvStats, QuietChannelsGoWhileTheTimelineRuns) {
  RecvHarness h;
  h.recv.SetRoomState(3);
  h.Receive(Audio(1, 1));
  MediaPacket video = Audio(1, 2);
  video.sub_type = 2;
  video.media_type = 2;
  video.frame_type = 1;
  video.media_ts = 110000;  // ten seconds ahead: stays queued
  h.Receive(video);
  h.Run(600);
  UinRecvStat stats[4];
  ASSERT_EQ(h.recv.GetUinRecvStats(stats, 4), 2u);
  EXPECT_EQ(stats[0].sub_type, 1u);
  EXPECT_EQ(stats[0].total_recv, 1u);
  EXPECT_EQ(stats[1].sub_type, 2u);
  EXPECT_EQ(h.recv.GetUinRecvStats(stats, 1), 1u);
  // About 7.1 s in all, too short for the timeline to cover the ten seconds to the video packet.
  h.Run(6500);
  // The audio channel is empty and quiet: gone. The video one still holds its packet.
  EXPECT_EQ(h.recv.FindChannelForTest(kUin, 1), nullptr);
  EXPECT_NE(h.recv.FindChannelForTest(kUin, 2), nullptr);
  EXPECT_NE(h.recv.FindInfoForTest(kUin), nullptr);
  uint32_t summary[5] = {};
  h.recv.GetRecvSummary(summary);
  EXPECT_EQ(summary[0], 1u);
  EXPECT_EQ(summary[4], 1u);
  EXPECT_EQ(h.sink.removed.size(), 1u);
}

}  // namespace
