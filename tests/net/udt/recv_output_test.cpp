#include <gtest/gtest.h>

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
  UDTRecvParams small;  // a small buffer, so that the difference fits in it
  small.TimelineDeltaMax = 6000;
  small.TimelineDelta = 100;
  small.ResendCtrl = 0xFFFF;
  small.BufExWaitFactor = 0xFFFFFFFF;
  small.BufStepFactor = 0xFFFF;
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
    UDTRecvParams p;
    p.TimelineDeltaMax = 6000;
    p.TimelineDelta = 1000;
    p.MaxResendCnt = max_resend;
    p.ResendCtrl = 0xFFFF;
    p.BufExWaitFactor = 0xFFFFFFFF;
    p.BufStepFactor = 0xFFFF;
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

}  // namespace
