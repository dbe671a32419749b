#include "net/udt/send/congestion.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/udt/inside_param.h"
#include "net/udt/send/cubic.h"
#include "net/udt/send/pkg_stat.h"
#include "net/udt/send/rtt_estimator.h"
#include "platform/os/clock.h"
#include "send_harness.h"

namespace {

using udtsim::SendHarness;

constexpr uint8_t kAudio = 1;
constexpr uint8_t kVideo = 2;

// The controller alone, with a sender that records its calls.
struct ControllerHarness : IZUNCongestionCallBack {
  ControllerHarness()
      : ticks(manual),
        callback(registry, manual),
        controller(this, &rtt, nullptr, registry, UdtClock(ticks)) {}

  bool CheckSendDataAndLoss(uint32_t budget) override {
    budgets.push_back(budget);
    return true;
  }
  void OnCheckResend() override { ++resend_checks; }
  void SetDoubleSendFlag(uint8_t flag) override { double_flags.push_back(flag); }

  // Offers `n` video candidates from `first` on; answers how many may go.
  uint32_t Offer(uint32_t first, uint32_t n, uint8_t sub_type = kVideo) {
    std::vector<UdtSendCandidate> candidates;
    for (uint32_t i = 0; i < n; ++i) candidates.push_back({first + i, sub_type});
    uint32_t accepted = 0;
    controller.SendData_GetNext(candidates, &accepted);
    return accepted;
  }

  ManualClock manual{1000000};
  ClockTickCount ticks;
  CUDTInsideParam registry;
  CZUNInsideParam callback;
  CZUNRTT rtt;
  CZUNCongestion controller;
  std::vector<uint32_t> budgets;
  int resend_checks = 0;
  std::vector<uint8_t> double_flags;
};

TEST(UdtCongestion, TwelveVideoPacketsFlyBeforeTheFirstAckAudioAlways) {
  ControllerHarness h;
  h.controller.Start();
  EXPECT_EQ(h.controller.available(), 12);
  EXPECT_EQ(h.Offer(1, 20), 12u);
  EXPECT_EQ(h.controller.available(), 0);
  EXPECT_EQ(h.Offer(100, 5), 0u);
  EXPECT_EQ(h.Offer(200, 5, kAudio), 0u);  // a full window stops before the walk ...
  h.controller.RecvAck_Congestion(3, kVideo, 0);
  EXPECT_EQ(h.controller.available(), 1);
  std::vector<UdtSendCandidate> mixed = {
      {300, kAudio}, {301, kAudio}, {302, kVideo}, {303, kVideo}, {304, kAudio}};
  uint32_t accepted = 0;
  h.controller.SendData_GetNext(mixed, &accepted);
  EXPECT_EQ(accepted, 3u);  // ... otherwise audio goes with the video that fits
}

TEST(UdtCongestion, WindowLimitsFollowPacketRateAndRtt) {
  // 100 video packets a second at 100 ms: cwnd0 = 11. The base loss rate starts at 10000, so
  // the divisor is its floor 5000: MaxCwnd 44, MinCwnd 11.
  ControllerHarness h;
  h.rtt.AddRTT(100);
  h.controller.ChangeCwndLimit(100);
  EXPECT_EQ(h.controller.max_cwnd(), 44u);
  EXPECT_EQ(h.controller.min_cwnd(), 11u);
  // A quieter second lowers the packet-rate maximum by 5 only when 20 below it.
  h.controller.ChangeCwndLimit(90);
  EXPECT_EQ(h.controller.max_cwnd(), 44u);
  h.controller.ChangeCwndLimit(50);
  EXPECT_EQ(h.controller.max_cwnd(), 40u);  // 95 packets: cwnd0 10
}

TEST(UdtCongestion, CalmGrowsByTheFirstStepAndALossPeriodShrinksByTheDownFactor) {
  SendHarness h;
  h.sender.Start();
  CZUNCongestion& c = h.sender.congestion();
  const auto all = [](uint32_t) { return true; };
  // A calm first second: every video packet acknowledged 20 ms after it left.
  uint32_t seq = 1;
  std::vector<uint32_t> windows;
  for (int ms = 0; ms < 1600; ms += 20) {
    h.Save(seq++, kVideo);
    h.Run(20);
    h.AckNewlySent(all);
    if (windows.empty() || windows.back() != c.cwnd()) windows.push_back(c.cwnd());
  }
  ASSERT_GE(windows.size(), 2u);
  EXPECT_EQ(windows[0], 12u);
  EXPECT_EQ(windows[1], 14u);  // cwnd10 120 + 20
  // Then every other packet is lost: once the smoothed loss passes the threshold, a check
  // keeps 80 % of the window.
  uint32_t before = c.cwnd();
  bool shrank = false;
  for (int ms = 0; ms < 3000 && !shrank; ms += 20) {
    before = c.cwnd();
    h.Save(seq++, kVideo);
    h.Save(seq++, kVideo);
    h.Run(20);
    h.AckNewlySent([](uint32_t s) { return s % 2 == 0; });
    shrank = c.cwnd() < before;
  }
  ASSERT_TRUE(shrank);
  EXPECT_EQ(c.cwnd(), std::max<uint32_t>(before * 80 / 100, c.min_cwnd()));
}

TEST(UdtCongestion, AFullWindowWithoutAcksProbesWithOnePacket) {
  SendHarness h;
  h.sender.Start();
  for (uint32_t s = 1; s <= 30; ++s) h.Save(s, kVideo);
  h.Run(90);  // budgets of 6, 3, 2 and 1
  ASSERT_EQ(h.room.sent.size(), 12u);
  ASSERT_EQ(h.sender.congestion().available(), 0);
  h.Run(100);  // one check tick without an ACK
  EXPECT_EQ(h.room.sent.size(), 13u);
  EXPECT_EQ(h.sender.congestion().cwnd(), 12u);
}

TEST(UdtCongestion, DoubleSendSwitchesAfterFifteenChecksOfHighOrLowLoss) {
  SendHarness h;
  h.sender.Start();
  CZUNCongestion& c = h.sender.congestion();
  uint32_t seq = 1;
  int checks = 0;
  // Every other packet lost: each check sees a loss rate far above 3 %.
  while (c.double_send_flag() && checks < 40) {
    h.Save(seq++, kVideo);
    h.Save(seq++, kVideo);
    h.Run(201);
    h.AckNewlySent([](uint32_t s) { return s % 2 == 0; });
    ++checks;
  }
  EXPECT_FALSE(c.double_send_flag());
  EXPECT_GE(checks, 15);
  // Then nothing is lost: back on after 15 calm checks, once the window has forgotten.
  checks = 0;
  while (!c.double_send_flag() && checks < 100) {
    h.Save(seq++, kVideo);
    h.Run(201);
    h.AckNewlySent([](uint32_t) { return true; });
    ++checks;
  }
  EXPECT_TRUE(c.double_send_flag());
  EXPECT_GE(checks, 15);
}

TEST(UdtPkgStat, WindowCountsLossAndResendsBeforeRetransmission) {
  ManualClock manual(1000000);
  const ClockTickCount ticks(manual);
  CUDTInsideParam registry;
  CZUNPkgStat stat(registry, UdtClock(ticks));
  // 100 packets, 5 never acknowledged, 10 resends.
  const uint32_t now = UdtClock(ticks).Now();
  for (uint32_t s = 1000; s < 1100; ++s) {
    if (s % 20 == 7) continue;
    stat.RecvPkg(s, now);
  }
  for (uint32_t s = 1000; s < 1010; ++s) stat.RequestResend(s);
  UdtLossRates rates;
  EXPECT_EQ(stat.GetBeforeARQLossRate(rates, now), 1363u);
  EXPECT_EQ(rates.min_lr, 1363u);  // within the first second both follow the rate
  EXPECT_EQ(stat.results().total, 100u);
  EXPECT_EQ(stat.results().lost, 5u);
  EXPECT_TRUE(registry.GetUDTModeFlag() == false);

  // After the first second the rate is smoothed by a quarter.
  manual.Advance(1500);
  EXPECT_EQ(stat.GetBeforeARQLossRate(rates, now), 1363u * 3 / 4 + 1363u / 4);
}

TEST(UdtPkgStat, ResetsFarAheadAndLearnsDisorderFromLateAcks) {
  ManualClock manual(1000000);
  const ClockTickCount ticks(manual);
  CUDTInsideParam registry;
  CZUNPkgStat stat(registry, UdtClock(ticks));
  stat.RecvPkg(10, 5000);
  EXPECT_EQ(stat.base(), 10u);
  stat.RecvPkg(12, 5040);
  manual.Advance(30);
  stat.RecvPkg(11, 5020);  // 30 ms after the newest, sent 20 ms before it
  EXPECT_EQ(stat.disorder_tick(), 50u);
  stat.RecvPkg(11, 5020);
  stat.RecvPkg(13, 5200);  // moves the counted part of the window past the others
  stat.UpdateStat();
  EXPECT_EQ(stat.results().duplicates, 1u);
  EXPECT_EQ(stat.results().late, 1u);
  stat.RecvPkg(13 + 501, 6000);  // more than 500 ahead of the newest
  EXPECT_EQ(stat.base(), 514u);
  EXPECT_EQ(stat.highest(), 0u);

  // Packets the sender gave up beyond the window count as lost.
  stat.SetLastRemoved(521);
  stat.UpdateStat();
  EXPECT_EQ(stat.results().lost, 7u);
  EXPECT_EQ(stat.base(), 522u);
}

TEST(UdtCubic, GrowsBackTowardsTheLastMaximumAndSurvivesLongEpochs) {
  ManualClock manual(1000000);
  const ClockTickCount ticks(manual);
  net::Cubic cubic{UdtClock(ticks)};
  cubic.OnLoss(30);
  // K = cbrt(5363471355 x 10) = 3771 (1/1024 s): the curve is flat around 30 at t = K.
  EXPECT_LT(cubic.CongestionWindowAfterAck(20, 0), 30u);
  EXPECT_EQ(cubic.time_to_origin(), 3771u);
  manual.Advance(3771 * 1000 / 1024);
  EXPECT_EQ(cubic.CongestionWindowAfterAck(21, 0), 30u);
  // Days into an epoch the cube is far beyond 64 bits; the window only grows.
  uint64_t last = 0;
  for (int hour = 1; hour <= 48; ++hour) {
    manual.Advance(3600 * 1000);
    const uint64_t w = cubic.CongestionWindowAfterAck(22 + hour, 0);
    EXPECT_GE(w, last);
    last = w;
  }
  EXPECT_GT(last, 1000000u);
}

}  // namespace
