#include "net/udt/send/udt_send.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "send_harness.h"

namespace {

using udtsim::SendHarness;

constexpr uint8_t kAudio = 1;
constexpr uint8_t kVideo = 2;

size_t CountOf(const std::vector<uint32_t>& v, uint32_t x) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), x));
}

TEST(UdtSendParams, ClampsWhatTheServerSends) {
  struct Case {
    const char* what;
    UDTSendParams in;
    uint16_t period, resend_min, resend_max, rtt_delta, max_resend, timer_resend, calc;
  };
  UDTSendParams zeros{};
  zeros.wQueuePeriod = zeros.wResendMin = zeros.wResendMax = zeros.wRTTDelta = 0;
  zeros.wMaxResendCnt = zeros.wTimerResendCnt = zeros.wCalcSendLossTime = 0;
  zeros.wRTTFactor = 7;
  UDTSendParams speed_zeros = zeros;
  speed_zeros.wUdtMode = 4;
  UDTSendParams given = zeros;
  given.wQueuePeriod = 1000;
  given.wResendMin = 300;
  given.wResendMax = 3000;
  given.wRTTDelta = 20;
  given.wMaxResendCnt = 3;
  UDTSendParams speed_given = given;
  speed_given.wUdtMode = 4;
  const Case cases[] = {
      {"zeros", zeros, 2000, 50, 2000, 0, 5, 10, 2000},
      {"speed mode zeros", speed_zeros, 2000, 50, 2000, 0, 0, 10, 2000},
      {"given", given, 2000, 300, 3000, 20, 3, 10, 2000},
      {"speed mode given", speed_given, 1000, 300, 3000, 20, 3, 10, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendHarness h;
    h.sender.UDTSetSendParams(c.in);
    const UDTSendParams p = h.sender.params();
    EXPECT_EQ(p.wQueuePeriod, c.period);
    EXPECT_EQ(p.wResendMin, c.resend_min);
    EXPECT_EQ(p.wResendMax, c.resend_max);
    EXPECT_EQ(p.wRTTDelta, c.rtt_delta);
    EXPECT_EQ(p.wMaxResendCnt, c.max_resend);
    EXPECT_EQ(p.wTimerResendCnt, c.timer_resend);
    EXPECT_EQ(p.wCalcSendLossTime, c.calc);
    EXPECT_EQ(p.wRTTFactor, 2);  // whatever the server says
    EXPECT_EQ(h.sender.rtt().deviation_factor(), 2u);
    EXPECT_EQ(h.registry.udt_mode(), c.in.wUdtMode);
  }
}

TEST(UdtSend, StartRegistersAndStopWithdrawsTheCounters) {
  SendHarness h;
  h.sender.Start();
  EXPECT_TRUE(h.room.timers.Armed(1001));
  EXPECT_EQ(h.room.timers.Period(1003), 20u);
  EXPECT_EQ(h.room.timers.Period(1004), 100u);
  h.Save(1, kAudio);
  h.Run(100);
  uint32_t kbps = 0, pps = 0;
  h.registry.GetTotalSendSpeed(&kbps, &pps);
  EXPECT_GT(kbps, 0u);
  h.sender.Stop();
  EXPECT_FALSE(h.room.timers.Armed(1001));
  EXPECT_FALSE(h.room.timers.Armed(1003));
  EXPECT_EQ(h.sender.queue_size(), 0u);
  EXPECT_EQ(h.sender.resend_time(), 200u);
  h.registry.GetTotalSendSpeed(&kbps, &pps);
  EXPECT_EQ(kbps, 0u);
}

TEST(UdtSend, WithoutCongestionControlTheCallerSendsAndNothingIsResent) {
  SendHarness h;
  h.sender.Start();
  h.sender.UDTEnableCongestion(0);
  EXPECT_TRUE(h.Save(1, kAudio));
  h.Run(3000);
  EXPECT_TRUE(h.room.sent.empty());
  EXPECT_FALSE(h.sender.UDTSaveRawData(nullptr, 0, 2, kAudio));
}

TEST(UdtSend, FirstAckMeasuresTheSlowestPacketOfTheBatch) {
  SendHarness h;
  h.sender.Start();
  h.Save(1, kAudio);
  h.Run(20);  // sent by the 20 ms budget
  h.Save(2, kAudio);
  h.Run(20);
  ASSERT_EQ(h.room.SentSequences(), (std::vector<uint32_t>{1, 2}));
  h.Run(40);
  h.Ack({2, 1});
  EXPECT_EQ(h.sender.rtt().rtt(), 60u);  // packet 1 went out 60 ms ago
  // RTO 60 + delta 150, within [200, 2000].
  EXPECT_EQ(h.sender.resend_time(), 210u);
  EXPECT_EQ(h.sender.queue_size(), 0u);
}

TEST(UdtSend, ResendsUntilTheCountIsUsedUpThenGivesThePacketUp) {
  SendHarness h;
  h.sender.Start();
  h.Save(1, kAudio);
  h.Run(20);
  // Never acknowledged: resent every resend time (1100 ms before any sample) ...
  h.Run(1100);
  EXPECT_EQ(CountOf(h.room.SentSequences(), 1), 2u);
  // ... until the queue period of 2000 ms after the first send removes it.
  h.Run(1000);
  EXPECT_EQ(h.sender.queue_size(), 0u);
  EXPECT_EQ(CountOf(h.room.SentSequences(), 1), 2u);

  // With a short resend time the count runs out first: five resends, then 1.5 resend times.
  SendHarness fast;
  fast.sender.Start();
  fast.Save(9, kAudio);
  fast.Run(20);
  fast.Run(60);
  fast.Ack({9});  // a first sample of 60 ms: resend time 210
  fast.Save(10, kAudio);
  while (fast.sender.queue_size() > 0) fast.Run(1);
  const std::vector<uint64_t> times = fast.room.TimesOf(10);
  ASSERT_EQ(times.size(), 6u);
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 210u);
    EXPECT_LT(times[i] - times[i - 1], 230u);  // the checks run every 20 ms
  }
  const uint64_t gone_after = fast.manual.NowMs() - times.back();
  EXPECT_GT(gone_after, 315u);
  EXPECT_LE(gone_after, 335u);
}

TEST(UdtSend, ResentPacketsMeasureOnlyWhenTheLastSampleIsOld) {
  SendHarness h;
  h.sender.Start();
  h.Save(1, kAudio);
  h.Run(20);
  h.Run(80);
  h.Ack({1});
  EXPECT_EQ(h.sender.rtt().rtt(), 80u);
  h.Save(2, kAudio);
  h.Run(20);
  h.Run(300);  // resent after 230 ms
  h.Ack({2});
  EXPECT_EQ(h.sender.rtt().rtt(), 80u);  // resent, and the last sample is 340 ms old
  h.Save(3, kAudio);
  h.Run(20);
  h.Run(1000);
  h.Ack({3});
  EXPECT_NE(h.sender.rtt().rtt(), 80u);  // resent too, but the last sample is over 1 s old
}

TEST(UdtSend, AcknowledgementsWithoutSamplesRaiseTheResendTime) {
  SendHarness h;
  h.sender.Start();
  h.Save(1, kAudio);
  h.Run(20);
  h.Run(50);
  h.Ack({1});
  uint32_t previous = h.sender.resend_time();
  // ACKs of sequences long gone: each one after 2 s adds a sample 200 ms above the base.
  for (int i = 0; i < 20; ++i) {
    h.Run(2001);
    h.Ack({1});
    EXPECT_GE(h.sender.resend_time(), previous);
    previous = h.sender.resend_time();
  }
  EXPECT_EQ(h.sender.resend_time(), 2000u);
}

TEST(UdtSend, LossRateCountsAcksOfGonePacketsAndPacketsNeverSent) {
  SendHarness h;
  h.sender.Start();
  h.sender.UDTEnableResend(0);
  for (uint32_t s = 1; s <= 4; ++s) h.Save(s, kAudio);
  h.Run(20);
  h.Run(2100);    // all four expired from the queue unacknowledged
  h.Ack({1, 2});  // still counted as received
  h.Run(2000);
  uint32_t rate = 0, counted = 0, acked = 0, flag = 0;
  h.sender.GetSendLossInfo(&rate, &counted, &acked, &flag);
  EXPECT_EQ(counted, 4u);
  EXPECT_EQ(acked, 2u);
  EXPECT_EQ(rate, 5000u);
  EXPECT_EQ(flag, 100u);

  // A packet that expires before it was ever sent is lost. Without timers nothing sends it.
  SendHarness unsent;
  unsent.Save(7, kAudio);
  unsent.Run(7001);
  unsent.sender.OnCheckResend();
  unsent.Run(2000);
  unsent.sender.CheckSendDataAndLoss(1);
  unsent.sender.GetSendLossInfo(&rate, &counted, &acked, &flag);
  EXPECT_EQ(counted, 1u);
  EXPECT_EQ(rate, 10000u);
}

TEST(UdtSend, SendChecksCloserThanTenMillisecondsSendNothing) {
  SendHarness h;
  h.sender.Start();
  h.Save(1, kAudio);
  EXPECT_NE(h.sender.CheckSendData(1), 0xFFFFFFFFu);
  h.Save(2, kAudio);
  h.Run(0);
  EXPECT_EQ(h.sender.CheckSendData(1), 0xFFFFFFFFu);
  EXPECT_EQ(h.room.SentSequences(), (std::vector<uint32_t>{1}));
}

TEST(UdtSend, ExpiryAndResendTimesHoldAcrossTheClockWrap) {
  for (uint32_t before_wrap : {1u, 500u, 1500u, 2500u}) {
    SCOPED_TRACE(before_wrap);
    // The transport clock reads 2^32 - before_wrap now.
    SendHarness h((uint64_t{1} << 32) - before_wrap - 1000000);
    h.sender.Start();
    h.Save(1, kAudio);
    h.Run(20);
    h.Run(1100);
    EXPECT_EQ(CountOf(h.room.SentSequences(), 1), 2u);
    EXPECT_EQ(h.sender.queue_size(), 1u);
    h.Run(850);
    EXPECT_EQ(h.sender.queue_size(), 1u);  // 1950 ms after the first send
    h.Run(100);
    EXPECT_EQ(h.sender.queue_size(), 0u);
  }
}

TEST(UdtSend, DoubleSendsResentAudioInMicrophoneMode) {
  SendHarness h;
  UDTSendParams p;
  p.wUdtMode = 1;
  h.sender.UDTSetSendParams(p);
  h.sender.Start();
  h.Save(1, kAudio);
  h.Run(20);
  h.Run(1100);  // first resend
  h.Run(60);    // two extra copies, 20 ms apart
  EXPECT_EQ(CountOf(h.room.SentSequences(), 1), 4u);
}

}  // namespace
