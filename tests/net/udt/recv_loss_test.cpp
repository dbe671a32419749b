/*
 * Checks how the receiver notices missing packets, when it asks for them again and when it leaves
 * them alone. Each receiver test feeds a RecvHarness packets with a hole in their sequence, runs
 * passes on the virtual clock, and then compares the requests caught by the sink with the state of
 * the channel. The packet behind a hole carries the bookkeeping: how many are missing before it
 * and how often they were asked for. The resend gate is also tested on its own, as a plain
 * function of limits and loss rates.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "net/udt/receive/resend_gate.h"
#include "net/udt/receive/udt_recv.h"
#include "recv_harness.h"

namespace {

using udtsim::MediaPacket;
using udtsim::RecvHarness;

constexpr uint64_t kUin = 7;

// Media time follows the sequence at 20 ms a packet, so a hole in one is a hole in the other:
// packet 14 has media time 500280. The frame sequence is kept 1000 higher than the counter, so
// mixing up the two would show.
MediaPacket Packet(uint32_t seq, uint8_t sub_type = 1, uint8_t frame_type = 0) {
  MediaPacket m;
  m.uin = kUin;
  m.sub_type = sub_type;
  m.media_type = sub_type == 1 ? 1 : 2;
  m.frame_type = frame_type;
  m.seq = seq;
  m.frame_seq = 1000 + seq;
  m.media_ts = 500000 + 20 * seq;
  return m;
}

// Needs a pass to have put the packet into its channel, and the packet to be still queued there:
// the channel pointer is not checked, and at() throws for an unknown sequence.
uint32_t PreLost(const RecvHarness& h, uint32_t seq, uint8_t sub_type = 1) {
  return h.recv.FindChannelForTest(kUin, sub_type)->pkts.at(seq).preLost;
}

UDTRecvParams WithMaxResend(uint16_t max_resend) {
  UDTRecvParams p = udtsim::DefaultParams();
  p.MaxResendCnt = max_resend;
  return p;
}

TEST(UdtRecvLoss, AsksForAGapOnceThePacketBehindItIsOlderThanTheJitter) {
  RecvHarness h;
  for (uint32_t s : {10u, 11u, 14u}) h.Receive(Packet(s));
  // One pass is enough to count the hole: 14 - 11 - 1 = 2.
  h.Run(10);
  EXPECT_EQ(PreLost(h, 14), 2u);
  EXPECT_EQ(PreLost(h, 11), 0u);
  h.Run(60);
  ASSERT_EQ(h.sink.requests.size(), 1u);
  EXPECT_EQ(h.sink.RequestedSeqs(), (std::vector<uint32_t>{12, 13}));
  EXPECT_EQ(h.sink.requests[0][0].uin, kUin);
  EXPECT_EQ(h.sink.requests[0][0].sub_type, 1);
  // The two counts differ on purpose: reqCnt grows once for the batch, while requests holds an
  // entry for each missing sequence.
  EXPECT_EQ(h.recv.FindChannelForTest(kUin, 1)->pkts.at(14).reqCnt, 1u);
  EXPECT_EQ(h.recv.FindChannelForTest(kUin, 1)->requests.size(), 2u);
}

TEST(UdtRecvLoss, GivesAGapUpAtTheResendLimitAndCountsTheFailures) {
  RecvHarness h;
  const UDTRecvParams once = WithMaxResend(1);
  h.recv.UDTSetRecvParams(&once);
  for (uint32_t s : {10u, 11u, 14u}) h.Receive(Packet(s));
  h.Run(70);
  ASSERT_EQ(h.sink.RequestedSeqs(), (std::vector<uint32_t>{12, 13}));
  h.Run(200);
  EXPECT_EQ(h.sink.requests.size(), 1u);  // not asked again
  EXPECT_EQ(h.recv.FindChannelForTest(kUin, 1)->pkts.at(14).reqCnt, 1u);
  // Nothing ever answers the request, so after this long run both 12 and 13 count as failed,
  // although they went out in a single request.
  h.Run(12000);
  const stUinDataBuf* c = h.recv.FindChannelForTest(kUin, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->TotalReqFail, 2u);
}

TEST(UdtRecvLoss, ALatePacketMovesTheGapBeforeIt) {
  RecvHarness h;
  for (uint32_t s : {10u, 11u, 14u}) h.Receive(Packet(s));
  h.Run(10);
  ASSERT_EQ(PreLost(h, 14), 2u);
  // Packet 13 splits the hole: 14 now follows directly on 13, and 13 takes over what is left, 13 -
  // 11 - 1 = 1.
  h.Receive(Packet(13));
  h.Run(10);
  EXPECT_EQ(PreLost(h, 14), 0u);
  EXPECT_EQ(PreLost(h, 13), 1u);  // 12 still missing
}

TEST(UdtRecvLoss, AGapOfThreeHundredStaysVisibleAndIsAskedForInPart) {
  RecvHarness h;
  h.Receive(Packet(10));
  // 300 packets are missing between 10 and 311. Wrapped to eight bits that would read as 44, a gap
  // that looks believable.
  MediaPacket far = Packet(311);
  far.media_ts = Packet(10).media_ts + 20;  // sent right after, so no jitter to wait for
  h.Receive(far);
  h.Run(10);
  EXPECT_EQ(PreLost(h, 311), 255u);  // saturated, not wrapped to a small count
  h.Run(60);
  std::vector<uint32_t> expected;
  for (uint32_t s = 301; s < 311; ++s) expected.push_back(s);
  EXPECT_EQ(h.sink.RequestedSeqs(), expected);  // an implausible gap: the last 10
}

TEST(UdtRecvLoss, RequestsStopWhenTheyAreSwitchedOff) {
  RecvHarness h;
  h.recv.UDTEnableReGetPkg(false);
  for (uint32_t s : {10u, 11u, 14u}) h.Receive(Packet(s));
  h.Run(500);
  EXPECT_TRUE(h.sink.requests.empty());
  const UDTRecvParams none = WithMaxResend(0);
  // A second harness keeps the two switches apart: here requests are still enabled, and the limit
  // of 0 alone has to stop them.
  RecvHarness closed;
  closed.recv.UDTSetRecvParams(&none);
  for (uint32_t s : {10u, 11u, 14u}) closed.Receive(Packet(s));
  closed.Run(500);
  EXPECT_TRUE(closed.sink.requests.empty());
}

TEST(UdtRecvLoss, IFramePacketsAskForTheirFrameAtOnce) {
  RecvHarness h;
  // One I frame of five packets; its third is missing.
  for (uint32_t s = 20; s < 25; ++s) {
    UDTPkgInfo layout;
    layout.pkg_idx = static_cast<uint8_t>(s - 20);
    layout.total_pkg_cnt = 5;
    h.sink.layouts[s] = layout;
    // The layout is stored for 22 as well, but the packet itself is held back.
    if (s != 22) h.Receive(Packet(s, 2, 0));
  }
  // A single pass must bring the request, where the audio gaps above are given 70 ms. Packets 23
  // and 24 both lie behind the hole, yet 22 is asked for once.
  h.Run(10);
  EXPECT_EQ(h.sink.RequestedSeqs(), std::vector<uint32_t>{22});
  EXPECT_EQ(h.recv.FindChannelForTest(kUin, 2)->pkts.at(23).frmLost, 1u);
}

TEST(UdtRecvLoss, ResendGate) {
  // The floor is in whole percent and both loss rates are in hundredths of a percent, so a floor
  // of 5 is met by a down_loss of 500. In the third case 1 % + 5 % is far below 90 %, yet the gate
  // stays closed: a low downlink loss decides before the sum is looked at.
  struct Case {
    uint32_t max_resend, min_loss_percent, down_loss, receive_loss;
    bool open;
  };
  const Case cases[] = {
      {0, 0, 5000, 5000, false},  // no resends allowed
      {3, 0, 0, 0, true},         // no floor
      {3, 5, 100, 9000, false},   // the downlink barely loses
      {3, 5, 300, 900, true},     // 3 % + 5 % <= 9 %
      {3, 5, 300, 700, false},    // 3 % + 5 % > 7 %
      {3, 5, 500, 0, true},       // at the floor
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UdtResendGateOpen(c.max_resend, c.min_loss_percent, c.down_loss, c.receive_loss),
              c.open)
        << c.max_resend << " " << c.min_loss_percent << " " << c.down_loss << " " << c.receive_loss;
  }
}

// In speed mode a video packet whose frame the FEC packets can still rebuild asks for nothing;
// the same loss without FEC asks for the missing packet, and for nothing else.
TEST(UdtRecvLoss, SpeedModeLeavesToFecTheLossesItCanRepair) {
  for (const uint8_t fec : {uint8_t{0}, uint8_t{2}}) {
    RecvHarness h;
    UDTRecvParams p = WithMaxResend(3);
    p.Mode = kModeSpeed;
    h.recv.UDTSetRecvParams(&p);
    for (uint32_t s = 10; s < 16; ++s) {
      UDTPkgInfo layout{};
      layout.pkg_idx = static_cast<uint16_t>(s - 10);
      layout.total_pkg_cnt = 4;
      layout.fec_n = fec;
      layout.frm_idx = 1;
      layout.gop_idx = 1;
      h.sink.layouts[s] = layout;
    }
    // Packet 12 is lost. With two FEC packets, five of the six arrive, and four are enough to
    // rebuild the frame.
    for (uint32_t s : {10u, 11u, 13u, 14u, 15u}) h.Receive(Packet(s, 2, 0));
    h.Run(200);
    if (fec == 0) {
      const std::vector<uint32_t> asked = h.sink.RequestedSeqs();
      EXPECT_FALSE(asked.empty());
      // The same packet may be asked for more than once within 200 ms, so the check is that every
      // entry is 12. An empty list would pass that too, hence the check before it.
      EXPECT_EQ(std::count(asked.begin(), asked.end(), 12u), static_cast<long>(asked.size()));
    } else {
      EXPECT_TRUE(h.sink.requests.empty()) << "fec " << int{fec};
    }
  }
}
}  // namespace
