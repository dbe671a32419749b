// The timeline: each sender's output clock in its media time stamps. It runs at real-time
// speed and is nudged faster or slower so that the media buffered ahead of it follows a target
// taken from the measured spread of that sender's packet delays, with extra wait after losses.
#include <algorithm>

#include "net/udt/receive/udt_recv.h"
#include "net/udt/udt_log.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNUdtRecv";
constexpr char kUdtLogSource[] = "ZUNUDTRecv";

// Centres the samples so that a sender clock ahead of ours does not wrap to a huge delay: Now()
// 1000 and a stamp of 1200 give 0x7FFFFF38, just below the value for no difference.
constexpr uint32_t kDelayBias = 0x80000000;
constexpr uint32_t kOutlierMinMs = 1000;
constexpr uint32_t kMaxResetMs = 5000;
constexpr uint32_t kMinStepMs = 12;
constexpr uint32_t kLongStepMs = 300;
constexpr uint32_t kStalledStepMs = 1000;
constexpr uint32_t kSmallMarginMs = 100;
constexpr uint32_t kSmallMarginBelow = 1010;
constexpr uint32_t kJumpAheadMs = 15000;
constexpr uint32_t kJumpAheadSpeedMs = 1000;
constexpr uint32_t kJumpThresholdMs = 5000;
constexpr uint32_t kJumpThresholdSpeedMs = 1000;
constexpr uint32_t kPendingJumpAheadMs = 6000;
constexpr uint32_t kPendingJumpThresholdMs = 1000;
constexpr uint32_t kEmptyStepsBeforeJump = 50;
constexpr uint32_t kEmptyStepsRealTime = 3;
constexpr uint32_t kLowDelayLossSplit = 500;
constexpr uint32_t kLowDelayHighLoss = 2000;
constexpr uint32_t kNoHead = 0xFFFFFFFF;
}  // namespace

// Feeds one packet's delay into the trackers. A minimum drops to a lower sample at once but creeps
// up by one step per packet, and the maxima mirror this, so the spread opens quickly and closes
// gradually. OnDataHandle calls it only for packets not seen before, as a duplicate would count as
// a new delay.
void CZUNUdtRecv::CalcTimelineMaxMin(const stUdtRecvPkt& p, bool resent) {
  stUinDataInfo& info = InfoFor(p.uin);
  const uint32_t d = Now() - p.dataTS + kDelayBias;
  const uint32_t range = CalcTimelineChangeRange;
  const uint32_t step = CalcTimelineChangValue;
  const uint32_t jitter_range = JitterChangeRange;

  if (d < info.TimelineMin) {
    info.TimelineMin = d;
  } else if (uint64_t{d} > uint64_t{info.TimelineMin} + range) {
    info.TimelineMin += step;
  }
  // A resent packet's delay includes the wait for the request, so it stays out of DownMin and
  // DownMax. The Timeline trackers do take it, which leaves room in the buffer for resends.
  if (!resent) {
    if (d < info.DownMin) {
      info.DownMin = d;
    } else if (uint64_t{d} > uint64_t{info.DownMin} + jitter_range) {
      info.DownMin += step;
    }
  }
  // OnDataHandle requests this once a channel is 1500 ms old. The maximum restarts from this
  // sample, forgetting start-up peaks; a sample not above the minimum would leave no spread, so
  // ResetTimelineValue is added. State 2 lets CalcTimelineOut start steering a user with video.
  if (info.resetState == 1) {
    UDT_LOG(1,
            "Reset_TimelineMax: subtype %1d seq %5d %5d oldmin %u oldmax %u dwTimeLine %u delta %d",
            p.subType, p.seq, p.frameSeq, info.TimelineMin, info.TimelineMax, d,
            static_cast<int>(d - info.TimelineMin));
    info.TimelineMax = d > info.TimelineMin ? d : info.TimelineMin + ResetTimelineValue;
    info.resetState = 2;
    info.DownMax = info.DownMin + 100;
  }
  // Without this the first delta would be measured from 0, and the biased sample would look like
  // an outlier.
  if (info.subMax == 0) info.subMax = d;
  if (info.maxCand == 0) info.maxCand = d;

  if (d <= info.TimelineMax) {
    if (uint64_t{info.TimelineMax} > uint64_t{d} + range) info.TimelineMax -= step;
  } else {
    const uint32_t now2 = Now();
    const uint32_t old_max = info.TimelineMax;
    if (d > info.maxCand) {
      const uint32_t delta = d - info.maxCand;
      UDT_LOG(4,
              "UpdateTimelineMaxValue subtype:%u Uin:%llu newMax:%u  oldMax=newSubMax:%u "
              "delta:%u  oldSubMax:%u",
              p.subType, static_cast<unsigned long long>(p.uin), d, info.maxCand, delta,
              info.subMax);
      const uint32_t old_candidate = info.maxCand;
      info.subMax = old_candidate;
      info.maxCand = d;
      // Half the jitter, taken as a signed spread: the minimum may have just crept above the
      // maximum.
      const int64_t jitter = int64_t{info.TimelineMax} - int64_t{info.TimelineMin};
      const uint32_t spread = jitter > 0 ? static_cast<uint32_t>(jitter / 2) : 0;
      // Counted from a common base: with minimum 0, maximum 150 and candidate 200, a sample of
      // 2200 has delta 2000, so the maximum becomes only 200. If 2100 follows, it lies above
      // subMax 200 and below the candidate 2200, so the next branch believes it and sets the
      // maximum to 2100.
      if (delta > kOutlierMinMs && delta > std::max(kOutlierMinMs, spread)) {
        // A single sample far above everything seen: not believed yet.
        info.TimelineMax = old_candidate;
        UDT_LOG(2,
                "UpdateTimelineMax subtype:%u Uin:%llu maybeBigValue subMax:%u Max:%u MaxAdd:%u "
                "curBigThresh:%u  curTraget:%u  ",
                p.subType, static_cast<unsigned long long>(p.uin), info.subMax, d, delta,
                std::max(kOutlierMinMs, spread), info.Target);
      } else {
        info.TimelineMax = d;
      }
      info.lastMaxUpdateTick = now2;
    } else if (d > info.subMax) {
      UDT_LOG(4,
              "UpdateTimelineSubMaxValue subtype:%u Uin:%llu   newSubMax:%u  oldSubMax:%u "
              "delta:%u",
              p.subType, static_cast<unsigned long long>(p.uin), d, info.subMax, d - info.subMax);
      info.subMax = d;
      info.TimelineMax = d;
    } else {
      UDT_LOG(4,
              "UpdateTimelineMax subtype:%u Uin:%llu newTimeLineMax:%u  oldTimeLineMax:%u "
              "delta:%u  oldSubMax:%u",
              p.subType, static_cast<unsigned long long>(p.uin), d, old_max, d - old_max,
              info.subMax);
      info.TimelineMax = d;
    }
    if (info.lastMaxUpdateTick == 0) info.lastMaxUpdateTick = now2;
    // No new candidate for 5 s. Both fall back to the current maximum; otherwise a lone old peak
    // of 2200 would let later spikes below it skip the outlier test.
    if (UdtElapsed(now2, info.lastMaxUpdateTick) >= kMaxResetMs) {
      const uint32_t since_reset = info.lastResetTick ? now2 - info.lastResetTick : 0;
      info.lastMaxUpdateTick = now2;
      info.lastResetTick = now2;
      UDT_LOG(2,
              "Reset TimelineMax_SubMaxValue subtype:%u Uin:%llu oldMax:%u oldSubMax:%u "
              "newMax=newSubMax:%u ResetTimeDelta:%u",
              p.subType, static_cast<unsigned long long>(p.uin), info.maxCand, info.subMax,
              info.TimelineMax, since_reset);
      info.maxCand = info.TimelineMax;
      info.subMax = info.TimelineMax;
    }
    UDT_LOG(3,
            "AdjustLimit Max: SubType %1u Old-TimelineMax %u dwTimeLine %u Delta %4d "
            "new-Max-Min %d Seq %5d %5d UIN %llu",
            p.subType, old_max, d, static_cast<int>(d - old_max),
            static_cast<int>(info.TimelineMax - info.TimelineMin), p.seq, p.frameSeq,
            static_cast<unsigned long long>(p.uin));
  }
  if (!resent) {
    if (d > info.DownMax) {
      info.DownMax = d;
    } else if (uint64_t{d} + jitter_range < info.DownMax) {
      info.DownMax -= step;
    }
  }
  info.maxMeTS = std::max(info.maxMeTS, p.meTS);
}

// Advances one clock by the time since its last step, plus or minus a small share of that time to
// bring the buffered media towards the target. A clock at 0 has not started and is left alone; the
// first call after the start only notes the tick.
void CZUNUdtRecv::CalcTimelineOut(uint64_t uin, stUinDataInfo& info) {
  if (info.TimelineOut == 0) return;
  const uint32_t now = Now();
  if (info.lastStepTick == 0) {
    info.lastStepTick = now;
    return;
  }
  const uint32_t dt = now - info.lastStepTick;
  // Leaves lastStepTick untouched, so short intervals add up: calls 5 ms apart step once 15 ms
  // have passed.
  if (dt < kMinStepMs) return;
  if (dt > kLongStepMs) {
    UDT_LOG(2,
            "CalcTimelineOut tick diff %d is too big, maybe thread has been cap, bDropFlag %d, "
            "dwDropTimelineOut %u, dwDropFindInDeliver %u, uin %llu",
            dt, 0, 0u, 0u, static_cast<unsigned long long>(uin));
  }
  const bool low_delay = LowDelay();
  const bool speed = SpeedMode();
  const uint32_t down_loss = m_dwDownLoss;
  const uint32_t jit = TimelineJitter(info);
  // A nonzero value acts as the switch: the wait is then recomputed from the present loss on each
  // step, while a zero stays zero here.
  if (info.ExWaitTick != 0) {
    uint32_t addition = 0;
    info.ExWaitTick = (down_loss / LossFactor + 1) * ScaleFactor;
    if (low_delay) {
      // Up to a loss value of 500 a wide spread adds to the wait (a jitter of 450 adds 200); above
      // that a fixed 200 or 300 replaces the formula.
      if (down_loss <= kLowDelayLossSplit) {
        addition = jit >= 500 ? 300 : jit >= 400 ? 200 : 0;
        info.ExWaitTick += addition;
      } else {
        info.ExWaitTick = down_loss <= kLowDelayHighLoss ? 200 : 300;
      }
    }
    UDT_LOG(4,
            "dwExWaitTick=%u dwExWaitTickAdd:%u m_dwDownLoss:%u  dwTargetValue:%u LossFactor:%u "
            "ScaleFactor:%u",
            info.ExWaitTick, addition, down_loss, info.Target, static_cast<uint32_t>(LossFactor),
            static_cast<uint32_t>(ScaleFactor));
  }
  info.lastStepTick = now;

  const uint32_t delta = TimelineDelta;
  const uint32_t delta_max = m_dwTimelineDeltaMax;
  uint32_t target;
  if (speed) {
    const uint32_t h = (Mode & kModeSpeedWholeJitter) ? 1 : 2;
    target = std::min(std::max(delta, jit / h), delta_max);
  } else {
    // BufJitterFactor counts in tenths: 12 with a jitter of 200 gives 240 before the extra wait.
    // In low delay the ceiling rises by the same wait, so the cap does not swallow it.
    const uint64_t wanted = uint64_t{BufJitterFactor} * jit / 10 + info.ExWaitTick;
    const uint64_t ceiling = uint64_t{delta_max} + (low_delay ? info.ExWaitTick : 0);
    target = static_cast<uint32_t>(std::min(std::max<uint64_t>(delta, wanted), ceiling));
  }
  const uint32_t buffered = std::max(info.maxMeTS, info.TimelineOut) - info.TimelineOut;
  uint32_t margin = BufExtSmallDelta;
  if (!(Mode & (kModeLowDelay | kModeSpeed))) {
    // Thirty percent of the target, but at least 100: a target of 336 gives 100, 337 gives 101 and
    // 600 gives 180.
    margin = uint64_t{target} * 3 < kSmallMarginBelow ? kSmallMarginMs : target * 3 / 10;
  }
  int32_t s = 0;
  // With video, steering waits for the maximum reset, since the spread before it still holds
  // start-up peaks; a user with audio alone is steered from the beginning.
  if (info.resetState == 2 || info.videoFlags == 0) {
    const uint32_t normal = NormalDelay;
    // The smaller of the two bounds decides, but never below NormalDelay. Between the target and
    // that bound the clock keeps real time, which stops it from swinging between fast and slow.
    if (buffered > std::max(normal, BufExtBigDelta + target) ||
        buffered > std::max(normal, target + margin)) {
      s = 1;
    } else if (buffered < target) {
      s = speed ? -2 : -1;
    }
  }
  if (dt > kStalledStepMs) s = 0;

  bool searched = false;
  uint32_t jump = 0;
  // Media this far ahead suggests a gap in the stamps, which the clock would otherwise have to run
  // through in real time. buffered is not recomputed after a jump, so the rest of this step still
  // works with the old distance.
  if (uint64_t{info.TimelineOut} + (speed ? kJumpAheadSpeedMs : kJumpAheadMs) < info.maxMeTS) {
    jump =
        FindTimeStampJump(uin, info.TimelineOut, speed ? kJumpThresholdSpeedMs : kJumpThresholdMs);
    searched = true;
  } else if (info.jumpPending && uint64_t{info.TimelineOut} + kPendingJumpAheadMs < info.maxMeTS) {
    jump = FindTimeStampJump(uin, info.TimelineOut, kPendingJumpThresholdMs);
    searched = true;
  }
  if (jump != 0) info.TimelineOut = jump;
  if (searched) info.jumpPending = 0;

  if (buffered == 0) {
    ++info.zeroDataCount;
  } else {
    // Data is back after more than 50 empty steps. The search above has already run, so the lower
    // jump limits apply from the next step on.
    if (info.zeroDataCount > kEmptyStepsBeforeJump) info.jumpPending = 1;
    info.zeroDataCount = 0;
  }
  // From the third empty step in a row the clock keeps plain real time; an empty buffer would
  // otherwise slow it further and further.
  if (info.zeroDataCount < kEmptyStepsRealTime) {
    const int32_t f = static_cast<int32_t>(s > 0 ? info.FFactor : uint32_t{BufSlowFactor});
    // With FFactor 12, a dt of 24 and s at 1 the nudge is 2 and the clock moves 26. The division
    // truncates, so a dt shorter than the factor may give no nudge; a factor of 0 turns nudging
    // off.
    const int64_t nudge = f != 0 ? int64_t{s} * dt / f : 0;
    info.TimelineOut += static_cast<uint32_t>(int64_t{dt} + nudge);
  } else {
    info.TimelineOut += dt;
  }
  info.Target = target;
  info.DataLen = buffered;
  const bool loud = (info.flags & kLogNextStep) != 0;
  info.flags &= ~kLogNextStep;
  if (loud || s != 0) {
    UDT_LOG(loud ? 1 : 4,
            "TimelineOut:%u TickDiff:%u Step:%d FFactor:%u ExWaitTick:%u Target:%u DataLen:%u "
            "ExtBig:%u ExtSmall:%u TLDMax:%u ShortID:%llu",
            info.TimelineOut, dt, s, info.FFactor, info.ExWaitTick, target, buffered,
            static_cast<uint32_t>(BufExtBigDelta), static_cast<uint32_t>(BufExtSmallDelta),
            delta_max, static_cast<unsigned long long>(uin));
  }
}

// Returns the stamp to jump to, or 0 for none. It takes the smallest stamp among the heads of the
// user's channels, so no channel's head is skipped: with the clock at 10000, heads at 26000 and
// 25500 and a threshold of 5000 it returns 25500.
uint32_t CZUNUdtRecv::FindTimeStampJump(uint64_t uin, uint32_t timeline_out, uint32_t threshold) {
  uint32_t smallest = kNoHead;
  for (auto it = m_mapUinInPkt.lower_bound({uin, 0});
       it != m_mapUinInPkt.end() && it->first.first == uin; ++it) {
    if (!it->second.pkts.empty()) {
      smallest = std::min(smallest, it->second.pkts.begin()->second.meTS);
    }
  }
  if (smallest == kNoHead || uint64_t{timeline_out} + threshold >= smallest) return 0;
  UDT_LOG(
      2, "FindTimeStampJump ullAcount:%llu, uTimelineOut:%u, uMinTimeStamp:%u, diff %d, JumThld %d",
      static_cast<unsigned long long>(uin), timeline_out, smallest,
      static_cast<int>(smallest - timeline_out), threshold);
  return smallest;
}

void CZUNUdtRecv::UdtModeProcessNew() {
  bool changed;
  {
    VLockGuard hold(param_lock_);
    // The mark is used up even when the new mode needs no move.
    changed = (change_marks_ & kModeMark) != 0;
    change_marks_ &= ~kModeMark;
  }
  if (!changed || !(Mode & (kModeLowDelay | kModeSpeed))) return;
  const uint32_t delta_max = m_dwTimelineDeltaMax;
  for (auto& [uin, info] : m_mapUinDataInfo) {
    if (info.TimelineOut == 0) continue;
    const uint32_t buffered = std::max(info.maxMeTS, info.TimelineOut) - info.TimelineOut;
    if (buffered <= delta_max) continue;
    // Cannot go below zero, because buffered exceeds delta_max: a newest stamp of 50000, a clock
    // at 47000 and a limit of 1000 move the clock to 49000.
    const uint32_t moved = info.maxMeTS - delta_max;
    UDT_LOG(
        1, "UdtModeProcessNew TimelineOut Init Old:%u,New:%u, dwDataLen %d m_dwTimelineDeltaMax %d",
        info.TimelineOut, moved, buffered, delta_max);
    info.TimelineOut = moved;
  }
}
