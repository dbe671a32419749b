#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "net/udt/receive/udt_recv.h"
#include "recv_harness.h"

namespace {

using udtsim::MediaPacket;
using udtsim::RecvHarness;

constexpr uint64_t kUin = 7;

MediaPacket Packet(uint32_t seq, uint8_t sub_type, uint32_t media_ts, uint8_t frame_type = 0) {
  MediaPacket m;
  m.uin = kUin;
  m.sub_type = sub_type;
  m.media_type = sub_type == 1 ? 1 : 2;
  m.frame_type = frame_type;
  m.seq = seq;
  m.frame_seq = seq;
  m.media_ts = media_ts;
  return m;
}

size_t DeliveredOf(const RecvHarness& h, uint8_t sub_type) {
  size_t n = 0;
  for (const udtsim::Delivered& d : h.sink.delivered) n += d.sub_type == sub_type;
  return n;
}

void SetMode(RecvHarness& h, uint16_t mode) {
  const UDTRecvParams p = udtsim::DefaultParams(mode);
  h.recv.UDTSetRecvParams(&p);
}

// Main video, one packet a frame every 40 ms from `first_ts`, the first frame an I frame.
void ReceiveGop(RecvHarness& h, uint8_t gop, uint32_t first_seq, uint32_t first_ts,
                uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t seq = first_seq + i;
    UDTPkgInfo layout;
    layout.total_pkg_cnt = 1;
    layout.frm_idx = static_cast<uint8_t>(i);
    layout.gop_idx = gop;
    h.sink.layouts[seq] = layout;
    h.Receive(Packet(seq, 2, first_ts + 40 * i, i == 0 ? 0 : 1));
  }
}

TEST(UdtRecvOutput, AnIFrameAtTheHeadStartsVideoAndItsAudioAtOnce) {
  RecvHarness h;
  h.recv.SetRoomState(3);
  h.Receive(Packet(1, 2, 100000, /*I frame*/ 0));
  h.Receive(Packet(1, 1, 100000));
  h.Run(20);
  EXPECT_EQ(DeliveredOf(h, 2), 1u);
  EXPECT_EQ(DeliveredOf(h, 1), 1u);

  // Without an I frame both wait 500 ms.
  RecvHarness p;
  p.recv.SetRoomState(3);
  p.Receive(Packet(1, 2, 100000, /*P frame*/ 1));
  p.Receive(Packet(1, 1, 100000));
  p.Run(500);
  EXPECT_TRUE(p.sink.delivered.empty());
  p.Run(20);
  EXPECT_EQ(p.sink.delivered.size(), 2u);
}

TEST(UdtRecvOutput, AudioFromBeforeTheFirstVideoIsDropped) {
  RecvHarness h;
  h.recv.SetRoomState(3);
  h.Receive(Packet(1, 2, 100040, 0));
  h.Run(10);  // video out at 100040
  h.Receive(Packet(1, 1, 100000));
  h.Receive(Packet(2, 1, 100020));
  h.Receive(Packet(3, 1, 100040));
  h.Run(30);
  std::vector<uint32_t> audio;
  for (const udtsim::Delivered& d : h.sink.delivered) {
    if (d.sub_type == 1) audio.push_back(d.seq);
  }
  EXPECT_EQ(audio, std::vector<uint32_t>{3});
}

TEST(UdtRecvOutput, SyncDifferencesMoveTheOffsetOneMillisecondAtATime) {
  RecvHarness h;
  UDTRecvParams small =
      udtsim::DefaultParams();  // a small buffer, so that the difference fits in it
  small.TimelineDelta = 100;
  h.recv.UDTSetRecvParams(&small);
  h.recv.SetRoomState(3);
  uint32_t seq = 0;
  auto feed = [&](uint32_t ms) {
    for (uint32_t i = 0; i < ms; i += 20) {
      ++seq;
      h.Receive(Packet(seq, 1, 100000 + 20 * seq));
      h.Run(20);
    }
  };
  feed(10000);
  ASSERT_LT(h.recv.FindInfoForTest(kUin)->DataLen, 300u);
  h.recv.SetSyncDiff(kUin, 300, 0, 0);
  feed(40);
  const stUinDataBuf* audio = h.recv.FindChannelForTest(kUin, 1);
  EXPECT_GT(audio->tarSync, 280);
  feed(20000);
  EXPECT_EQ(audio->tarSync, 50);  // it stops 50 short
  EXPECT_EQ(audio->sync, 250);

  // A pause holds the target at 0 and walks the offset back.
  h.recv.PauseSyncAdjust(kUin);
  feed(10000);
  EXPECT_EQ(audio->tarSync, 0);
  EXPECT_EQ(audio->sync, 0);
}

TEST(UdtRecvOutput, AClosedResendGateKeepsNoHistory) {
  for (uint16_t max_resend : {uint16_t{0}, uint16_t{65535}}) {
    RecvHarness h;
    UDTRecvParams p = udtsim::DefaultParams();
    p.MaxResendCnt = max_resend;
    h.recv.UDTSetRecvParams(&p);
    h.recv.SetRoomState(3);
    h.Receive(Packet(1, 1, 100000));
    for (int pass = 0; pass < 100 && h.sink.delivered.empty(); ++pass) h.Run(10);
    ASSERT_EQ(h.sink.delivered.size(), 1u);
    EXPECT_EQ(h.recv.FindChannelForTest(kUin, 1)->history.size(), max_resend ? 1u : 0u);
  }
}

TEST(UdtRecvOutput, DirectAudioBypassesTheChannels) {
  RecvHarness h;
  UDTRecvParams p;
  p.TimelineDeltaMax = 6000;
  p.TimelineDelta = 1000;
  p.Mode = 8;
  h.recv.UDTSetRecvParams(&p);
  h.Receive(Packet(1, 1, 100000));
  h.Run(10);
  EXPECT_EQ(h.sink.delivered.size(), 1u);
  EXPECT_EQ(h.recv.FindChannelForTest(kUin, 1), nullptr);
}

TEST(UdtRecvOutput, OnlyPlainLowDelayFlushesTheFirstGop) {
  struct Case {
    uint16_t mode;
    size_t out_at_once;
  };
  // Low delay alone; neither low delay nor speed; with speed; with the opt-out bit.
  for (const Case c : {Case{1, 11}, Case{0, 1}, Case{1 | 4, 1}, Case{1 | 64, 1}}) {
    SCOPED_TRACE(c.mode);
    RecvHarness h;
    SetMode(h, c.mode);
    h.recv.SetRoomState(3);
    ReceiveGop(h, 0, 1, 100000, 11);
    h.Run(10);
    EXPECT_EQ(DeliveredOf(h, 2), c.out_at_once);
    EXPECT_EQ(h.recv.FindInfoForTest(kUin)->LinkMicQuickOut, c.out_at_once > 1 ? 1u : 0u);
  }
}

TEST(UdtRecvOutput, TheSecondGopEndsTheQuickStartAndPacesFromTheEarliestHead) {
  for (const bool with_audio : {false, true}) {
    SCOPED_TRACE(with_audio);
    RecvHarness h;
    SetMode(h, 1);
    h.recv.SetRoomState(3);
    ReceiveGop(h, 0, 1, 100000, 11);  // 100000 .. 100400
    h.Run(10);
    const stUinDataInfo* info = h.recv.FindInfoForTest(kUin);
    ASSERT_EQ(DeliveredOf(h, 2), 11u);  // far ahead of the clock, yet all out in one pass
    EXPECT_EQ(info->LinkMicQuickOut, 1u);
    EXPECT_EQ(info->TimelineOut, 100400u);

    if (with_audio) {
      for (uint32_t i = 0; i < 30; ++i) h.Receive(Packet(101 + i, 1, 100600 + 20 * i));
    }
    ReceiveGop(h, 1, 12, 101000, 10);  // 101000 .. 101360
    h.Run(10);
    const uint64_t reset_at = h.manual.NowMs();
    const uint32_t reset_to = with_audio ? 100600 : 101000;
    EXPECT_EQ(info->LinkMicQuickOut, 2u);
    EXPECT_EQ(info->TimelineOut, reset_to);
    EXPECT_EQ(DeliveredOf(h, 2), with_audio ? 11u : 12u);
    EXPECT_EQ(DeliveredOf(h, 1), 0u);

    // From here on every packet waits for the clock: none of the second GOP is flushed.
    h.Run(1000);
    ASSERT_EQ(DeliveredOf(h, 2), 21u);
    ASSERT_EQ(DeliveredOf(h, 1), with_audio ? 30u : 0u);
    for (const udtsim::Delivered& d : h.sink.delivered) {
      if (d.media_ts < reset_to) continue;
      const int64_t due = static_cast<int64_t>(reset_at) + (d.media_ts - reset_to);
      EXPECT_NEAR(static_cast<double>(d.at_ms), static_cast<double>(due), 20.0)
          << "sub type " << int{d.sub_type} << " seq " << d.seq;
    }
  }
}

TEST(UdtRecvOutput, AQuickStartStillOnAfter1500MsIsEndedByTheNextPacket) {
  struct Case {
    uint8_t trigger;  // the channel whose late packet ends the quick start
    std::vector<std::pair<uint8_t, uint32_t>> heads;
    uint32_t timeline;
  };
  const Case cases[] = {
      // Audio looks at main, small and sub video in turn and takes the earliest.
      {1, {{1, 100300}, {2, 100200}, {3, 100100}, {7, 100150}}, 100100},
      {1, {{1, 100300}, {2, 100100}, {3, 100200}, {7, 100050}}, 100050},
      // Video looks at audio only.
      {2, {{1, 100150}, {2, 100200}, {3, 100100}}, 100150},
      // A stream that is neither audio nor video keeps its own head.
      {6, {{1, 100050}, {2, 100300}, {6, 100250}}, 100250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.trigger});
    RecvHarness h;
    SetMode(h, 1);  // the room is not entered: all stays queued until the rule enters it
    for (const auto& [sub_type, ts] : c.heads) h.Receive(Packet(1, sub_type, ts));
    h.Run(10);
    const stUinDataInfo* info = h.recv.FindInfoForTest(kUin);
    ASSERT_EQ(info->LinkMicQuickOut, 1u);
    const uint32_t trigger_ts =
        h.recv.FindChannelForTest(kUin, c.trigger)->pkts.begin()->second.meTS;

    h.Run(1490);
    h.Receive(Packet(2, c.trigger, trigger_ts + 20, 1));
    h.Run(10);  // handled 1500 ms after the channel's start: not yet
    EXPECT_EQ(info->LinkMicQuickOut, 1u);
    EXPECT_EQ(info->TimelineOut, 0u);
    EXPECT_TRUE(h.sink.delivered.empty());

    h.Receive(Packet(3, c.trigger, trigger_ts + 40, 1));
    h.Run(10);
    EXPECT_EQ(info->LinkMicQuickOut, 2u);
    EXPECT_EQ(info->TimelineOut, c.timeline);
  }
}

}  // namespace
