/*
 * Feeds packets to the receiver and checks what it queues, drops, delivers and forgets, along with
 * its rules for taking parameters. Receive only puts a packet on a waiting list; Run or RunOnce
 * lets the receiver work through it, so a test has to call one of them before it looks at channels
 * or at the sink. Room state 3 is set where a test needs packets to come out.
 */
#include "net/udt/receive/udt_recv.h"

#include <gtest/gtest.h>

#include "recv_harness.h"

namespace {

using udtsim::MediaPacket;
using udtsim::RecvHarness;

constexpr uint64_t kUin = 7;

MediaPacket Audio(uint32_t seq, uint32_t ts_base = 500000) {
  MediaPacket m;
  m.uin = kUin;
  m.seq = seq;
  m.frame_seq = 1000 + seq;
  m.media_ts = ts_base + 20 * seq;
  return m;
}

TEST(UdtRecvTick, ExtendsTheSixteenBitTickAcrossItsWrap) {
  TickExtendEntry e;
  EXPECT_EQ(e.Extend(65000), 65000u);
  // 100 is far below 65000, so the tick has wrapped: 100 + 65536 = 65636. The late 65100 must not
  // gain a wrap, while 20000 does: 20000 + 65536 = 85536.
  EXPECT_EQ(e.Extend(100), 65636u);
  EXPECT_EQ(e.Extend(65100), 65100u);  // late, from before the wrap
  EXPECT_EQ(e.Extend(20000), 85536u);
  EXPECT_EQ(e.tsSwitch, 0);
}

TEST(UdtRecvPacketInfo, ReadsTheStreamHeaderOnlyWhenItIsThere) {
  MediaPacket m = Audio(1);
  m.media_type = 2;
  m.frame_type = 1;
  auto raw = udtsim::RawFor(m, 0);
  UDTPkgInfo info;
  ASSERT_EQ(ReadStreamHeaderInfo(raw.get(), &info), 1u);
  EXPECT_EQ(info.kind, 12);
  EXPECT_EQ(info.media_ts, m.media_ts);  // little-endian on the wire
  EXPECT_EQ(info.media_type, 2);
  EXPECT_EQ(info.frame_type, 1);

  // Five bytes of body are not a stream header.
  auto short_frame = MakeRef<UDTCodecBaseDecode_V2>();
  short_frame->body.Assign(std::vector<uint8_t>{1, 2, 3, 4, 5});
  auto short_raw = MakeRef<UDTRecvRawData>(short_frame);
  // The 99 set below is a mark: a refused read must leave the record as it was.
  UDTPkgInfo untouched;
  untouched.media_ts = 99;
  EXPECT_EQ(ReadStreamHeaderInfo(short_raw.get(), &untouched), kNoPacketInfo);
  EXPECT_EQ(untouched.media_ts, 99u);
  auto sent = MakeRef<UDTSendRawData>();
  EXPECT_EQ(ReadStreamHeaderInfo(sent.get(), &untouched), kNoPacketInfo);
}

TEST(UdtRecv, DropsASecondCopy) {
  RecvHarness h;
  h.Receive(Audio(1));
  h.Receive(Audio(1));
  h.Run(10);
  const stUinDataBuf* c = h.recv.FindChannelForTest(kUin, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pkts.size(), 1u);
  // The second copy is counted as received but not queued.
  EXPECT_EQ(c->TotalRecv, 2u);
}

TEST(UdtRecv, AcceptsASequenceAgainOnceItsSeenRecordAgedOut) {
  RecvHarness h;
  h.recv.SetRoomState(3);
  h.Receive(Audio(1));
  h.Run(600);  // out after the 500 ms start wait
  ASSERT_EQ(h.DeliveredSeqs(), std::vector<uint32_t>{1});
  h.Receive(Audio(1));
  h.Run(10);
  EXPECT_EQ(h.DeliveredSeqs(), std::vector<uint32_t>{1});  // within 6000 ms: a duplicate
  h.Run(6000);
  h.Receive(Audio(2));  // ages the record of 1 out
  h.Receive(Audio(1));
  h.Run(100);
  // These are 1, 2 and the repeat of 1, let in because packet 2 came before it.
  EXPECT_EQ(h.sink.delivered.size(), 3u);
}

TEST(UdtRecv, ForcesTheRoomStateAfterOneAndAHalfSeconds) {
  RecvHarness h;
  h.Receive(Audio(1));
  h.Run(1500);
  h.Receive(Audio(2));
  h.Run(10);
  // Packet 2 came 1500 ms after the first and has not forced the state; after packet 3, 20 ms
  // later, it is 3.
  EXPECT_EQ(h.recv.room_state(), 0u);
  h.Run(10);
  h.Receive(Audio(3));
  h.Run(10);
  EXPECT_EQ(h.recv.room_state(), 3u);
}

TEST(UdtRecvParams, AppliesTheBlockWithItsDefaultsAndMarkers) {
  RecvHarness h;
  UDTRecvParams p;
  p.TimelineDeltaMax = 900;
  p.TimelineDelta = 1200;    // above the block's maximum: that maximum is not taken
  // The high byte is the fast factor and the low byte the slow one: fast 0, slow 3.
  p.BufStepFactor = 0x0003;  // a zero fast factor would divide by zero: the default stays
  p.BufExWaitFactor = 0x00000064;
  h.recv.UDTSetRecvParams(&p);
  EXPECT_EQ(h.recv.timeline_delta_max(), 6000u);
  EXPECT_EQ(h.recv.timeline_delta(), 1200u);  // not above the maximum in force
  EXPECT_EQ(h.recv.buf_fast_factor(), 12u);
  EXPECT_EQ(h.recv.buf_slow_factor(), 3u);
  p.TimelineDelta = 7000;
  p.TimelineDeltaMax = 0;
  // A zero slow factor brings back the default 8, not the 3 set before. The delta of 7000 exceeds
  // the 6000 in force, so 1200 stays.
  p.BufStepFactor = 0x0500;
  h.recv.UDTSetRecvParams(&p);
  EXPECT_EQ(h.recv.timeline_delta(), 1200u);
  EXPECT_EQ(h.recv.buf_fast_factor(), 5u);
  EXPECT_EQ(h.recv.buf_slow_factor(), 8u);

  UDTRecvParams low{};
  low.Mode = 1;
  low.TimelineDeltaMax = 3000;
  low.TimelineDelta = 400;
  low.ResendCtrl = 0xFFFF;
  low.BufExWaitFactor = 0xFFFFFFFF;
  low.BufStepFactor = 0xFFFF;
  low.RequestInterval = 60;
  h.recv.UDTSetRecvParams(&low);
  EXPECT_EQ(h.recv.timeline_delta_max(), 3000u);
  EXPECT_EQ(h.recv.timeline_delta(), 400u);
  EXPECT_EQ(h.recv.out_delay(), 500u);  // tested with the mode before the call
  EXPECT_EQ(h.recv.request_interval(), 100u);
  EXPECT_EQ(h.recv.buf_fast_factor(), 12u);
  // The same block again: the first call stored low-delay mode, and only a call that finds it
  // stored shortens the output delay.
  h.recv.UDTSetRecvParams(&low);
  EXPECT_EQ(h.recv.out_delay(), 100u);  // now in low-delay mode
}

TEST(UdtRecv, ClearingAllVideoKeepsAudio) {
  RecvHarness h;
  h.Receive(Audio(1));
  MediaPacket video = Audio(1);
  video.sub_type = 2;
  video.media_type = 2;
  h.Receive(video);
  // User 8 has video only, so clearing takes its info too, while kUin keeps its info through its
  // audio channel.
  video.uin = 8;
  h.Receive(video);
  h.Run(10);
  h.recv.ClearRecvChn(0, 255);
  h.Run(10);
  EXPECT_NE(h.recv.FindChannelForTest(kUin, 1), nullptr);
  EXPECT_EQ(h.recv.FindChannelForTest(kUin, 2), nullptr);
  EXPECT_EQ(h.recv.FindChannelForTest(8, 2), nullptr);
  EXPECT_EQ(h.recv.FindInfoForTest(8), nullptr);  // its last channel went
  EXPECT_NE(h.recv.FindInfoForTest(kUin), nullptr);
  EXPECT_EQ(h.sink.removed.size(), 2u);
  uint32_t summary[5] = {};
  h.recv.GetRecvSummary(summary);
  EXPECT_EQ(summary[0], 1u);
}

// A thread that does not come round loses packets beyond the waiting list's limit, and takes
// packets in again once it has emptied the list.
TEST(UdtRecv, PacketsBeyondTheWaitingLimitAreDropped) {
  RecvHarness h;
  constexpr uint32_t kLimit = CZUNUdtRecv::kMaxIncomingPackets;
  for (uint32_t seq = 1; seq <= kLimit + 3; ++seq) h.Receive(Audio(seq));
  h.recv.RunOnce();
  const stUinDataBuf* c = h.recv.FindChannelForTest(kUin, 1);
  ASSERT_NE(c, nullptr);
  // Packets refused at the full list do not reach the channel's count.
  EXPECT_EQ(c->TotalRecv, kLimit);
  EXPECT_EQ(c->pkts.rbegin()->first, kLimit) << "the first ones are kept";
  h.Receive(Audio(kLimit + 4));
  h.recv.RunOnce();
  EXPECT_EQ(c->TotalRecv, kLimit + 1);
}

TEST(UdtRecv, StoppedReceiverDropsWhatArrives) {
  RecvHarness h;
  h.recv.Stop();
  h.Receive(Audio(1));
  h.recv.RunOnce();
  EXPECT_EQ(h.recv.FindChannelForTest(kUin, 1), nullptr);
  // Filled with 9 so that a zero must have been written by the call.
  uint32_t total = 9, received = 9, bytes = 9, first = 9;
  h.recv.GetDownPacketRecvInfo(&total, &received, &bytes, &first);
  EXPECT_EQ(received, 0u);
}

}  // namespace
