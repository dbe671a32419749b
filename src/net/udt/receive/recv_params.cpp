// The receive parameters that the server sends, applied in the order of the block, with the
// defaults that zero or a marker value selects (some differ in low-delay mode).
#include <algorithm>

#include "net/udt/receive/udt_recv.h"
#include "net/udt/udt_log.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNUdtRecv";
constexpr char kUdtLogSource[] = "ZUNUDTRecv";

// A value and its low-delay counterpart.
struct ByMode {
  uint32_t normal;
  uint32_t low_delay;
  uint32_t For(bool low_delay_mode) const { return low_delay_mode ? low_delay : normal; }
};
// Floors, not defaults: a smaller nonzero value is raised to them, so a FirstReGetTime of 50
// becomes 200, while zero leaves the current setting alone.
constexpr uint32_t kMinFirstReGetTimeMs = 200;
constexpr uint32_t kMinRequestIntervalMs = 100;
constexpr ByMode kOutDelayMs{500, 100};
constexpr uint32_t kDefaultFirstReqLimit = 0;
constexpr uint32_t kDefaultCntOfCtrlReqTimeDelta = 2;
constexpr ByMode kCalcTimelineChangeRange{500, 20};
constexpr ByMode kJitterChangeRange{25, 20};
constexpr uint32_t kDefaultChangeValue = 1;
constexpr ByMode kBufExtBigDelta{3000, 500};
constexpr ByMode kBufExtSmallDelta{500, 10};
constexpr uint32_t kDefaultBufJitterFactor = 12;
constexpr ByMode kLossFactor{2000, 300};
constexpr ByMode kScaleFactor{1000, 100};
// Stands in for a zero loss half of an explicit BufExWaitFactor. The marker value selects
// kLossFactor instead.
constexpr uint32_t kZeroLossFactor = 100;
constexpr uint32_t kDefaultBufFastFactor = 12;
constexpr uint32_t kDefaultBufSlowFactor = 8;
constexpr ByMode kResetTimelineValue{1000, 300};

// Zero means "not set" for every field passed through here, so the server cannot select a real
// zero for it.
uint32_t OrDefault(uint32_t value, uint32_t fallback) { return value != 0 ? value : fallback; }
}  // namespace

// Applies one block to the receiver; null changes nothing. Zero has three meanings, depending on
// the field: keep the current value (MinDelay, CalcTimer), take a default (OutDelay,
// BufJitterFactor), or be stored as it is (PushGopN, MaxResendCnt).
void CZUNUdtRecv::UDTSetRecvParams(const UDTRecvParams* p) {
  if (!p) return;
  // Sampled before Mode is assigned, and used only for the OutDelay default. The defaults chosen
  // after the Mode step use the second sample, so moving either call can change which column of
  // ByMode applies.
  const bool was_low_delay = LowDelay();
  // A maximum below the delta of the same block is ignored and the old one stays; an equal one is
  // accepted.
  if (p->TimelineDeltaMax >= p->TimelineDelta) m_dwTimelineDeltaMax = p->TimelineDeltaMax;
  if (p->FirstReGetTime != 0) {
    m_dwFirstReGetTime = std::max<uint32_t>(p->FirstReGetTime, kMinFirstReGetTimeMs);
  }
  if (p->RequestInterval != 0) {
    m_dwRequestInterval = std::max<uint32_t>(p->RequestInterval, kMinRequestIntervalMs);
  }
  if (p->CalcTimer != 0) CalcTimer = p->CalcTimer;
  // The delta is tested against the maximum now in force, not the one in the block. With 800 in
  // force, a block of maximum 400 and delta 600 has its maximum refused, yet 600 is stored because
  // it fits under 800.
  if (m_dwTimelineDeltaMax >= p->TimelineDelta && TimelineDelta != p->TimelineDelta) {
    TimelineDelta = p->TimelineDelta;
    // The lock covers only the mark. The value is stored first, so code that sees the mark under
    // param_lock_ also finds the new value.
    VLockGuard hold(param_lock_);
    change_marks_ |= kTimelineDeltaMark;
  }
  OutDelay = OrDefault(p->OutDelay, kOutDelayMs.For(was_low_delay));
  if (p->MinDelay != 0) MinDelay = p->MinDelay;
  // The mark is raised only on a real change, so a repeated block with the same Mode sets nothing.
  if (Mode != p->Mode) {
    Mode = p->Mode;
    VLockGuard hold(param_lock_);
    change_marks_ |= kModeMark;
  }
  const bool low_delay = LowDelay();
  PushGopN = p->PushGopN;
  MaxResendCnt = p->MaxResendCnt;
  ResendScanTime = p->ResendScanTime;
  ResendTimeDelta = p->ResendTimeDelta;
  m_dwMinLossOfResend = p->MinLossOfResend;
  // Unless it is the marker, ResendCtrl packs two numbers: 0x0305 gives a FirstReqLimit of 3 and a
  // CntOfCtrlReqTimeDelta of 5. Zeros in either part are kept.
  if (p->ResendCtrl == kUdtParamDefault16) {
    FirstReqLimit = kDefaultFirstReqLimit;
    CntOfCtrlReqTimeDelta = kDefaultCntOfCtrlReqTimeDelta;
  } else {
    FirstReqLimit = p->ResendCtrl >> 8;
    CntOfCtrlReqTimeDelta = p->ResendCtrl & 0xFF;
  }
  CalcTimelineChangeRange =
      OrDefault(p->CalcTimelineChangeRange, kCalcTimelineChangeRange.For(low_delay));
  // Follows the mode alone; no field of the block is consulted.
  JitterChangeRange = kJitterChangeRange.For(low_delay);
  CalcTimelineChangValue = OrDefault(p->CalcTimelineChangValue, kDefaultChangeValue);
  BufExtBigDelta = OrDefault(p->BufExtBigDelta, kBufExtBigDelta.For(low_delay));
  BufExtSmallDelta = OrDefault(p->BufExtSmallDelta, kBufExtSmallDelta.For(low_delay));
  BufJitterFactor = OrDefault(p->BufJitterFactor, kDefaultBufJitterFactor);
  // The upper 16 bits are the loss factor and the lower 16 the scale factor: 0x00C80064 gives 200
  // and 100.
  if (p->BufExWaitFactor == kUdtParamDefault32) {
    LossFactor = kLossFactor.For(low_delay);
    ScaleFactor = kScaleFactor.For(low_delay);
  } else {
    LossFactor = OrDefault(p->BufExWaitFactor >> 16, kZeroLossFactor);
    ScaleFactor = p->BufExWaitFactor & 0xFFFF;
  }
  // The fast factor sits above the low byte and the slow one in it, each defaulting separately:
  // 0x0A00 gives fast 10 and slow 8.
  if (p->BufStepFactor == kUdtParamDefault16) {
    BufFastFactor = kDefaultBufFastFactor;
    BufSlowFactor = kDefaultBufSlowFactor;
  } else {
    // Both are divisors of the timeline step: a zero takes the default.
    BufFastFactor = OrDefault(p->BufStepFactor >> 8, kDefaultBufFastFactor);
    BufSlowFactor = OrDefault(p->BufStepFactor & 0xFF, kDefaultBufSlowFactor);
  }
  ResetTimelineValue = OrDefault(p->ResetTimelineValue, kResetTimelineValue.For(low_delay));
  // Tests the Mode stored above, so this must stay after that assignment.
  NormalDelay = (Mode & kModeSpeed) ? 0 : p->NormalDelay;

  // Where two numbers follow a name, the first is the value in force and the second the one
  // received, which makes a clamped or refused value visible.
  UDT_LOG(1,
          "UDTRSetRecvParams FirstReGetTime %u %u RequestInterval %u %u TimelineDeltaMax %u %u "
          "TimelineDelta %u %u RTT %d CalcTimer %u %u OutDelay %u %u MinDelay %u %u Mode %u %u "
          "PushGopN %u %u NormalDelay %uMaxResendCnt %d ResendScanTime %d ResendTimeDelta %d "
          "m_dwMinLossOfResend %d",
          static_cast<uint32_t>(m_dwFirstReGetTime), p->FirstReGetTime,
          static_cast<uint32_t>(m_dwRequestInterval), p->RequestInterval,
          static_cast<uint32_t>(m_dwTimelineDeltaMax), p->TimelineDeltaMax,
          static_cast<uint32_t>(TimelineDelta), p->TimelineDelta, static_cast<uint32_t>(m_dwRTT),
          static_cast<uint32_t>(CalcTimer), p->CalcTimer, static_cast<uint32_t>(OutDelay),
          p->OutDelay, static_cast<uint32_t>(MinDelay), p->MinDelay, static_cast<uint32_t>(Mode),
          p->Mode, static_cast<uint32_t>(PushGopN), p->PushGopN, static_cast<uint32_t>(NormalDelay),
          static_cast<uint32_t>(MaxResendCnt), static_cast<uint32_t>(ResendScanTime),
          static_cast<uint32_t>(ResendTimeDelta), static_cast<uint32_t>(m_dwMinLossOfResend));
  UDT_LOG(1,
          "UDTRSetRecvParams 2 FirstReqLimit %d CntOfCtrlReqTimeDelta %d CalcTimelineChangeRange "
          "%d CalcTimelineChangValue %d BufExtBigDelta %d BufExtSmallDelta %d BufJitterFactor %d "
          "BufExWaitFactor %d %d BufFastFactor %d BufSlowFactor %d ResetTimelineValue %d",
          static_cast<uint32_t>(FirstReqLimit), static_cast<uint32_t>(CntOfCtrlReqTimeDelta),
          static_cast<uint32_t>(CalcTimelineChangeRange),
          static_cast<uint32_t>(CalcTimelineChangValue), static_cast<uint32_t>(BufExtBigDelta),
          static_cast<uint32_t>(BufExtSmallDelta), static_cast<uint32_t>(BufJitterFactor),
          static_cast<uint32_t>(LossFactor), static_cast<uint32_t>(ScaleFactor),
          static_cast<uint32_t>(BufFastFactor), static_cast<uint32_t>(BufSlowFactor),
          static_cast<uint32_t>(ResetTimelineValue));
}
