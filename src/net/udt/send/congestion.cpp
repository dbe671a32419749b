/*
 * Limits how many non-audio packets may be in flight by giving each one a slot until it is
 * acknowledged or dropped. SendData_GetNext fills slots, while RecvAck_Congestion and
 * RemoveDataAddAvail free them. Two timers drive the rest: one hands the sender a budget, the
 * other measures loss, moves the window and probes a silent path. The window, the slots and the
 * free count change together under lock_, and the sender is called with the lock released because
 * it may come back in for slots. The free count stands for max(cwnd_, slots_.size()) less the
 * slots in flight, so every change of window or slot list needs a matching AvailChange.
 */
#include "net/udt/send/congestion.h"

#include <algorithm>

#include "net/udt/inside_param.h"
#include "net/udt/send/rtt_estimator.h"
#include "net/udt/udt_log.h"
#include "net/udt/wire/udt_frame.h"

namespace {
constexpr char kUdtLogTag[] = "CZUNCongestion";
constexpr char kUdtLogSource[] = "ZUNCongestion";

// Scaled by RTT in AvailChange: at 250 ms the limit is (250 / 100 + 1) * 15 = 45 free slots, and
// fewer count as a low event.
constexpr uint32_t kLowAvailabilityPacketsPerRtt = 15;
constexpr uint32_t kHighMinAvailable = 40;
constexpr uint32_t kCalmChecksEnough = 5;
// The first three checks of a loss period may each shrink the window; after that only a loss rate
// at least 50 above the previous check's does.
constexpr uint32_t kLossPeriodsBeforeSteady = 3;
constexpr uint32_t kLossRiseToShrinkAgain = 50;
constexpr uint32_t kCubicMaxMinLr = 500;
constexpr uint32_t kCubicMaxRttMs = 500;
constexpr uint32_t kMinLimitRttMs = 50;
}  // namespace

CZUNCongestion::CZUNCongestion(IZUNCongestionCallBack* sender, CZUNRTT* rtt,
                               IUDTSendEventCallBack* events, CUDTInsideParam& registry,
                               UdtClock clock)
    : sender_(sender),
      rtt_(rtt),
      registry_(registry),
      clock_(clock),
      stat_(registry, clock),
      cubic_(clock) {
  set_timer_owner(events);
}

CZUNCongestion::~CZUNCongestion() = default;

// The whole window starts as free, because slots that have not been created yet count as
// available.
void CZUNCongestion::Start() {
  SetTimer(kSendTimerMs, kSendTimerId);
  SetTimer(kCheckTimerMs, kCheckTimerId);
  int32_t available;
  {
    VLockGuard hold(lock_);
    available_ = static_cast<int32_t>(cwnd_);
    available = available_;
    cubic_.Reset();
  }
  UDT_LOG(2, "SetTimer Thread ID:%u, Available:%d", 0u, available);
}

void CZUNCongestion::Stop() {
  KillTimer(kSendTimerId);
  KillTimer(kCheckTimerId);
  VLockGuard hold(lock_);
  cubic_.Reset();
  running_.store(false, std::memory_order_relaxed);
}

void CZUNCongestion::SetParams(const UDTSendParams& p) {
  VLockGuard hold(lock_);
  cwnd_loss_rate_ = p.wCwndLossRate;
  cwnd_down_factor_ = p.wCWndDownFactor;
  up_steps_ = p.cwndUpSteps;
  min_base_ = p.wCwndMinBase;
  max_base_ = p.wCwndMaxBase;
  // Zero keeps the present limit here, whereas the other fields are taken over even when zero.
  if (p.wCwndLossRateAfterUDT != 0) cwnd_loss_rate_after_udt_ = p.wCwndLossRateAfterUDT;
}

// The caller holds lock_. Stamping last_loss_check_ makes the first loss check wait a full
// interval, and running_since_ bounds the loss statistics and the wait before cubic growth.
void CZUNCongestion::StartRunning(uint32_t now) {
  running_.store(true, std::memory_order_relaxed);
  last_loss_check_ = now;
  running_since_ = now;
  UDT_LOG(1, "Index SetTimer Thread ID:%u", 0u);
}

void CZUNCongestion::CheckRunning() {
  VLockGuard hold(lock_);
  if (!running()) StartRunning(clock_.Now());
}

// The single place where the free count moves; the caller holds lock_. It also records what
// CheckWindow judges by: how often the count ran low and the lowest value it reached.
void CZUNCongestion::AvailChange(int64_t delta) {
  int64_t available = int64_t{available_} + delta;
  const uint32_t rtt = rtt_ ? rtt_->EffectiveRTT() : 0;
  if (static_cast<uint64_t>(available) < uint64_t{rtt / 100 + 1} * kLowAvailabilityPacketsPerRtt) {
    ++low_avail_events_;
  }
  if (available < 0) {
    available = 0;
    UDT_LOG(1, "Something is wrong!");
  }
  available_ = static_cast<int32_t>(std::min<int64_t>(available, INT32_MAX));
  if (available_ < min_available_) min_available_ = available_;
  UDT_LOG(4, "AvailChange %d nDelta %d", available_, static_cast<int>(delta));
}

void CZUNCongestion::ReportCwnd() {
  if (IUDTParamCallback* callback = registry_.callback()) callback->SetCwnd(cwnd_);
}

void CZUNCongestion::SendBudget(uint32_t budget) {
  if (sender_) sender_->CheckSendDataAndLoss(budget);
}

void CZUNCongestion::OnTimer(uint32_t timer_id) {
  // Both timers stay idle until there is data to send.
  if (!has_data_.load(std::memory_order_relaxed)) return;
  if (timer_id == kSendTimerId) OnSendTimer();
  if (timer_id == kCheckTimerId && running()) OnCheckTimer();
}

void CZUNCongestion::OnSendTimer() {
  int32_t available;
  {
    VLockGuard hold(lock_);
    // Surplus free slots go first, so the budget below is not based on room the window no longer
    // has.
    ReduceSender();
    available = available_;
  }
  if (!sender_) return;
  if (available < 1) {
    sender_->OnCheckResend();
  } else {
    // Half of the free room, rounded up, goes out per tick: 5 free slots give a budget of 3, and a
    // single one still gives 1.
    sender_->CheckSendDataAndLoss(static_cast<uint32_t>(available + 1) / 2);
  }
}

// The loss check runs first on every tick. After that, any ack since the last tick ends the pass;
// without one, a full window sends a probe and a long idle run stops.
void CZUNCongestion::OnCheckTimer() {
  CheckLostRate_AfterACK();
  if (acks_since_tick_.load(std::memory_order_relaxed) > 0) {
    VLockGuard hold(lock_);
    acks_since_tick_.store(0, std::memory_order_relaxed);
    ticks_without_ack_ = 0;
    return;
  }
  uint32_t old_cwnd;
  bool probe;
  {
    VLockGuard hold(lock_);
    ++ticks_without_ack_;
    probe = available_ == 0;
    if (probe) {
      // The window is full and nothing came back: let one more packet out.
      old_cwnd = cwnd_;
      const uint32_t slots = static_cast<uint32_t>(slots_.size());
      // The window opens by one slot beyond the list for the probe, and old_cwnd is put back
      // below. The free count rises only if the old window did not already cover that slot.
      cwnd_ = slots + 1;
      max_cwnd_ = std::max(max_cwnd_, cwnd_);
      if (old_cwnd <= slots) AvailChange(1);
      UDT_LOG(2, "Congestion is Happened! Available[%d], Sender[%u]", available_, slots);
    } else if (ticks_without_ack_ > kIdleTicksBeforeStop &&
               available_ == static_cast<int32_t>(slots_.size())) {
      // Ends the idle run, which the next SendData_GetNext, CheckRunning or non-audio ack resumes.
      running_.store(false, std::memory_order_relaxed);
      UDT_LOG(1, "Too long time not recv ack, stop it, zero ack[%u]", ticks_without_ack_);
      acks_since_tick_.store(0, std::memory_order_relaxed);
      ticks_without_ack_ = 0;
      return;
    } else {
      return;
    }
  }
  if (available() > 0) SendBudget(1);
  VLockGuard hold(lock_);
  // If the sender had nothing to send, the extra slot was never created and its place is taken
  // back. If the probe went out, its slot stays in the list above the restored window until it is
  // freed and ReduceSender removes it.
  if (available_ > 0 && cwnd_ > slots_.size()) AvailChange(-1);
  cwnd_ = old_cwnd;
  ReportCwnd();
}

// Sets *n to how many candidates, counted from the front, may be sent now. The answer is -1 when
// the window ends the search, otherwise a slot position showing that the candidates ran out first.
// With one free slot and video, audio, video waiting, *n is 1 and the answer -1: the audio waits
// behind the window too.
int32_t CZUNCongestion::SendData_GetNext(std::span<const UdtSendCandidate> candidates,
                                         uint32_t* n) {
  *n = 0;
  VLockGuard hold(lock_);
  if (!running()) StartRunning(clock_.Now());
  if (available_ < 1) return -1;
  size_t next = 0;
  // Audio passes without a slot; answers false when the candidates are used up.
  auto take_video = [&]() {
    while (next < candidates.size() && candidates[next].sub_type == kUdtSubTypeAudio) {
      ++*n;
      ++next;
    }
    return next < candidates.size();
  };
  // Freed slots are used again before the list grows towards cwnd_.
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].in_flight) continue;
    if (!take_video()) return static_cast<int32_t>(i + 1);
    slots_[i] = {candidates[next].sequence, true};
    AvailChange(-1);
    UDT_LOG(4, "SendPacket Sender[%u] dwSeq[%u] Available[%d]", static_cast<uint32_t>(i),
            candidates[next].sequence, available_);
    ++*n;
    ++next;
  }
  while (slots_.size() < cwnd_) {
    if (!take_video()) return static_cast<int32_t>(slots_.size());
    slots_.push_back({candidates[next].sequence, true});
    AvailChange(-1);
    UDT_LOG(4, "SendPacket Sender[%u] dwSeq[%u] Available[%d]",
            static_cast<uint32_t>(slots_.size() - 1), candidates[next].sequence, available_);
    ++*n;
    ++next;
  }
  return -1;
}

void CZUNCongestion::RecvAck_Congestion(uint32_t sequence, uint8_t sub_type,
                                        uint32_t first_send_time) {
  // Audio acks count in the loss statistics although audio holds no slot.
  stat_.RecvPkg(sequence, first_send_time);
  UDT_LOG(4, "RecvAck_Congestion Seq:%u, cSubType:%d", sequence, sub_type);
  if (sub_type == kUdtSubTypeAudio) return;
  VLockGuard hold(lock_);
  running_.store(true, std::memory_order_relaxed);
  acks_since_tick_.fetch_add(1, std::memory_order_relaxed);
  // The loop goes on after a match, so a sequence that holds several slots frees them all with one
  // ack.
  for (Slot& slot : slots_) {
    // Only a slot in flight holds a sequence: a free slot's 0 is no packet.
    if (slot.in_flight && slot.sequence == sequence) {
      slot = {};
      AvailChange(1);
    }
  }
  if (first_ack_log_) {
    first_ack_log_ = false;
    UDT_LOG(1, "RecvAck Thread ID:%u", 0u);
  }
}

// Frees the first slot holding a packet that is given up and marks a real loss, which steers the
// next CheckWindow. An unknown sequence changes nothing and is only logged.
void CZUNCongestion::RemoveDataAddAvail(uint32_t sequence) {
  VLockGuard hold(lock_);
  for (Slot& slot : slots_) {
    if (slot.in_flight && slot.sequence == sequence) {
      slot = {};
      AvailChange(1);
      lost_real_ = true;
      return;
    }
  }
  UDT_LOG(3, "RemoveDataAddAvail Seq[%u] Available[%d]", sequence, available_);
}

// Shrinks the slot list to the window from the back, removing free slots only. A slot in flight
// stays until its packet is settled, so the list can exceed cwnd_ for a while. The caller holds
// lock_.
void CZUNCongestion::ReduceSender() {
  if (!running()) return;
  for (size_t i = slots_.size(); i > 0 && slots_.size() > cwnd_; --i) {
    if (slots_[i - 1].in_flight) continue;
    slots_.erase(slots_.begin() + static_cast<ptrdiff_t>(i - 1));
    AvailChange(-1);
    UDT_LOG(3, "Available[%d]", available_);
  }
}

// Grows the window in tenths of a packet, so a small step takes several checks to show: at 50
// packets a step of 4 gives 504, still 50, and the third step gives 512, which is 51.
uint32_t CZUNCongestion::AddCwnd() {
  // Starts again from cwnd_ when the window was moved by something other than this method.
  if (cwnd10_ < cwnd_ * 10 || cwnd10_ > cwnd_ * 10 + 10) cwnd10_ = cwnd_ * 10;
  const uint32_t max = max_cwnd_;
  const uint32_t min = min_cwnd_;
  uint8_t step;
  // The bounds cut the range from min to max into fifths, in tenths of a packet. With min 20 and
  // max 120 they are 400, 600, 800 and 1000, so a window of 50 packets takes up_steps_[1].
  if (cwnd10_ < 2 * max + 8 * min) {
    step = up_steps_[0];
  } else if (cwnd10_ < 4 * max + 6 * min) {
    step = up_steps_[1];
  } else if (cwnd10_ < 6 * max + 4 * min) {
    step = up_steps_[2];
  } else if (cwnd10_ < 8 * max + 2 * min) {
    step = up_steps_[3];
  } else {
    step = up_steps_[4];
  }
  cwnd10_ += step;
  UDT_LOG(3, "AddCwnd Cwnd10:%u, AddFactor:%u, MaxCwnd:%u, MinCwnd:%u", cwnd10_, step, max, min);
  return cwnd10_ / 10;
}

// Derives the window limits from the packet rate and the RTT. The rate follows a rise at once but
// falls by 5 per call, and only when the new count is more than 20 lower: from 100, a count of 79
// gives 95 and 80 changes nothing.
void CZUNCongestion::ChangeCwndLimit(uint32_t count) {
  VLockGuard hold(lock_);
  if (count > max_pkg_count_) {
    max_pkg_count_ = count;
  } else if (count + 20 < max_pkg_count_) {
    max_pkg_count_ -= 5;
  }
  if (!rtt_) return;
  const uint32_t rtt = rtt_->EffectiveRTT();
  limit_rtt_ = rtt;
  // Packets sent in one round trip: 200 per second at 100 ms give 100 * 200 / 1000 + 1 = 21.
  const uint64_t cwnd0 = uint64_t{std::max(rtt, kMinLimitRttMs)} * max_pkg_count_ / 1000 + 1;
  // A higher minimum loss widens both limits, at most twofold. For 21 packets, no loss gives 42
  // and 10; a min_lr of 5000 or more gives 84 and 21, before the configured bases apply.
  const uint64_t d = std::max<uint64_t>(10000 - std::min<uint32_t>(rates_.min_lr, 10000), 5000);
  const uint64_t max_cwnd = std::max({cwnd0 * 20000 / d, cwnd0 + 5, uint64_t{max_base_}});
  const uint64_t min_cwnd = std::max(cwnd0 * 10000 / 2 / d, uint64_t{min_base_});
  UDT_LOG(3, "ChangeCwndLimit MaxPkgCount:%u,RTT:%u, Cwnd:%u, MaxCwnd:%u, MinCwnd:%u",
          max_pkg_count_, rtt, static_cast<uint32_t>(cwnd0), static_cast<uint32_t>(max_cwnd),
          static_cast<uint32_t>(min_cwnd));
  min_cwnd_ = static_cast<uint32_t>(std::min<uint64_t>(min_cwnd, UINT32_MAX));
  // The upper limit never drops below the present window, which only CheckWindow may shrink.
  max_cwnd_ = std::max(static_cast<uint32_t>(std::min<uint64_t>(max_cwnd, UINT32_MAX)), cwnd_);
}

// One loss check with lock_ held: low loss lets the window grow or trims unused room, while high
// or real loss shrinks it. Answers 1 or 0 when double sending must be switched on or off, and -1
// for no change.
int CZUNCongestion::CheckWindow(uint32_t now, uint32_t rtt, uint32_t rttd, uint32_t loss) {
  calm_checks_ = low_avail_events_ == 0 ? calm_checks_ + 1 : 0;
  low_avail_events_ = 0;
  if (lost_real_ && send_loss_rate_ < cwnd_loss_rate_after_udt_) {
    lost_real_ = false;
    UDT_LOG(4,
            "m_bLostReal set to false because m_uCurLossRateAfterUDT %d is less than "
            "m_wCWndLossRateAfterUDT %d",
            send_loss_rate_, cwnd_loss_rate_after_udt_);
  }
  const uint32_t min_lr = rates_.min_lr;
  // The tolerated loss sits above the path's minimum. With cwnd_loss_rate_ 300, a min_lr of 0
  // gives 300, and 1800 gives 3 * 300 / 2 + 1800 = 2250.
  const uint32_t threshold = ((min_lr / 1800 + 2) * cwnd_loss_rate_) / 2 + min_lr;
  const uint32_t slots = static_cast<uint32_t>(slots_.size());
  const uint32_t old = cwnd_;
  if (loss < threshold && !lost_real_) {
    // After five checks in a row without a low event the sender is not using its window, so growth
    // would gain nothing.
    if (calm_checks_ >= kCalmChecksEnough) {
      UDT_LOG(4, "Cwnd:%d is Enough, not grow up again,AvailMin:%d", cwnd_, min_available_);
      if (min_available_ > static_cast<int32_t>(kHighMinAvailable)) {
        // The window has been far from full: give the unused part back.
        const int64_t trimmed = int64_t{cwnd_} - min_available_ + kHighMinAvailable;
        cwnd_ = static_cast<uint32_t>(std::max<int64_t>(trimmed, min_cwnd_));
        AvailChange(int64_t{std::max(cwnd_, slots)} - old);
        cubic_.Reset();
        UDT_LOG(3, "Cubic is Reset!");
      }
    } else if (rtt_) {
      const uint64_t candidate =
          (!cubic_allowed_ || min_lr >= kCubicMaxMinLr || rtt >= kCubicMaxRttMs)
              ? AddCwnd()
              : cubic_.CongestionWindowAfterAck(cwnd_, rtt);
      const uint64_t bounded =
          std::max<uint64_t>(std::min<uint64_t>(candidate, max_cwnd_), min_cwnd_);
      if (bounded >= old) {
        const uint32_t grown = static_cast<uint32_t>(bounded);
        // Slots above the old window are already in the free count, so only growth beyond them
        // adds room: from 100 with 104 slots, growing to 110 adds 6.
        const uint32_t floor = std::max(old, slots);
        if (grown > floor) AvailChange(int64_t{grown} - floor);
        cwnd_ = grown;
        UDT_LOG(4, "Cwnd:%u, nTemp:%d, nOldCwnd:%d", cwnd_, static_cast<int>(candidate), old);
      }
    }
    loss_periods_ = 0;
  } else {
    // Cubic learns of a loss period once, at its first check, with the larger of the present and
    // the smoothed window.
    if (loss_periods_ == 0) {
      cubic_.OnLoss(std::max(cwnd_, smoothed_cwnd10_ / 10));
      if (UdtElapsed(now, running_since_) > kCubicAfterMs) cubic_allowed_ = true;
    }
    if (loss_periods_ < kLossPeriodsBeforeSteady ||
        loss >= last_loss_rate_ + kLossRiseToShrinkAgain) {
      ++loss_periods_;
      const uint32_t reduced = static_cast<uint32_t>(uint64_t{cwnd_down_factor_} * cwnd_ / 100);
      const uint32_t kept = std::max(reduced, min_cwnd_);
      const uint32_t next = lost_real_ ? kept : std::min(kept, old);
      // Only room without a slot is withdrawn here; ReduceSender accounts for the rest as it
      // removes slots. Going from 100 to 70 with 80 slots takes 20 now and 10 later.
      if (next < old && slots < old) AvailChange(int64_t{std::max(next, slots)} - old);
      if (next > std::max(old, slots)) AvailChange(int64_t{next} - std::max(old, slots));
      cwnd_ = next;
    }
    if (lost_real_) {
      UDT_LOG(1, "Trigger Lost Real!");
      lost_real_ = false;
    }
  }
  ReportCwnd();
  last_loss_rate_ = loss;
  if (rtt_ && loss > 0) {
    UDT_LOG(2,
            "CWnd Size:%u CurLR:%u MinLR:%u CwndDownLR:%d CwndLRUDT:%d RTT:%u RTTD:%u Avail:%d "
            "MaxCwnd:%u MinCwnd:%u LargeLossCnt:%u SmallLossCnt:%u DoubleFlag:%d",
            cwnd_, loss, min_lr, cwnd_loss_rate_, cwnd_loss_rate_after_udt_, rtt, rttd, available_,
            max_cwnd_, min_cwnd_, high_loss_checks_, low_loss_checks_, double_send_ ? 1 : 0);
  }
  // Each side clears the other's counter, so double sending switches only after an unbroken run of
  // checks on one side of the limit.
  if (loss < kDoubleSendLossRate) {
    ++low_loss_checks_;
    high_loss_checks_ = 0;
  } else {
    ++high_loss_checks_;
    low_loss_checks_ = 0;
  }
  int flag = -1;
  if (high_loss_checks_ >= kDoubleSendSwitchChecks && double_send_) {
    double_send_ = false;
    flag = 0;
  } else if (low_loss_checks_ >= kDoubleSendSwitchChecks && !double_send_) {
    double_send_ = true;
    flag = 1;
  }
  // A slow average in tenths that gives the new window a weight of 1/50: 1000 with a window of 50
  // becomes (49000 + 500) / 50 = 990.
  smoothed_cwnd10_ = smoothed_cwnd10_ == 0 ? cwnd_ * 10 : (smoothed_cwnd10_ * 49 + cwnd_ * 10) / 50;
  last_loss_check_ = now;
  return flag;
}

void CZUNCongestion::CheckLostRate_AfterACK() {
  const uint32_t now = clock_.Now();
  int flag = -1;
  {
    VLockGuard hold(lock_);
    const bool due = UdtElapsed(now, last_loss_check_) > kLossCheckMs;
    if (!due && !running()) return;
    if (due) {
      const uint32_t rtt = rtt_ ? rtt_->EffectiveRTT() : 0;
      const uint32_t rttd = rtt_ ? rtt_->rttd() : 0;
      // Runs even while stopped, which keeps rates_ fresh for ChangeCwndLimit.
      const uint32_t loss = stat_.GetBeforeARQLossRate(rates_, running_since_);
      if (!running()) {
        last_loss_check_ = now;
        return;
      }
      flag = CheckWindow(now, rtt, rttd, loss);
    }
  }
  if (flag >= 0 && sender_) sender_->SetDoubleSendFlag(static_cast<uint8_t>(flag));
  int32_t available;
  {
    VLockGuard hold(lock_);
    // The low mark starts again from the present count on every pass that gets here, whether or
    // not a loss check was due.
    min_available_ = available_;
    ReduceSender();
    available = available_;
  }
  if (available > 0) SendBudget(static_cast<uint32_t>(available + 1) / 2);
}

// The mark lasts until the next CheckWindow, which treats it as loss unless send_loss_rate_ is
// below its limit.
void CZUNCongestion::set_lost_real() {
  VLockGuard hold(lock_);
  lost_real_ = true;
}

void CZUNCongestion::set_send_loss_rate(uint32_t rate) {
  VLockGuard hold(lock_);
  send_loss_rate_ = rate;
}

// Takes lock_ itself, so code already holding the lock reads available_ directly.
int32_t CZUNCongestion::available() {
  VLockGuard hold(lock_);
  return available_;
}

uint32_t CZUNCongestion::cwnd() {
  VLockGuard hold(lock_);
  return cwnd_;
}

uint32_t CZUNCongestion::max_cwnd() {
  VLockGuard hold(lock_);
  return max_cwnd_;
}

uint32_t CZUNCongestion::min_cwnd() {
  VLockGuard hold(lock_);
  return min_cwnd_;
}

uint32_t CZUNCongestion::slot_count() {
  VLockGuard hold(lock_);
  return static_cast<uint32_t>(slots_.size());
}

uint32_t CZUNCongestion::min_lr() {
  VLockGuard hold(lock_);
  return rates_.min_lr;
}

bool CZUNCongestion::double_send_flag() {
  VLockGuard hold(lock_);
  return double_send_;
}
