/*
 * Translates the push's UDTParam into the transport's send and receive blocks, compares two such
 * results and logs a push. Fields whose absence must differ from a sent zero go through Or, which
 * supplies a default; the rest are copied as they stand, and most values are cut to 16 bits. The
 * functions keep no state, but MakeUdtBlocks and LogUdtParam each spell out the same field numbers
 * and defaults, so a change in one has to be made in the other.
 */
#include "room/logic/qos_push.h"

#include "room/room_log.h"

namespace Sc0x11B_0x11C {
namespace {

constexpr uint32_t kDefaultTimelineDeltaMs = 1500;
constexpr uint64_t kDefaultCwndUpTable = 0x101040A14ull;

// The value of field `number`, or its default when the push does not carry it.
uint64_t Or(const nsvyra::im::groupvideo::access::UDTParam& p, uint32_t number, uint64_t value,
            uint64_t fallback) {
  // Presence decides, not the value: a congestion field sent as 0 stays 0 and turns congestion
  // off, while a missing one becomes 1.
  return p.HasField(number) ? value : fallback;
}

// A 32-bit word cut to 16 bits: its low byte, and its third byte as the high byte.
uint16_t LowAndThirdByte(uint32_t v) {
  // For example 0x00020003 gives 0x0203, and a word of all ones gives 0xFFFF. The second and
  // fourth bytes are lost.
  return static_cast<uint16_t>((v & 0xFF) | (((v >> 16) & 0xFF) << 8));
}

}  // namespace

UdtBlocks MakeUdtBlocks(const nsvyra::im::groupvideo::access::UDTParam& p,
                        const tagUDTParamRecord* local) {
  UdtBlocks b;
  // The flag does not stop the filling below: a push that disables the transport still yields
  // complete blocks, and SameBlocks compares them too.
  b.enabled = p.enable != 0;
  UDTSendParams& s = b.send;
  // The casts keep the low 16 bits and do not clamp, here and below: 70000 would become 4464.
  s.wQueuePeriod = static_cast<uint16_t>(p.sendq);
  s.wResendMin = static_cast<uint16_t>(p.min_resend);
  s.wResendMax = static_cast<uint16_t>(p.max_resend);
  s.wRTTDelta = static_cast<uint16_t>(p.rtt_delta);
  s.wMaxResendCnt = static_cast<uint16_t>(p.max_resend_cnt);
  s.wTimerResendCnt = static_cast<uint16_t>(p.timer_resend_cnt);
  s.wCalcSendLossTime = 0;
  s.bCongestion = Or(p, 12, p.congestion, 1) != 0 ? 1 : 0;
  s.wCwndLossRate = static_cast<uint16_t>(Or(p, 13, p.cwnd_loss_rate, 500));
  // Scaled by 100 before the cut, so 5 is stored as 500; 655 is the largest value that still fits
  // in 16 bits.
  s.wCwndLossRateAfterUDT = static_cast<uint16_t>(Or(p, 24, p.cwnd_loss_rate_after_udt, 0) * 100);
  s.wCWndDownFactor = static_cast<uint16_t>(Or(p, 14, p.cwnd_down_factor, 80));
  const uint64_t table = Or(p, 15, p.cwnd_up_table, kDefaultCwndUpTable);
  for (size_t i = 0; i < s.cwndUpSteps.size(); ++i) {
    // The table is unpacked from its lowest byte upwards. The default 0x101040A14 yields 20, 10,
    // 4, 1, 1 and then zeros, as far as the array reaches.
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
  // A zero min_delay counts as missing here, whether it was sent or not. A local record wins over
  // the constant even if its own value is 0. With no record the delta becomes 1500, while MinDelay
  // below still keeps the 0.
  if (timeline == 0) timeline = local ? local->dwTimelineDelta : kDefaultTimelineDeltaMs;
  r.TimelineDelta = static_cast<uint16_t>(timeline);
  r.OutDelay = static_cast<uint16_t>(p.out_delay);
  r.MinDelay = static_cast<uint16_t>(p.min_delay);
  r.Mode = static_cast<uint16_t>(p.mode);
  r.PushGopN = static_cast<uint16_t>(p.push_gop_n);
  // The all-ones default is cut to 0xFFFF here, whereas BufExWaitFactor below is wide enough to
  // keep all 32 bits.
  r.MaxResendCnt = static_cast<uint16_t>(Or(p, 25, p.recv_max_resend_cnt, 0xFFFFFFFF));
  r.ResendScanTime = static_cast<uint16_t>(p.scan_time);
  r.ResendTimeDelta = static_cast<uint16_t>(p.time_delta);
  r.MinLossOfResend = static_cast<uint16_t>(p.min_loss_resend);
  // A missing field passes through the same byte selection, and its all-ones default comes out as
  // 0xFFFF. BufStepFactor works the same way.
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
  // Field by field: the send block holds a padding byte whose value nobody sets.
  return a.enabled == b.enabled && a.send == b.send && a.recv == b.recv;
}

void LogUdtParam(const nsvyra::im::groupvideo::access::UDTParam& p, const UdtBlocks& b) {
  const auto u = [](uint64_t v) { return static_cast<unsigned>(v); };
  // Goes through 32 bits to a signed int so that the all-ones default prints as -1.
  const auto d = [](uint64_t v) { return static_cast<int>(static_cast<uint32_t>(v)); };
  if (!b.enabled) {
    ROOM_LOG(kLogLevelError, "OnReceiveUDTParamPb", "qos_udt: Enable %u", u(p.enable));
    return;
  }
  // The arguments must follow the format string in order and type. Values are those of the push,
  // so a loss rate after UDT of 5 prints as 5 although the block holds 500.
  ROOM_LOG(kLogLevelError, "OnReceiveUDTParamPb",
           "qos_udt send: Enable %u sendq %u min_resend %u max_resend %u RTTDelta %u "
           "max_resend_cnt %u timer_resend_cnt %u bCongestion %d CwndLossRate %u "
           "CwndLossRateAfterUDT %d CwndDownFactor %u CwndUpTable 0x%llx CwndMin %u minCwndMax %u "
           "RTOFactor %d CongestinLen %u Mode %u",
           u(p.enable), u(p.sendq), u(p.min_resend), u(p.max_resend), u(p.rtt_delta),
           u(p.max_resend_cnt), u(p.timer_resend_cnt), d(Or(p, 12, p.congestion, 1)),
           u(Or(p, 13, p.cwnd_loss_rate, 500)), d(Or(p, 24, p.cwnd_loss_rate_after_udt, 0)),
           u(Or(p, 14, p.cwnd_down_factor, 80)),
           static_cast<unsigned long long>(Or(p, 15, p.cwnd_up_table, kDefaultCwndUpTable)),
           u(Or(p, 16, p.cwnd_min, 5)), u(Or(p, 17, p.min_cwnd_max, 20)),
           d(Or(p, 18, p.rto_factor, 4)), u(Or(p, 23, p.congestion_len, 4000)), u(p.mode));
  // TimelineDelta is the one value here taken from the finished block, because its fallback may
  // come from the local record, which this function does not receive.
  ROOM_LOG(kLogLevelError, "OnReceiveUDTParamPb",
           "qos_udt recv: Enable %u recvq %u reget1 %u reget2 %u get_timeout %u TimelineDelta %u "
           "OutDelay %u MinDelay %u PushGopN %u max_resend_cnt %d scan_time %d time_delta %d "
           "minLoss_resend %d resend_ctrl 0x%x change_range %d change_val %d ext_big %d "
           "ext_small %d jitt_factor %d exWaitFactor 0x%x step_factor 0x%x reset_tl_val %d "
           "NormalDelay %u Mode %u",
           u(p.enable), u(p.recvq), u(p.reget1), u(p.reget2), u(p.get_timeout),
           u(b.recv.TimelineDelta), u(p.out_delay), u(p.min_delay), u(p.push_gop_n),
           d(Or(p, 25, p.recv_max_resend_cnt, 0xFFFFFFFF)), d(p.scan_time), d(p.time_delta),
           d(p.min_loss_resend), u(Or(p, 29, p.resend_ctrl, 0xFFFFFFFF)), d(p.change_range),
           d(p.change_val), d(p.ext_big), d(p.ext_small), d(p.jitt_factor),
           u(Or(p, 35, p.ex_wait_factor, 0xFFFFFFFF)), u(Or(p, 36, p.step_factor, 0xFFFFFFFF)),
           d(p.reset_tl_val), u(p.normal_delay), u(p.mode));
}

}  // namespace Sc0x11B_0x11C
