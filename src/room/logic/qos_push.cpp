#include "room/logic/qos_push.h"

#include <cstring>

namespace Sc0x11B_0x11C {
namespace {

constexpr uint32_t kDefaultTimelineDeltaMs = 1500;

// The value of field `number`, or its default when the push does not carry it.
uint64_t Or(const nsvyra::im::groupvideo::access::UDTParam& p, uint32_t number, uint64_t value,
            uint64_t fallback) {
  return p.HasField(number) ? value : fallback;
}

// A 32-bit word cut to 16 bits: its low byte, and its third byte as the high byte.
uint16_t LowAndThirdByte(uint32_t v) {
  return static_cast<uint16_t>((v & 0xFF) | (((v >> 16) & 0xFF) << 8));
}

}  // namespace

UdtBlocks MakeUdtBlocks(const nsvyra::im::groupvideo::access::UDTParam& p,
                        const tagUDTParamRecord* local) {
  UdtBlocks b;
  b.enabled = p.enable != 0;
  UDTSendParams& s = b.send;
  s.wQueuePeriod = static_cast<uint16_t>(p.sendq);
  s.wResendMin = static_cast<uint16_t>(p.min_resend);
  s.wResendMax = static_cast<uint16_t>(p.max_resend);
  s.wRTTDelta = static_cast<uint16_t>(p.rtt_delta);
  s.wMaxResendCnt = static_cast<uint16_t>(p.max_resend_cnt);
  s.wTimerResendCnt = static_cast<uint16_t>(p.timer_resend_cnt);
  s.wCalcSendLossTime = 0;
  s.bCongestion = Or(p, 12, p.congestion, 1) != 0 ? 1 : 0;
  s.wCwndLossRate = static_cast<uint16_t>(Or(p, 13, p.cwnd_loss_rate, 500));
  s.wCwndLossRateAfterUDT = static_cast<uint16_t>(Or(p, 24, p.cwnd_loss_rate_after_udt, 0) * 100);
  s.wCWndDownFactor = static_cast<uint16_t>(Or(p, 14, p.cwnd_down_factor, 80));
  const uint64_t table = Or(p, 15, p.cwnd_up_table, 0x101040A14ull);
  for (size_t i = 0; i < s.cwndUpSteps.size(); ++i) {
    s.cwndUpSteps[i] = static_cast<uint8_t>(table >> (8 * i));
  }
  s.wCwndMinBase = static_cast<uint16_t>(Or(p, 16, p.cwnd_min, 5));
  s.wCwndMaxBase = static_cast<uint16_t>(Or(p, 17, p.min_cwnd_max, 20));
  s.wRTTFactor = static_cast<uint16_t>(Or(p, 18, p.rto_factor, 4));
  s.wQueueLimit = static_cast<uint16_t>(Or(p, 23, p.congestion_len, 4000));
  s.wUdtMode = static_cast<uint16_t>(p.mode);

  UDTRecvParams& r = b.recv;
  r.TimelineDeltaMax = static_cast<uint16_t>(p.recvq);
  r.FirstReGetTime = static_cast<uint16_t>(p.reget1);
  r.RequestInterval = static_cast<uint16_t>(p.reget2);
  r.GetTimeout = static_cast<uint16_t>(p.get_timeout);
  r.CalcTimer = 0;
  uint32_t timeline = p.min_delay;
  if (timeline == 0) timeline = local ? local->dwTimelineDelta : kDefaultTimelineDeltaMs;
  r.TimelineDelta = static_cast<uint16_t>(timeline);
  r.OutDelay = static_cast<uint16_t>(p.out_delay);
  r.MinDelay = static_cast<uint16_t>(p.min_delay);
  r.Mode = static_cast<uint16_t>(p.mode);
  r.PushGopN = static_cast<uint16_t>(p.push_gop_n);
  r.MaxResendCnt = static_cast<uint16_t>(Or(p, 25, p.recv_max_resend_cnt, 0xFFFFFFFF));
  r.ResendScanTime = static_cast<uint16_t>(p.scan_time);
  r.ResendTimeDelta = static_cast<uint16_t>(p.time_delta);
  r.MinLossOfResend = static_cast<uint16_t>(p.min_loss_resend);
  r.ResendCtrl = LowAndThirdByte(static_cast<uint32_t>(Or(p, 29, p.resend_ctrl, 0xFFFFFFFF)));
  r.CalcTimelineChangeRange = static_cast<uint16_t>(p.change_range);
  r.CalcTimelineChangValue = static_cast<uint16_t>(p.change_val);
  r.BufExtBigDelta = static_cast<uint16_t>(p.ext_big);
  r.BufExtSmallDelta = static_cast<uint16_t>(p.ext_small);
  r.BufJitterFactor = static_cast<uint16_t>(p.jitt_factor);
  r.BufExWaitFactor = static_cast<uint32_t>(Or(p, 35, p.ex_wait_factor, 0xFFFFFFFF));
  r.BufStepFactor = LowAndThirdByte(static_cast<uint32_t>(Or(p, 36, p.step_factor, 0xFFFFFFFF)));
  r.ResetTimelineValue = static_cast<uint16_t>(p.reset_tl_val);
  r.NormalDelay = static_cast<uint16_t>(p.normal_delay);
  r.Reserved = 0;
  return b;
}

bool SameBlocks(const UdtBlocks& a, const UdtBlocks& b) {
  return a.enabled == b.enabled && std::memcmp(&a.send, &b.send, sizeof a.send) == 0 &&
         std::memcmp(&a.recv, &b.recv, sizeof a.recv) == 0;
}

}  // namespace Sc0x11B_0x11C
